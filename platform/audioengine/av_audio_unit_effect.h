#pragma once

#include "platform/audioengine/av_audio_unit.h"

namespace platform::audioengine {

// A node for an effect: it instantiates the first registered component that
// matches a description, at once, so its unit can be used before any engine
// runs. Host threads only.
class AVAudioUnitEffect : public AVAudioUnit {
public:
    // Throws OSStatusError when no component matches (invalidComponentID)
    // or when the component cannot make a unit (its factory's error).
    explicit AVAudioUnitEffect(const platform::audiounit::AudioComponentDescription& description);
};

}  // namespace platform::audioengine
