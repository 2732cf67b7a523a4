/*
 * Builds an effect node around a unit that is instantiated in the constructor's initializer, so an
 * exception from the instantiation means no node comes into being.
 */
#include "platform/audioengine/av_audio_unit_effect.h"

#include "platform/audioengine/system_audio_units.h"
#include "platform/audiounit/audio_component_registry.h"

namespace platform::audioengine {

namespace {

std::shared_ptr<platform::audiounit::AUAudioUnit> instantiateEffect(
    const platform::audiounit::AudioComponentDescription& description) {
    // Has to precede the lookup, which finds only components already in the registry.
    registerSystemAudioUnits();
    return platform::audiounit::AudioComponentRegistry::shared().instantiate(description, 0);
}

}  // namespace

AVAudioUnitEffect::AVAudioUnitEffect(const platform::audiounit::AudioComponentDescription& description)
    : AVAudioUnit(instantiateEffect(description)) {}

}  // namespace platform::audioengine
