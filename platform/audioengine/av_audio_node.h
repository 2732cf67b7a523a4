#pragma once

#include "platform/audioengine/av_audio_time.h"
#include "platform/audioengine/render_call.h"
#include "platform/audiounit/av_audio_format.h"

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform::audioengine {

class AVAudioEngine;

// A processing node of an audio engine graph. A node belongs to at most one
// engine at a time; the engine keeps it alive while it is attached. The base
// node has no buses and renders silence.
//
// Host threads, except render(), which the engine calls on the render thread.
class AVAudioNode {
public:
    AVAudioNode() = default;
    virtual ~AVAudioNode() = default;
    AVAudioNode(const AVAudioNode&) = delete;
    AVAudioNode& operator=(const AVAudioNode&) = delete;

    // The engine the node is attached to; null while detached.
    AVAudioEngine* engine() const { return engine_; }

    virtual std::size_t numberOfInputs() { return 0; }
    virtual std::size_t numberOfOutputs() { return 0; }
    // Absent for a bus the node does not have.
    virtual std::optional<platform::audiounit::AVAudioFormat> inputFormatForBus(std::size_t bus);
    virtual std::optional<platform::audiounit::AVAudioFormat> outputFormatForBus(std::size_t bus);
    virtual std::optional<std::string> nameForInputBus(std::size_t bus);
    virtual std::optional<std::string> nameForOutputBus(std::size_t bus);

    // When the node last rendered, in the sample time of its output; absent
    // until it renders in a running engine.
    std::optional<AVAudioTime> lastRenderTime() const;

    virtual double latency() { return 0.0; }                    // seconds
    virtual double outputPresentationLatency() { return 0.0; }  // seconds
    virtual void reset() {}

protected:
    friend class AVAudioEngine;
    friend class RenderGraph;

    // The formats the engine renders the node with: one entry per bus,
    // absent where nothing is connected.
    struct RenderSetup {
        std::vector<std::optional<platform::audiounit::AVAudioFormat>> inputFormats;
        std::vector<std::optional<platform::audiounit::AVAudioFormat>> outputFormats;
        platform::audiounit::AUAudioFrameCount maximumFrames = 0;
    };

    // Before the engine renders through the node, and whenever its formats
    // change: make what render() needs. Called on the thread that changes
    // the graph, while no render cycle runs through the node. Returns false
    // when the node cannot render with these formats; it is then silent.
    virtual bool prepareToRender(const RenderSetup& setup);
    // The engine lets go of the node (detached, or the engine goes).
    virtual void releaseRenderResources() {}
    // Render thread: fills call.output with call.frames frames of call.bus.
    // Never allocates, locks, prints or waits. The base renders silence.
    virtual platform::audiounit::AUAudioUnitStatus render(const RenderCall& call) noexcept;

    // Render thread: records when the node rendered (lastRenderTime()).
    void noteRendered(double sampleTime, double sampleRate) noexcept;

    // The engine's format for bus `bus` of the node: the connection's, or
    // absent while unconnected or detached.
    std::optional<platform::audiounit::AVAudioFormat> connectedInputFormat(std::size_t bus) const;
    std::optional<platform::audiounit::AVAudioFormat> connectedOutputFormat(std::size_t bus) const;

private:
    AVAudioEngine* engine_ = nullptr;
    std::size_t render_slot_ = 0;  // the node's place in the engine's render graph
    std::atomic<double> last_sample_time_{-1.0};
    std::atomic<double> last_sample_rate_{0.0};
};

}  // namespace platform::audioengine
