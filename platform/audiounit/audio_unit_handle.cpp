/*
 * Forwards the C-style parameter calls to the unit behind the handle, after refusing null pointers
 * with kAudio_ParamError; the status the unit returns is passed back unchanged.
 */
#include "platform/audiounit/audio_unit_handle.h"

#include "platform/audiounit/au_audio_unit.h"

namespace platform::audiounit {

OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID parameter, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value,
                               std::uint32_t bufferOffsetInFrames) {
    if (unit == nullptr) {
        return kAudio_ParamError;
    }
    return unit->setParameterValue(parameter, scope, element, value, bufferOffsetInFrames);
}

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID parameter, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue) {
    // Both pointers are tested before the unit is called, so a null `outValue` gives
    // kAudio_ParamError even with a good handle.
    if (unit == nullptr || outValue == nullptr) {
        return kAudio_ParamError;
    }
    return unit->getParameterValue(parameter, scope, element, outValue);
}

}  // namespace platform::audiounit
