/*
 * Mixes by pulling: each render cycle clears the output, asks the render graph for every prepared
 * input in bus order, and adds the result into the output channels. An input at the output's rate
 * is pulled directly. One at another rate is read through its resampler, which calls back into
 * pullResampled() and from there into the same pull(). prepareToRender() must have built the
 * inputs first, and render() relies on the buffer sizes chosen there. A reset only raises a flag,
 * which the next rendered cycle acts on.
 */
#include "platform/audioengine/av_audio_mixer_node.h"

#include "platform/audioengine/av_audio_engine.h"
#include "platform/audioengine/render_graph.h"
#include "platform/line_sink.h"

#include <algorithm>

namespace platform::audioengine {

using namespace platform::audiounit;

// One connected input: its format, memory to pull it into and, at another
// rate than the output, its resampler.
struct AVAudioMixerNode::Input {
    std::size_t bus = 0;
    AVAudioFormat format;
    double outputRate = 0.0;
    std::vector<float> samples;  // planar, maximum frames per channel
    // Where each channel is read from: normally into samples, but for part of a cycle possibly
    // into memory of the source.
    std::vector<float*> channels;
    AudioBufferList list{};
    double sampleTime = 0.0;  // of the next pulled frame, in the input's rate
    std::unique_ptr<StreamResampler> resampler;
    // Stays empty when the input needs no resampler.
    std::vector<float> resampled;  // interleaved output of the resampler
    // The resampler's callback is static, so it finds its way back to the node through this.
    AVAudioMixerNode* mixer = nullptr;

    explicit Input(const AVAudioFormat& f) : format(f) {}
};

AVAudioMixerNode::AVAudioMixerNode() = default;

AVAudioMixerNode::~AVAudioMixerNode() = default;

std::optional<AVAudioFormat> AVAudioMixerNode::inputFormatForBus(std::size_t bus) {
    return bus < kInputBusCount ? connectedInputFormat(bus) : std::nullopt;
}

std::optional<AVAudioFormat> AVAudioMixerNode::outputFormatForBus(std::size_t bus) {
    if (bus != 0) {
        return std::nullopt;
    }
    return connectedOutputFormat(0).value_or(*AVAudioFormat::standardFormat(44100.0, 2));
}

// Returns kInputBusCount, which is not a valid bus, when all are taken.
std::size_t AVAudioMixerNode::nextAvailableInputBus() const {
    for (std::size_t bus = 0; bus < kInputBusCount; ++bus) {
        if (!connectedInputFormat(bus)) {
            return bus;
        }
    }
    return kInputBusCount;
}

bool AVAudioMixerNode::prepareToRender(const RenderSetup& setup) {
    output_format_ = setup.outputFormats.empty() ? std::nullopt : setup.outputFormats[0];
    maximum_frames_ = setup.maximumFrames;
    std::vector<std::unique_ptr<Input>> kept;
    // Walking the buses upwards is what keeps inputs_ in bus order.
    for (std::size_t bus = 0; bus < setup.inputFormats.size(); ++bus) {
        const auto& format = setup.inputFormats[bus];
        if (!format || !output_format_) {
            continue;
        }
        // An input whose formats stay keeps its state, so a resampler goes on without a seam.
        const bool resample = format->sampleRate() != output_format_->sampleRate();
        // Inputs taken by an earlier bus are null by now.
        auto found = std::find_if(inputs_.begin(), inputs_.end(), [&](const auto& i) {
            // The size test also catches a changed frame maximum: stereo at 512 frames holds 1024
            // samples, at 1024 frames 2048, so the input is built anew.
            return i && i->bus == bus && i->format == *format && i->outputRate == output_format_->sampleRate() &&
                   i->samples.size() == std::size_t{maximum_frames_} * format->channelCount();
        });
        std::unique_ptr<Input> input = found != inputs_.end() ? std::move(*found) : nullptr;
        if (!input) {
            input = std::make_unique<Input>(*format);
            input->bus = bus;
            input->outputRate = output_format_->sampleRate();
            input->samples.assign(std::size_t{maximum_frames_} * format->channelCount(), 0.0f);
            if (resample) {
                // The resampler keeps the raw Input pointer as its callback context. That stays
                // valid when the input is kept by a later prepareToRender(), since only the
                // unique_ptr moves and not the object it owns.
                input->resampler = std::make_unique<StreamResampler>(format->sampleRate(), output_format_->sampleRate(),
                                                                     format->channelCount(), maximum_frames_,
                                                                     &AVAudioMixerNode::pullResampled, input.get());
                if (!input->resampler->valid()) {
                    printLine("AVAudioMixerNode: ERROR: Input " + std::to_string(bus) + " comes at " +
                              std::to_string(static_cast<long long>(format->sampleRate())) +
                              " Hz, which cannot be converted to the output's " +
                              std::to_string(static_cast<long long>(output_format_->sampleRate())) +
                              " Hz; it is not heard.");
                    // The input is discarded without entering kept, so render() never meets a
                    // resampler that is not valid, and the other inputs play on. The next
                    // preparation tries again.
                    continue;
                }
                input->resampled.assign(std::size_t{maximum_frames_} * format->channelCount(), 0.0f);
            }
        }
        input->mixer = this;
        input->channels.resize(format->channelCount());
        for (std::uint32_t c = 0; c < format->channelCount(); ++c) {
            // The channels lie one after another, maximum_frames_ apart: with a maximum of 512,
            // channel 1 starts at sample 512.
            input->channels[c] = input->samples.data() + std::size_t{c} * maximum_frames_;
        }
        kept.push_back(std::move(input));
    }
    // Inputs that were not taken over are destroyed here, while no cycle runs through the node.
    inputs_ = std::move(kept);
    output_channels_.assign(output_format_ ? output_format_->channelCount() : 0, nullptr);
    return true;
}

void AVAudioMixerNode::releaseRenderResources() { inputs_.clear(); }

// The resamplers belong to the render thread while it runs, so they are not touched here.
void AVAudioMixerNode::reset() { reset_pending_.store(true, std::memory_order_relaxed); }

// Fetches the input's next frames at its own rate, into its own memory unless the source points
// the list elsewhere. Needs call_ to be set, so it works only within render().
AUAudioUnitStatus AVAudioMixerNode::pull(Input& input, AUAudioFrameCount frames) noexcept {
    const std::uint32_t channels = input.format.channelCount();
    input.list.mNumberBuffers = channels;
    for (std::uint32_t c = 0; c < channels; ++c) {
        input.list.mBuffers[c] = {1, static_cast<std::uint32_t>(frames * sizeof(float)), input.channels[c]};
    }
    AudioTimeStamp timestamp;
    timestamp.mSampleTime = input.sampleTime;
    timestamp.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    const auto status = call_->graph->pullInput(*this, input.bus, &flags, &timestamp, frames, &input.list);
    // Advances after a failed pull too, so the input's time line has no repeated stretch. At 44.1
    // kHz it counts 44100 a second whatever the output's rate.
    input.sampleTime += frames;
    if (status != 0) {
        // A failed source may have left partial samples or changed the pointers, so both are put
        // right and callers can read the list without looking at the status.
        for (std::uint32_t c = 0; c < channels; ++c) {
            std::fill_n(input.channels[c], frames, 0.0f);
            input.list.mBuffers[c].mData = input.channels[c];
        }
    }
    return status;
}

// The resampler's callback for more input. It always delivers the full amount asked for, as a
// failed pull has already become silence.
long AVAudioMixerNode::pullResampled(void* context, float* interleaved, long maximumFrames) {
    auto& input = *static_cast<Input*>(context);
    const auto frames = static_cast<AUAudioFrameCount>(maximumFrames);
    input.mixer->pull(input, frames);
    const std::uint32_t channels = input.format.channelCount();
    for (std::uint32_t c = 0; c < channels; ++c) {
        const auto* from = static_cast<const float*>(input.list.mBuffers[c].mData);
        for (AUAudioFrameCount n = 0; n < frames; ++n) {
            // Planar to interleaved: in stereo, frame 3 of channel 1 goes to index 3 * 2 + 1 = 7.
            interleaved[std::size_t{n} * channels + c] = from[n];
        }
    }
    return maximumFrames;
}

AUAudioUnitStatus AVAudioMixerNode::render(const RenderCall& call) noexcept {
    // The inputs are added to what is there, so the output must start from zero. Output channels
    // beyond the mixer's own format also stay silent through this.
    zeroBuffers(*call.output, call.frames);
    // A longer cycle would overrun the samples and resampled buffers, which hold maximum_frames_
    // per channel.
    if (!output_format_ || call.frames > maximum_frames_) {
        return AVAudioNode::render(call);
    }
    // output_channels_ has one place per channel of the output format, so a list with more buffers
    // must not be followed to its end.
    const std::uint32_t outChannels = std::min(output_format_->channelCount(), call.output->mNumberBuffers);
    for (std::uint32_t c = 0; c < outChannels; ++c) {
        output_channels_[c] = static_cast<float*>(call.output->mBuffers[c].mData);
    }
    // pullResampled() receives only the input, so the graph of the current cycle reaches pull()
    // through this member.
    call_ = &call;
    // A resampler holds up to a cycle of its input read ahead, and its
    // filter's memory: played on after a stop, they were the start of the
    // next play.
    if (reset_pending_.exchange(false, std::memory_order_relaxed)) {
        for (const auto& input : inputs_) {
            if (input->resampler) {
                input->resampler->reset();
            }
        }
    }
    for (const auto& input : inputs_) {
        const std::uint32_t channels = input->format.channelCount();
        const float* const* from = nullptr;
        if (input->resampler) {
            // Counts frames at the output's rate; how many input frames that takes is settled by
            // the resampler's callbacks.
            input->resampler->read(input->resampled.data(), static_cast<long>(call.frames));
            for (std::uint32_t c = 0; c < channels; ++c) {
                for (AUAudioFrameCount n = 0; n < call.frames; ++n) {
                    input->channels[c][n] = input->resampled[std::size_t{n} * channels + c];
                }
            }
            from = input->channels.data();
        } else {
            pull(*input, call.frames);
            // The source may have pointed the list elsewhere; read where it points.
            for (std::uint32_t c = 0; c < channels; ++c) {
                input->channels[c] = static_cast<float*>(input->list.mBuffers[c].mData);
            }
            from = input->channels.data();
        }
        // The last argument asks for adding rather than overwriting, so that earlier inputs remain
        // in the mix.
        mapChannels(from, channels, output_channels_.data(), outChannels, call.frames, true);
        // Back to the input's own memory for the next cycle.
        for (std::uint32_t c = 0; c < channels; ++c) {
            // pull() offers these pointers as the destination, so leaving the source's addresses
            // here would make the next cycle write into memory the input does not own.
            input->channels[c] = input->samples.data() + std::size_t{c} * maximum_frames_;
        }
    }
    call_ = nullptr;
    noteRendered(call.timestamp != nullptr ? call.timestamp->mSampleTime : 0.0, output_format_->sampleRate());
    return 0;
}

}  // namespace platform::audioengine
