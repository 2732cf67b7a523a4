#pragma once

#include "platform/audioengine/audio_samples.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct SRC_STATE_tag SRC_STATE;

namespace platform::audioengine {

// Frames [first, first + count) of samples in memory, brought to another
// rate and channel count (channels as mapChannels() maps them, the rate with
// libsamplerate's best sinc converter), made piece by piece into samples
// that are all there from the start: what is made can be read while the
// rest is still being made, from any thread, the render thread included.
// The samples it makes are the same however the pieces fall.
//
// A new rate is made as one pass of the frames played over and over: the
// converter hears their end before their first frame and their start
// after their last, so that where a pass follows a pass, the seam sounds
// as the frames looped at their own rate would, as a loop at the player's
// rate does. (Heard after silence instead, the sinc filter's reach of a
// few milliseconds at each end rang against nothing: a click at every
// seam.) The samples start at the first frame exactly where the rates are
// whole numbers; otherwise up to half a frame to either side of it.
class SampleConversion {
public:
    // Absent when the rates differ by more than the converter's factor of
    // 256, or memory runs out for the converted samples. Off the render
    // thread; it allocates the converted samples whole. `path`: the file
    // the samples came from, named in the line that says the converter
    // failed (what it did not make then stays silent).
    static std::shared_ptr<SampleConversion> make(std::shared_ptr<const AudioSamples> source, std::int64_t first,
                                                  std::int64_t count, double sampleRate, std::uint32_t channels,
                                                  std::string path = {});
    ~SampleConversion();
    SampleConversion(const SampleConversion&) = delete;
    SampleConversion& operator=(const SampleConversion&) = delete;

    // Whether this converts those frames of those very samples to that format.
    bool converts(const AudioSamples& source, std::int64_t first, std::int64_t count, double sampleRate,
                  std::uint32_t channels) const;

    // The converted samples, in full length; only the first made() frames
    // hold what they will hold. They stay where they are for the life of
    // the conversion.
    const AudioSamples& samples() const { return *out_; }
    // How many frames are made; what they hold is seen by the thread that
    // reads this. Any thread; never waits.
    std::int64_t made() const noexcept { return made_.load(std::memory_order_acquire); }
    bool isComplete() const noexcept { return made() == out_->frames; }

    // Makes the next piece (a few milliseconds of work); false once the
    // conversion is complete. One thread at a time, never the render thread.
    bool makePiece();

private:
    SampleConversion() = default;
    // Says that `frames` are made; once all are, lets go of the converter.
    void publish(std::int64_t frames);

    std::shared_ptr<const AudioSamples> source_;
    std::string path_;
    std::int64_t first_ = 0;
    std::int64_t count_ = 0;
    std::unique_ptr<AudioSamples> out_;
    std::atomic<std::int64_t> made_{0};
    std::mutex piece_mutex_;  // one piece at a time

    // The converter's state and scratch, let go once complete.
    SRC_STATE* state_ = nullptr;
    double ratio_ = 1.0;
    // What the converter is fed: the last `lead_` frames, the frames, then
    // their first ones again, `stream_` frames in all; of what it gives,
    // the first `skip_` frames (the lead's) are left out.
    std::int64_t lead_ = 0;
    std::int64_t stream_ = 0;
    std::int64_t skip_ = 0;
    std::int64_t consumed_ = 0;  // input frames taken by the converter
    std::int64_t given_ = 0;     // output frames it gave
    long piece_ = 0;             // input frames per piece
    long room_ = 0;              // output frames per piece
    std::vector<float> mapped_;  // a piece's input, in the output's channels
    std::vector<float> input_;   // interleaved
    std::vector<float> output_;  // interleaved
};

// Frames [first, first + count) of `in` at `sampleRate` with `channels`,
// converted whole on the calling thread; absent as SampleConversion::make()
// says. Off the render thread; it allocates.
std::shared_ptr<const AudioSamples> convertSamples(const std::shared_ptr<const AudioSamples>& in, std::int64_t first,
                                                   std::int64_t count, double sampleRate, std::uint32_t channels);

// The conversions of one player: each is made once, on a thread of the
// converter's own, ahead of what plays, and kept for as long as anything
// holds it, so that every later pass of the same samples plays what was
// made for the first without converting again. The last one asked for is
// held here too, until forget(). The thread runs while there is something
// to make ahead and ends when there is not; where the system starts none
// (said in a line), the conversion is made on the thread that asks for it.
// Host threads, never the render thread.
class SampleConverter {
public:
    SampleConverter() = default;
    // Stops what is being made and joins the thread.
    ~SampleConverter();
    SampleConverter(const SampleConverter&) = delete;
    SampleConverter& operator=(const SampleConverter&) = delete;

    // The conversion of those frames of `source`: the one already made or
    // being made where there is one, else a new one started. Then waits
    // until its first `ahead` frames are made; for a negative `ahead` it
    // makes all of them itself, with no thread. Absent as
    // SampleConversion::make() says.
    std::shared_ptr<const SampleConversion> convert(const std::shared_ptr<const AudioSamples>& source,
                                                    std::int64_t first, std::int64_t count, double sampleRate,
                                                    std::uint32_t channels, std::int64_t ahead, const std::string& path);
    // Lets go of the conversion held for the next pass; what is still being
    // made for no one stops.
    void forget();

private:
    // True while a thread works through the queue; false where none can be
    // started. With the mutex held.
    bool ensureThread();
    // What to make a piece of next: a conversion waited for, until as much
    // of it is made as is waited for, else the oldest incomplete one. With
    // the mutex held; null when there is nothing to make.
    std::shared_ptr<SampleConversion> next();
    void run();

    struct Wait {
        std::weak_ptr<SampleConversion> conversion;
        std::int64_t frames = 0;
    };

    std::mutex mutex_;
    std::condition_variable progress_;
    std::deque<std::weak_ptr<SampleConversion>> queue_;  // what the thread makes, in turn
    std::deque<Wait> urgent_;                            // what callers wait for, first
    std::vector<std::weak_ptr<SampleConversion>> held_;  // every conversion still held somewhere
    std::shared_ptr<SampleConversion> kept_;             // the last one asked for
    bool running_ = false;
    bool stopping_ = false;
    bool refusalSaid_ = false;
    std::thread thread_;
};

}  // namespace platform::audioengine
