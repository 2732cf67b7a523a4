/*
 * Passes a render request one step upstream: the node's slot and input bus select a table entry,
 * and the source named there renders into the caller's list.
 */
#include "platform/audioengine/render_graph.h"

#include "platform/audioengine/av_audio_node.h"

namespace platform::audioengine {

using namespace platform::audiounit;

AUAudioUnitStatus RenderGraph::pullInput(const AVAudioNode& node, std::size_t bus, AudioUnitRenderActionFlags* actionFlags,
                                         const AudioTimeStamp* timestamp, AUAudioFrameCount frames,
                                         AudioBufferList* list) const noexcept {
    const Input* input = nullptr;
    // A slot or bus outside the table counts as unconnected: with two buses listed, bus 2 gives
    // silence.
    if (node.render_slot_ < inputs.size() && bus < inputs[node.render_slot_].size()) {
        input = &inputs[node.render_slot_][bus];
    }
    if (input == nullptr || input->source == nullptr) {
        zeroBuffers(*list, frames);
        if (actionFlags != nullptr) {
            *actionFlags |= kAudioUnitRenderAction_OutputIsSilence;
        }
        return 0;
    }
    // The request now carries the source's output bus, not the input bus asked for; the source's
    // status returns unchanged.
    return input->source->render(RenderCall{this, actionFlags, timestamp, frames, input->sourceBus, list});
}

}  // namespace platform::audioengine
