#pragma once

#include "platform/audioengine/render_call.h"

#include <cstddef>
#include <vector>

namespace platform::audioengine {

class AVAudioNode;
class RenderCycleObserver;

// What the render thread walks: for every node of an engine, the node and
// output bus that feed each of its input buses. Built by the engine off the
// render thread whenever the graph changes and handed over whole; the render
// thread only reads it.
class RenderGraph {
public:
    struct Input {
        AVAudioNode* source = nullptr;  // null: nothing connected
        std::size_t sourceBus = 0;
    };

    // inputs[slot][bus], slot being the node's place in the graph.
    std::vector<std::vector<Input>> inputs;
    // Told of every cycle before it renders, at the output's rate.
    std::vector<RenderCycleObserver*> cycleObservers;
    double sampleRate = 0.0;

    // Render thread: renders what feeds input `bus` of `node` into `list`,
    // or silence when nothing does.
    platform::audiounit::AUAudioUnitStatus pullInput(const AVAudioNode& node, std::size_t bus,
                                                     platform::audiounit::AudioUnitRenderActionFlags* actionFlags,
                                                     const platform::audiounit::AudioTimeStamp* timestamp,
                                                     platform::audiounit::AUAudioFrameCount frames,
                                                     platform::audiounit::AudioBufferList* list) const noexcept;
};

}  // namespace platform::audioengine
