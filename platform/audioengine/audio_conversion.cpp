#include "platform/audioengine/audio_conversion.h"

#include <samplerate.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace platform::audioengine {

namespace {

constexpr float kMinus3dB = 0.70710678f;

// Where input channel `k` of `inChannels` goes in a stereo mix: its gains in
// the left and the right channel. The channels come in the order of WAV
// files and of the usual codecs: front left and right, then front centre,
// low frequency, back and side pairs; by count: 3 = L R C, 4 = L R Ls Rs,
// 5 = L R C Ls Rs, 6 = L R C LFE Ls Rs, 7 = L R C LFE Cs Ls Rs,
// 8 = L R C LFE Ls Rs Lss Rss. As the usual downmix does, the centre and the
// surrounds come in at -3 dB (a back centre at -3 dB of that in each), and
// the low-frequency channel is left out. Beyond eight channels, whose order
// no convention fixes, the channels after the first pair alternate left and
// right at -3 dB.
struct StereoGains {
    float left;
    float right;
};

StereoGains stereoGains(std::uint32_t inChannels, std::uint32_t k) noexcept {
    constexpr StereoGains L{1.0f, 0.0f}, R{0.0f, 1.0f}, C{kMinus3dB, kMinus3dB}, Ls{kMinus3dB, 0.0f},
        Rs{0.0f, kMinus3dB}, LFE{0.0f, 0.0f}, Cs{0.5f, 0.5f};
    static constexpr StereoGains three[] = {L, R, C};
    static constexpr StereoGains four[] = {L, R, Ls, Rs};
    static constexpr StereoGains five[] = {L, R, C, Ls, Rs};
    static constexpr StereoGains six[] = {L, R, C, LFE, Ls, Rs};
    static constexpr StereoGains seven[] = {L, R, C, LFE, Cs, Ls, Rs};
    static constexpr StereoGains eight[] = {L, R, C, LFE, Ls, Rs, Ls, Rs};
    static constexpr const StereoGains* layouts[] = {nullptr, nullptr, nullptr, three, four, five, six, seven, eight};
    if (inChannels < std::size(layouts) && layouts[inChannels] != nullptr) {
        return layouts[inChannels][k];
    }
    if (k < 2) {
        return k == 0 ? L : R;
    }
    return k % 2 == 0 ? Ls : Rs;
}

// o = (o or 0) + gain * i
void mixChannel(float* o, const float* i, float gain, std::uint32_t frames, bool add) noexcept {
    if (add) {
        for (std::uint32_t n = 0; n < frames; ++n) o[n] += gain * i[n];
    } else if (gain == 1.0f) {
        std::memcpy(o, i, frames * sizeof(float));
    } else {
        for (std::uint32_t n = 0; n < frames; ++n) o[n] = gain * i[n];
    }
}

}  // namespace

void mapChannels(const float* const* in, std::uint32_t inChannels, float* const* out, std::uint32_t outChannels,
                 std::uint32_t frames, bool add) noexcept {
    if (outChannels == 2 && inChannels > 2) {
        for (std::uint32_t c = 0; c < 2; ++c) {
            bool mixed = add;
            for (std::uint32_t k = 0; k < inChannels; ++k) {
                const StereoGains gains = stereoGains(inChannels, k);
                const float gain = c == 0 ? gains.left : gains.right;
                if (gain != 0.0f) {
                    mixChannel(out[c], in[k], gain, frames, mixed);
                    mixed = true;
                }
            }
        }
        return;
    }
    for (std::uint32_t c = 0; c < outChannels; ++c) {
        float* o = out[c];
        if (inChannels == outChannels || inChannels == 1 || (outChannels > 1 && c < inChannels)) {
            mixChannel(o, in[inChannels == 1 ? 0 : c], 1.0f, frames, add);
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

void StreamResampler::reset() noexcept {
    if (state_ != nullptr) {
        src_reset(state_);
    }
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
