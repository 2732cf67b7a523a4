#pragma once

// The audio unit that the unit's fuzz targets drive as a host does: made
// once per process in a sandbox of its own (removed at exit), its
// render resources allocated by a test host with a frame limit of
// kFrameLimit, and every line it prints kept from the output.

#include "platform/audiounit/component_description.h"
#include "platform/line_sink.h"
#include "platform/plist/dictionary.h"
#include "tests/host/sandbox.h"
#include "tests/host/test_host.h"
#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include <memory>

namespace zov::fuzz {

class UnitWorld {
public:
    static constexpr platform::audiounit::AUAudioFrameCount kFrameLimit = 256;

    static UnitWorld& shared() {
        static UnitWorld world;
        return world;
    }

    Riv_Eriruz_Erazudare_AudioUnit& unit() { return *unit_; }
    test::TestHost& host() { return *host_; }

    // Puts the unit back as it was made: every parameter, and the chorus
    // and limiter with nothing in their delay lines.
    void restore() {
        unit_->setFullState(defaults_);
        unit_->reset();
        unit_->effect().auAudioUnit()->reset();
        host_->setSampleTime(0.0);
        test::TestHost::drainMainQueue();
    }

private:
    UnitWorld() {
        platform::LineCapture quiet;
        unit_ = Riv_Eriruz_Erazudare_AudioUnit::create({platform::audiounit::fourCharCode("aumf"),
                                                        platform::audiounit::fourCharCode("pvrq"),
                                                        platform::audiounit::fourCharCode("KVRM"), 2, 0});
        host_ = std::make_unique<test::TestHost>(unit_, test::TestHost::Setup{.maximumFrames = kFrameLimit});
        host_->setInput(test::noise());
        defaults_ = *unit_->fullState();
        test::TestHost::drainMainQueue();
    }

    test::Sandbox sandbox_;  // first made, last gone
    std::shared_ptr<Riv_Eriruz_Erazudare_AudioUnit> unit_;
    std::unique_ptr<test::TestHost> host_;
    platform::plist::Dictionary defaults_;
};

}  // namespace zov::fuzz
