#pragma once

#include <cstdint>
#include <memory>

typedef struct SRC_STATE_tag SRC_STATE;

namespace platform::audioengine {

// How channels meet when counts differ, the same for the mixer and the
// player: equal counts go through channel by channel; one channel goes to
// every output channel (mono to stereo); more than two into two are mixed
// down as the usual downmix does (the centre and surrounds at -3 dB, the
// low-frequency channel left out; see the table in the source); many into
// one are averaged; any other pair maps channel c to channel c and leaves
// the rest silent. Adds into `out` when `add`, else replaces it. Real-time
// safe.
void mapChannels(const float* const* in, std::uint32_t inChannels, float* const* out, std::uint32_t outChannels,
                 std::uint32_t frames, bool add) noexcept;

// A resampler for a stream rendered piece by piece: it asks its source for
// input as it needs it, so any number of output frames can be taken per
// call. Made and destroyed off the render thread; read() on it allocates
// nothing (libsamplerate's callback interface with buffers made here).
class StreamResampler {
public:
    // Fills `interleaved` with up to `maximumFrames` frames of input and
    // returns how many; 0 gives silence. Called from inside read().
    using Source = long (*)(void* context, float* interleaved, long maximumFrames);

    StreamResampler(double inputRate, double outputRate, std::uint32_t channels, long maximumInputFrames,
                    Source source, void* context);
    ~StreamResampler();
    StreamResampler(const StreamResampler&) = delete;
    StreamResampler& operator=(const StreamResampler&) = delete;

    // False when the rates differ by more than the converter's factor of 256.
    bool valid() const { return state_ != nullptr; }
    std::uint32_t channels() const { return channels_; }
    double inputRate() const { return input_rate_; }
    // `frames` interleaved output frames into `interleaved`; frames the
    // source could not give are silent.
    void read(float* interleaved, long frames) noexcept;
    // Starts over as a new one would: what it read ahead and its filter's
    // memory go. Allocates nothing; on the thread that reads.
    void reset() noexcept;

private:
    static long feed(void* self, float** data);

    SRC_STATE* state_ = nullptr;
    double input_rate_;
    double ratio_;
    std::uint32_t channels_;
    long maximum_input_frames_;
    Source source_;
    void* context_;
    std::unique_ptr<float[]> input_;
};

}  // namespace platform::audioengine
