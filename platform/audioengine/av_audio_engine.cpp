#include "platform/audioengine/av_audio_engine.h"

#include "platform/audioengine/system_audio_units.h"

#include <algorithm>
#include <cassert>

namespace platform::audioengine {

AVAudioEngine::AVAudioEngine() { registerSystemAudioUnits(); }

AVAudioEngine::~AVAudioEngine() {
    for (const auto& node : nodes_) {
        node->engine_ = nullptr;
    }
}

void AVAudioEngine::attach(const std::shared_ptr<AVAudioNode>& node) {
    if (!node || node->engine_ == this) {
        return;
    }
    assert(node->engine_ == nullptr && "a node belongs to one engine at a time");
    if (node->engine_ != nullptr) {
        return;
    }
    node->engine_ = this;
    nodes_.push_back(node);
}

void AVAudioEngine::detach(const std::shared_ptr<AVAudioNode>& node) {
    if (!node || node->engine_ != this) {
        return;
    }
    node->engine_ = nullptr;
    std::erase(nodes_, node);
}

}  // namespace platform::audioengine
