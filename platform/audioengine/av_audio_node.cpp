/*
 * Supplies the defaults a node falls back on: no formats or names for its buses, and silence when
 * rendered. Derived nodes call the base render() when they cannot produce sound. The render thread
 * publishes its last sample time and rate through two atomics, which lastRenderTime() reads from
 * other threads. Formats of connections are not stored here but asked of the engine.
 */
#include "platform/audioengine/av_audio_node.h"

#include "platform/audioengine/av_audio_engine.h"

#include <cstring>

namespace platform::audioengine {

using platform::audiounit::AVAudioFormat;

// Each buffer is taken as one channel of floats, so frames alone gives its length. Buffers without
// memory are skipped, and the capacity bounds a count that is too large.
void zeroBuffers(platform::audiounit::AudioBufferList& list, platform::audiounit::AUAudioFrameCount frames) noexcept {
    for (std::uint32_t b = 0; b < list.mNumberBuffers && b < platform::audiounit::kAudioBufferListCapacity; ++b) {
        if (list.mBuffers[b].mData != nullptr) {
            std::memset(list.mBuffers[b].mData, 0, frames * sizeof(float));
        }
    }
}

std::optional<AVAudioFormat> AVAudioNode::inputFormatForBus(std::size_t) { return std::nullopt; }

std::optional<AVAudioFormat> AVAudioNode::outputFormatForBus(std::size_t) { return std::nullopt; }

std::optional<std::string> AVAudioNode::nameForInputBus(std::size_t) { return std::nullopt; }

std::optional<std::string> AVAudioNode::nameForOutputBus(std::size_t) { return std::nullopt; }

std::optional<AVAudioTime> AVAudioNode::lastRenderTime() const {
    const double time = last_sample_time_.load(std::memory_order_relaxed);
    // The time starts at -1, which marks a node that has not rendered; 0 is already a valid time.
    if (time < 0.0) {
        return std::nullopt;
    }
    return AVAudioTime::timeWithSampleTime(static_cast<std::int64_t>(time),
                                           last_sample_rate_.load(std::memory_order_relaxed));
}

bool AVAudioNode::prepareToRender(const RenderSetup&) { return true; }

platform::audiounit::AUAudioUnitStatus AVAudioNode::render(const RenderCall& call) noexcept {
    zeroBuffers(*call.output, call.frames);
    // The flags are optional. The silence bit is added to them, leaving bits that are already set.
    if (call.actionFlags != nullptr) {
        *call.actionFlags |= platform::audiounit::kAudioUnitRenderAction_OutputIsSilence;
    }
    return 0;
}

void AVAudioNode::noteRendered(double sampleTime, double sampleRate) noexcept {
    last_sample_rate_.store(sampleRate, std::memory_order_relaxed);
    last_sample_time_.store(sampleTime, std::memory_order_relaxed);
}

// The last argument picks the side of the connection: true for inputs, false for outputs.
std::optional<AVAudioFormat> AVAudioNode::connectedInputFormat(std::size_t bus) const {
    return engine_ != nullptr ? engine_->connectionFormat(this, bus, true) : std::nullopt;
}

std::optional<AVAudioFormat> AVAudioNode::connectedOutputFormat(std::size_t bus) const {
    return engine_ != nullptr ? engine_->connectionFormat(this, bus, false) : std::nullopt;
}

}  // namespace platform::audioengine
