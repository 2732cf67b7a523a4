#pragma once

#include "platform/audioengine/av_audio_node.h"

#include <memory>
#include <vector>

namespace platform::audioengine {

// An audio engine: the graph that owns its nodes. So far it attaches and
// detaches nodes; connections, the mixer and the output come with the first
// caller that renders through an engine. Host threads only.
class AVAudioEngine {
public:
    AVAudioEngine();
    // Detaches every node still attached.
    ~AVAudioEngine();
    AVAudioEngine(const AVAudioEngine&) = delete;
    AVAudioEngine& operator=(const AVAudioEngine&) = delete;

    // Takes the node into the engine. Attaching a node twice does nothing; a
    // node attached to another engine must be detached there first.
    void attach(const std::shared_ptr<AVAudioNode>& node);
    // Gives the node back; a node that is not attached here is left alone.
    void detach(const std::shared_ptr<AVAudioNode>& node);

    const std::vector<std::shared_ptr<AVAudioNode>>& attachedNodes() const { return nodes_; }

private:
    std::vector<std::shared_ptr<AVAudioNode>> nodes_;
};

}  // namespace platform::audioengine
