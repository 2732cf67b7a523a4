#pragma once

#include "platform/audioengine/av_audio_unit.h"

#include <memory>

namespace zov {

// The receiver of the extension manager's two notifications: the main
// screen. Both arrive on the main queue.
class AUExtensionManagerDelegate {
public:
    virtual ~AUExtensionManagerDelegate() = default;

    // The effect was instantiated and inserted into the engine; `unit` is
    // its node.
    virtual void onFoundComponent(std::shared_ptr<platform::audioengine::AVAudioUnit> unit) = 0;
    // The manager's own work after the insertion is done.
    virtual void onEngineInitialized() = 0;
};

}  // namespace zov
