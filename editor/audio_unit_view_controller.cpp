#include "editor/audio_unit_view_controller.h"

namespace zov {

std::shared_ptr<platform::audiounit::AUAudioUnit> AudioUnitViewController::createAudioUnit(
    const platform::audiounit::AudioComponentDescription& with) {
    auto unit = Riv_Eriruz_Erazudare_AudioUnit::create(with, 0);
    setAudioUnit(unit);
    return unit;
}

void AudioUnitViewController::setAudioUnit(std::shared_ptr<Riv_Eriruz_Erazudare_AudioUnit> audioUnit) {
    audioUnit_ = std::move(audioUnit);
}

}  // namespace zov
