#pragma once

#include "platform/audioengine/av_audio_unit.h"

#include <functional>
#include <memory>

namespace zov {

// What the extension manager asks of the engine player that hosts the
// effect. The application's AUEnginePlayer implements it; tests drive the
// manager with a player of their own.
class AUEnginePlayerInterface {
public:
    virtual ~AUEnginePlayerInterface() = default;

    // Inserts the effect between the player and the main mixer, then calls
    // `completion` on the calling thread, before returning.
    virtual void connect(std::shared_ptr<platform::audioengine::AVAudioUnit> avAudioUnit,
                         std::function<void()> completion) = 0;
    // Starts playback when stopped, stops it when playing; true when the
    // player plays afterwards.
    virtual bool toggle() = 0;
    // Stops playback and takes the effect out of the engine.
    virtual void finalize() = 0;
};

}  // namespace zov
