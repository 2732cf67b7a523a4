#pragma once

#include "platform/audiounit/au_audio_unit_factory.h"
#include "platform/ui/au_view_controller.h"
#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include <memory>

namespace zov {

// The principal class of the extension: the factory a host asks for the
// effect's audio unit, and that unit's editor, which the host embeds.
// Create it with std::make_shared.
class AudioUnitViewController : public platform::ui::AUViewController,
                                public platform::audiounit::AUAudioUnitFactory {
public:
    // Builds the effect's audio unit for the host's description, with no
    // instantiation options, keeps it as audioUnit() and returns it. The
    // unit's error (OSStatusError) reaches the host unchanged, and
    // audioUnit() keeps its earlier value. Any thread but the render
    // thread: a host instantiates on a worker thread.
    std::shared_ptr<platform::audiounit::AUAudioUnit> createAudioUnit(
        const platform::audiounit::AudioComponentDescription& with) override;

    // The unit the factory built; none before.
    const std::shared_ptr<Riv_Eriruz_Erazudare_AudioUnit>& audioUnit() const { return audioUnit_; }
    void setAudioUnit(std::shared_ptr<Riv_Eriruz_Erazudare_AudioUnit> audioUnit);

private:
    std::shared_ptr<Riv_Eriruz_Erazudare_AudioUnit> audioUnit_;
};

}  // namespace zov
