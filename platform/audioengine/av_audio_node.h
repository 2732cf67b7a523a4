#pragma once

#include "platform/audioengine/av_audio_time.h"
#include "platform/audiounit/av_audio_format.h"

#include <cstddef>
#include <optional>
#include <string>

namespace platform::audioengine {

class AVAudioEngine;

// A processing node of an audio engine graph. A node belongs to at most one
// engine at a time; the engine keeps it alive while it is attached. The base
// node has no buses. Host threads only.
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

    // When the node last rendered; absent until it renders in a running engine.
    std::optional<AVAudioTime> lastRenderTime() const { return last_render_time_; }

    virtual double latency() { return 0.0; }                    // seconds
    virtual double outputPresentationLatency() { return 0.0; }  // seconds
    virtual void reset() {}

private:
    friend class AVAudioEngine;
    AVAudioEngine* engine_ = nullptr;
    std::optional<AVAudioTime> last_render_time_;
};

}  // namespace platform::audioengine
