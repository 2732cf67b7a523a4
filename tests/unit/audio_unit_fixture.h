#pragma once

#include "platform/audiounit/component_description.h"
#include "platform/dispatch/run_loop.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/url.h"
#include "tests/support/printed_lines.h"
#include "tests/support/temp_dir.h"
#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace zov::test {

// The name the unit's printed lines start with (short: tests spell out many lines).
inline const std::string N = "Riv_Eriruz_Erazudare_AudioUnit";

// The audio unit's component: aumf/pvrq/KVRM.
inline const platform::audiounit::AudioComponentDescription kUnitDescription{
    platform::audiounit::fourCharCode("aumf"), platform::audiounit::fourCharCode("pvrq"),
    platform::audiounit::fourCharCode("KVRM"), 2, 0};

// A unit in a world of its own: a bundle with one factory preset, a
// documents folder in a temporary folder, a clean main queue, and every
// printed line captured (take() drains the main queue first).
class AudioUnitFixture : public testing::Test {
protected:
    AudioUnitFixture() {
        platform::dispatch::RunLoop::main().reset();
        writeFile(bundle_ / "Presets/Warm Chorus.aupreset", "<plist/>");
        platform::foundation::Bundle::setMainBundleURL(platform::foundation::URL::fileURL(bundle_.string()));
        platform::foundation::FileManager::setContainerHome(home_.string());
    }
    ~AudioUnitFixture() override {
        unit_.reset();
        platform::foundation::Bundle::setMainBundleURL(std::nullopt);
        platform::foundation::FileManager::setContainerHome(std::nullopt);
        platform::dispatch::RunLoop::main().reset();
    }

    Riv_Eriruz_Erazudare_AudioUnit& unit() {
        if (!unit_) {
            unit_ = Riv_Eriruz_Erazudare_AudioUnit::create(kUnitDescription);
        }
        return *unit_;
    }

    // How many of `lines` equal `line`.
    static std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    static bool contains(const std::vector<std::string>& lines, const std::string& line) {
        return count(lines, line) > 0;
    }

    TempDir dir_;
    std::filesystem::path bundle_ = dir_ / "Riv_Eriruz_Erazudare.appex";
    std::filesystem::path home_ = dir_ / "home";
    std::filesystem::path documents_ = home_ / "Documents";
    PrintedLines printed_;
    std::shared_ptr<Riv_Eriruz_Erazudare_AudioUnit> unit_;
};

}  // namespace zov::test
