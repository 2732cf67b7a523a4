#include "platform/audioengine/audio_conversion.h"

#include <samplerate.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace platform::audioengine {

void mapChannels(const float* const* in, std::uint32_t inChannels, float* const* out, std::uint32_t outChannels,
                 std::uint32_t frames, bool add) noexcept {
    for (std::uint32_t c = 0; c < outChannels; ++c) {
        float* o = out[c];
        if (inChannels == outChannels || inChannels == 1 || (outChannels > 1 && c < inChannels)) {
            const float* i = in[inChannels == 1 ? 0 : c];
            if (add) {
                for (std::uint32_t n = 0; n < frames; ++n) o[n] += i[n];
            } else {
                std::memcpy(o, i, frames * sizeof(float));
            }
        } else if (outChannels == 1) {
            const float scale = 1.0f / static_cast<float>(inChannels);
            for (std::uint32_t n = 0; n < frames; ++n) {
                float sum = 0.0f;
                for (std::uint32_t k = 0; k < inChannels; ++k) sum += in[k][n];
                o[n] = (add ? o[n] : 0.0f) + sum * scale;
            }
        } else if (!add) {
            std::memset(o, 0, frames * sizeof(float));
        }
    }
}

namespace {

std::shared_ptr<const AudioSamples> convert(const AudioSamples& in, std::int64_t first, std::int64_t count,
                                            double sampleRate, std::uint32_t channels) {
    first = std::clamp<std::int64_t>(first, 0, in.frames);
    count = std::clamp<std::int64_t>(count, 0, in.frames - first);
    // Channels first, at the input's rate.
    AudioSamples mapped{in.sampleRate, channels, count, std::vector<float>(static_cast<std::size_t>(count) * channels)};
    std::vector<const float*> from(in.channels);
    std::vector<float*> to(channels);
    for (std::uint32_t c = 0; c < in.channels; ++c) from[c] = in.channel(c) + first;
    for (std::uint32_t c = 0; c < channels; ++c) to[c] = mapped.channel(c);
    // In pieces, since frame counts here are 32-bit.
    for (std::int64_t done = 0; done < count;) {
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(count - done, 1 << 20));
        mapChannels(from.data(), in.channels, to.data(), channels, n, false);
        for (auto& p : from) p += n;
        for (auto& p : to) p += n;
        done += n;
    }
    if (in.sampleRate == sampleRate || count == 0) {
        mapped.sampleRate = sampleRate;
        return std::make_shared<AudioSamples>(std::move(mapped));
    }
    const double ratio = sampleRate / in.sampleRate;
    std::vector<float> interleaved(static_cast<std::size_t>(count) * channels);
    for (std::int64_t n = 0; n < count; ++n)
        for (std::uint32_t c = 0; c < channels; ++c)
            interleaved[static_cast<std::size_t>(n) * channels + c] = mapped.channel(c)[n];
    const auto outFrames = static_cast<std::int64_t>(static_cast<double>(count) * ratio + 0.5);
    std::vector<float> resampled(static_cast<std::size_t>(outFrames + 16) * channels);
    SRC_DATA data{};
    data.data_in = interleaved.data();
    data.input_frames = static_cast<long>(count);
    data.data_out = resampled.data();
    data.output_frames = static_cast<long>(outFrames + 16);
    data.src_ratio = ratio;
    if (src_simple(&data, SRC_SINC_BEST_QUALITY, static_cast<int>(channels)) != 0) {
        return nullptr;
    }
    const std::int64_t got = std::min<std::int64_t>(data.output_frames_gen, outFrames);
    auto out = std::make_shared<AudioSamples>();
    out->sampleRate = sampleRate;
    out->channels = channels;
    out->frames = outFrames;
    out->samples.assign(static_cast<std::size_t>(outFrames) * channels, 0.0f);
    for (std::int64_t n = 0; n < got; ++n)
        for (std::uint32_t c = 0; c < channels; ++c)
            out->channel(c)[n] = resampled[static_cast<std::size_t>(n) * channels + c];
    return out;
}

}  // namespace

std::shared_ptr<const AudioSamples> convertSamples(const AudioSamples& in, std::int64_t first, std::int64_t count,
                                                   double sampleRate, std::uint32_t channels) {
    if (in.sampleRate != sampleRate && src_is_valid_ratio(sampleRate / in.sampleRate) == 0) {
        return nullptr;
    }
    try {
        return convert(in, first, count, sampleRate, channels);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

StreamResampler::StreamResampler(double inputRate, double outputRate, std::uint32_t channels, long maximumInputFrames,
                                 Source source, void* context)
    : input_rate_(inputRate), ratio_(outputRate / inputRate), channels_(channels),
      maximum_input_frames_(maximumInputFrames), source_(source), context_(context),
      input_(std::make_unique<float[]>(static_cast<std::size_t>(maximumInputFrames) * channels)) {
    // Beyond the converter's ratios it would make no sound, and say nothing.
    if (src_is_valid_ratio(ratio_) == 0) {
        return;
    }
    int error = 0;
    state_ = src_callback_new(&StreamResampler::feed, SRC_SINC_MEDIUM_QUALITY, static_cast<int>(channels), &error, this);
}

StreamResampler::~StreamResampler() {
    if (state_ != nullptr) {
        src_delete(state_);
    }
}

long StreamResampler::feed(void* self, float** data) {
    auto* resampler = static_cast<StreamResampler*>(self);
    *data = resampler->input_.get();
    const long got = resampler->source_(resampler->context_, resampler->input_.get(), resampler->maximum_input_frames_);
    if (got <= 0) {
        // No input: silence keeps the stream going instead of ending it.
        std::fill_n(resampler->input_.get(), static_cast<std::size_t>(resampler->maximum_input_frames_) * resampler->channels_, 0.0f);
        return resampler->maximum_input_frames_;
    }
    return got;
}

void StreamResampler::read(float* interleaved, long frames) noexcept {
    long done = 0;
    if (state_ != nullptr) {
        while (done < frames) {
            const long got = src_callback_read(state_, ratio_, frames - done,
                                               interleaved + static_cast<std::size_t>(done) * channels_);
            if (got <= 0) {
                break;
            }
            done += got;
        }
    }
    std::fill(interleaved + static_cast<std::size_t>(done) * channels_, interleaved + static_cast<std::size_t>(frames) * channels_, 0.0f);
}

}  // namespace platform::audioengine
