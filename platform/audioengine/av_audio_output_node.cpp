/*
 * Ends the pull chain: render() has the graph fill its input, then maps those channels onto the
 * caller's buffers in the hardware format. prepareToRender() fixes both formats and sizes the
 * memory. An absent input format is the shared sign that there is nothing to render, and turns
 * each cycle into silence.
 */
#include "platform/audioengine/av_audio_output_node.h"

#include "platform/audioengine/audio_conversion.h"
#include "platform/audioengine/av_audio_engine.h"
#include "platform/audioengine/render_graph.h"

#include <algorithm>

namespace platform::audioengine {

using namespace platform::audiounit;

std::optional<AVAudioFormat> AVAudioOutputNode::inputFormatForBus(std::size_t bus) {
    if (bus != 0) {
        return std::nullopt;
    }
    // While unconnected, the input reports the hardware format.
    return connectedInputFormat(0).value_or(*outputFormatForBus(0));
}

std::optional<AVAudioFormat> AVAudioOutputNode::outputFormatForBus(std::size_t bus) {
    if (bus != 0) {
        return std::nullopt;
    }
    // An attached node asks the engine; a detached one answers with the format it last stored.
    return engine() != nullptr ? engine()->hardwareFormat() : hardware_format_;
}

bool AVAudioOutputNode::prepareToRender(const RenderSetup& setup) {
    input_format_ = setup.inputFormats.empty() ? std::nullopt : setup.inputFormats[0];
    // Without a format in the setup, the previous one stays, so hardware_format_ always holds a
    // value.
    hardware_format_ = setup.outputFormats.empty() || !setup.outputFormats[0] ? hardware_format_ : *setup.outputFormats[0];
    maximum_frames_ = setup.maximumFrames;
    // Being unconnected is no failure: render() sees the absent format and gives silence.
    if (!input_format_) {
        return true;
    }
    const std::uint32_t channels = input_format_->channelCount();
    samples_.assign(std::size_t{maximum_frames_} * channels, 0.0f);
    channels_.resize(channels);
    output_channels_.resize(hardware_format_.channelCount());
    if (input_format_->sampleRate() != hardware_format_.sampleRate()) {
        // No resampling happens here, so 44.1 kHz into 48 kHz is refused. Clearing the format
        // keeps render() silent as well.
        input_format_.reset();
        return false;
    }
    return true;
}

AUAudioUnitStatus AVAudioOutputNode::render(const RenderCall& call) noexcept {
    if (!input_format_ || call.frames > maximum_frames_) {
        return AVAudioNode::render(call);
    }
    const std::uint32_t channels = input_format_->channelCount();
    list_.mNumberBuffers = channels;
    for (std::uint32_t c = 0; c < channels; ++c) {
        // Rebuilt every cycle from samples_, since the source may have pointed the list elsewhere
        // in the last one.
        list_.mBuffers[c] = {1, static_cast<std::uint32_t>(call.frames * sizeof(float)), samples_.data() + std::size_t{c} * maximum_frames_};
    }
    // Rates are equal on both sides, so the caller's timestamp and flags pass through unchanged.
    const auto status = call.graph->pullInput(*this, 0, call.actionFlags, call.timestamp, call.frames, &list_);
    if (status != 0) {
        // Nothing has been written to the output yet, so it is cleared before the error is passed
        // on.
        zeroBuffers(*call.output, call.frames);
        return status;
    }
    for (std::uint32_t c = 0; c < channels; ++c) {
        channels_[c] = static_cast<float*>(list_.mBuffers[c].mData);
    }
    // Bounds the writes to output_channels_, which has one place per hardware channel.
    const std::uint32_t outChannels = std::min<std::uint32_t>(call.output->mNumberBuffers, hardware_format_.channelCount());
    for (std::uint32_t c = 0; c < outChannels; ++c) {
        output_channels_[c] = static_cast<float*>(call.output->mBuffers[c].mData);
    }
    // False means overwrite: the output was not cleared on this path, so adding would mix in old
    // contents.
    mapChannels(channels_.data(), channels, output_channels_.data(), outChannels, call.frames, false);
    noteRendered(call.timestamp != nullptr ? call.timestamp->mSampleTime : 0.0, hardware_format_.sampleRate());
    return 0;
}

}  // namespace platform::audioengine
