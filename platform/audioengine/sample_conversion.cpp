#include "platform/audioengine/sample_conversion.h"

#include "platform/audioengine/audio_conversion.h"
#include "platform/line_sink.h"
#include "platform/thread_start.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <utility>

namespace platform::audioengine {

namespace {

// A piece is a few milliseconds of work, so that what is made shows up
// soon and a conversion that no one wants any more stops soon.
constexpr long kOutputFramesPerPiece = 8192;
constexpr long kMostInputFramesPerPiece = 65536;

// How far libsamplerate's best sinc filter reaches to each side of an
// output frame, in input frames where it raises the rate (about 143), in
// proportion more where it lowers it; with room to spare.
constexpr double kFilterReach = 160.0;

// Input frames fed before the frames themselves: enough for the filter's
// reach, and a whole number of the rates' cycle (in / gcd(in, out) input
// frames make a whole number of output frames), so that the output frames
// kept fall on the frames' own grid.
std::int64_t leadFrames(double inRate, double outRate) {
    const auto reach = static_cast<std::int64_t>(std::ceil(kFilterReach / std::min(outRate / inRate, 1.0)));
    if (inRate != std::floor(inRate) || outRate != std::floor(outRate)) {
        return reach;
    }
    const auto in = static_cast<std::int64_t>(inRate);
    const std::int64_t cycle = in / std::gcd(in, static_cast<std::int64_t>(outRate));
    return (reach + cycle - 1) / cycle * cycle;
}

}  // namespace

std::shared_ptr<SampleConversion> SampleConversion::make(std::shared_ptr<const AudioSamples> source, std::int64_t first,
                                                         std::int64_t count, double sampleRate,
                                                         std::uint32_t channels, std::string path) {
    if (!source || channels == 0) {
        return nullptr;
    }
    const double ratio = sampleRate / source->sampleRate;
    const bool resampled = source->sampleRate != sampleRate;
    if (resampled && src_is_valid_ratio(ratio) == 0) {
        return nullptr;
    }
    first = std::clamp<std::int64_t>(first, 0, source->frames);
    count = std::clamp<std::int64_t>(count, 0, source->frames - first);
    const std::int64_t frames = resampled ? static_cast<std::int64_t>(static_cast<double>(count) * ratio + 0.5) : count;
    std::shared_ptr<SampleConversion> conversion(new (std::nothrow) SampleConversion);
    if (!conversion) {
        return nullptr;
    }
    try {
        conversion->out_ = std::make_unique<AudioSamples>(AudioSamples{
            sampleRate, channels, frames, std::vector<float>(static_cast<std::size_t>(frames) * channels)});
        if (resampled && count > 0) {
            conversion->ratio_ = ratio;
            conversion->lead_ = leadFrames(source->sampleRate, sampleRate);
            // After the frames, their start again for the filter's reach
            // beyond the last frame kept.
            const auto after = static_cast<std::int64_t>(std::ceil((kFilterReach + 1.0) / std::min(ratio, 1.0)));
            conversion->stream_ = conversion->lead_ + count + after;
            conversion->skip_ = std::llround(static_cast<double>(conversion->lead_) * ratio);
            conversion->piece_ = static_cast<long>(
                std::clamp<double>(std::ceil(kOutputFramesPerPiece / ratio), 64.0, kMostInputFramesPerPiece));
            conversion->room_ =
                std::max(kOutputFramesPerPiece, static_cast<long>(std::ceil(conversion->piece_ * ratio)) + 64);
            conversion->mapped_.resize(static_cast<std::size_t>(conversion->piece_) * channels);
            conversion->input_.resize(static_cast<std::size_t>(conversion->piece_) * channels);
            conversion->output_.resize(static_cast<std::size_t>(conversion->room_) * channels);
            int error = 0;
            conversion->state_ = src_new(SRC_SINC_BEST_QUALITY, static_cast<int>(channels), &error);
            if (conversion->state_ == nullptr) {
                return nullptr;
            }
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    conversion->source_ = std::move(source);
    conversion->path_ = std::move(path);
    conversion->first_ = first;
    conversion->count_ = count;
    return conversion;
}

SampleConversion::~SampleConversion() {
    if (state_ != nullptr) {
        src_delete(state_);
    }
}

bool SampleConversion::converts(const AudioSamples& source, std::int64_t first, std::int64_t count, double sampleRate,
                                std::uint32_t channels) const {
    first = std::clamp<std::int64_t>(first, 0, source.frames);
    count = std::clamp<std::int64_t>(count, 0, source.frames - first);
    return source_.get() == &source && first_ == first && count_ == count && out_->sampleRate == sampleRate &&
           out_->channels == channels;
}

void SampleConversion::publish(std::int64_t frames) {
    made_.store(frames, std::memory_order_release);
    if (frames == out_->frames && state_ != nullptr) {
        // Complete: only the samples are kept.
        src_delete(std::exchange(state_, nullptr));
        std::vector<float>().swap(mapped_);
        std::vector<float>().swap(input_);
        std::vector<float>().swap(output_);
    }
}

bool SampleConversion::makePiece() {
    std::lock_guard lock(piece_mutex_);
    const std::int64_t at = made_.load(std::memory_order_relaxed);
    if (at == out_->frames) {
        return false;
    }
    const std::uint32_t channels = out_->channels;
    std::vector<const float*> from(source_->channels);
    std::vector<float*> to(channels);
    if (state_ == nullptr) {
        // The same rate: channels only, straight into the samples.
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(kMostInputFramesPerPiece, out_->frames - at));
        for (std::uint32_t c = 0; c < source_->channels; ++c) from[c] = source_->channel(c) + first_ + at;
        for (std::uint32_t c = 0; c < channels; ++c) to[c] = out_->channel(c) + at;
        mapChannels(from.data(), source_->channels, to.data(), channels, n, false);
        publish(at + n);
        return at + n < out_->frames;
    }
    // The stream's frames [consumed_, consumed_ + n), in runs that end where
    // the frames start over.
    const auto n = static_cast<long>(std::min<std::int64_t>(piece_, stream_ - consumed_));
    for (long k = 0; k < n;) {
        const std::int64_t frame = ((consumed_ + k - lead_) % count_ + count_) % count_;
        const auto run = static_cast<long>(std::min<std::int64_t>(n - k, count_ - frame));
        for (std::uint32_t c = 0; c < source_->channels; ++c) from[c] = source_->channel(c) + first_ + frame;
        for (std::uint32_t c = 0; c < channels; ++c) to[c] = mapped_.data() + static_cast<std::size_t>(c) * piece_ + k;
        mapChannels(from.data(), source_->channels, to.data(), channels, static_cast<std::uint32_t>(run), false);
        k += run;
    }
    for (long k = 0; k < n; ++k)
        for (std::uint32_t c = 0; c < channels; ++c)
            input_[static_cast<std::size_t>(k) * channels + c] = mapped_[static_cast<std::size_t>(c) * piece_ + k];
    SRC_DATA data{};
    data.data_in = input_.data();
    data.input_frames = n;
    data.data_out = output_.data();
    data.output_frames = room_;
    data.src_ratio = ratio_;
    data.end_of_input = consumed_ + n == stream_ ? 1 : 0;
    const int error = src_process(state_, &data);
    const bool failed = error != 0;
    if (failed) {
        printLine("AVAudioPlayerNode: ERROR: The file '" + path_ + "' cannot be converted to the player's " +
                  std::to_string(static_cast<long long>(out_->sampleRate)) + " Hz: " + src_strerror(error) +
                  "; the rest of it plays as silence.");
    }
    consumed_ += data.input_frames_used;
    const std::int64_t gave = failed ? 0 : data.output_frames_gen;
    // What it gave of the frames kept, [skip_, skip_ + out_->frames) of its output.
    const std::int64_t last = std::min(given_ + gave, skip_ + out_->frames);
    for (std::int64_t k = std::max(given_, skip_); k < last; ++k)
        for (std::uint32_t c = 0; c < channels; ++c)
            out_->channel(c)[k - skip_] = output_[static_cast<std::size_t>(k - given_) * channels + c];
    given_ += gave;
    // Once every frame went in, the converter is done when it gives no more;
    // frames it did not give (or all, should it fail) stay silent.
    const bool done = failed || (data.end_of_input != 0 && data.input_frames_used == n && gave == 0);
    publish(done ? out_->frames : std::clamp<std::int64_t>(given_ - skip_, 0, out_->frames));
    return made() < out_->frames;
}

std::shared_ptr<const AudioSamples> convertSamples(const std::shared_ptr<const AudioSamples>& in, std::int64_t first,
                                                   std::int64_t count, double sampleRate, std::uint32_t channels) {
    auto conversion = SampleConversion::make(in, first, count, sampleRate, channels);
    if (!conversion) {
        return nullptr;
    }
    while (conversion->makePiece()) {
    }
    // The samples, kept alive by the conversion that holds them.
    return {conversion, &conversion->samples()};
}

SampleConverter::~SampleConverter() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    progress_.notify_all();
    if (thread_.joinable()) {
        lock.unlock();
        thread_.join();
    }
}

std::shared_ptr<const SampleConversion> SampleConverter::convert(const std::shared_ptr<const AudioSamples>& source,
                                                                 std::int64_t first, std::int64_t count,
                                                                 double sampleRate, std::uint32_t channels,
                                                                 std::int64_t ahead, const std::string& path) {
    std::shared_ptr<SampleConversion> conversion;
    std::shared_ptr<SampleConversion> replaced;  // let go of outside the lock
    bool here = false;
    {
        std::unique_lock lock(mutex_);
        std::erase_if(held_, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : held_) {
            if (auto held = weak.lock(); held && held->converts(*source, first, count, sampleRate, channels)) {
                conversion = std::move(held);
                break;
            }
        }
        if (!conversion) {
            lock.unlock();
            conversion = SampleConversion::make(source, first, count, sampleRate, channels, path);
            if (!conversion) {
                return nullptr;
            }
            lock.lock();
            held_.push_back(conversion);
            // Wanted whole at once, it needs no thread to make it ahead.
            if (!conversion->isComplete() && ahead >= 0) {
                queue_.push_back(conversion);
                here = !ensureThread();
            }
        }
        replaced = std::exchange(kept_, conversion);
    }
    replaced.reset();
    if (here || ahead < 0) {
        // Made here, whole: wanted so, or no thread makes it ahead of the
        // player. (Where the thread is making it too, they take turns.)
        while (conversion->makePiece()) {
        }
    }
    const std::int64_t frames = conversion->samples().frames;
    const std::int64_t wanted = ahead < 0 ? frames : std::min(ahead, frames);
    std::unique_lock lock(mutex_);
    if (conversion->made() < wanted && running_) {
        // An incomplete conversion is in the queue, and the thread works
        // through it while it is not empty; what is waited for comes first.
        urgent_.push_back({conversion, wanted});
        progress_.wait(lock, [&] { return conversion->made() >= wanted || !running_ || stopping_; });
    }
    return conversion;
}

void SampleConverter::forget() {
    std::shared_ptr<SampleConversion> kept;
    {
        std::lock_guard lock(mutex_);
        kept = std::move(kept_);
    }
}

bool SampleConverter::ensureThread() {
    if (running_) {
        return true;
    }
    if (thread_.joinable()) {
        // It has ended, or is about to: it touches nothing after it said so.
        thread_.join();
    }
    std::error_code why;
    if (auto thread = platform::tryStartThread([this] { run(); }, why)) {
        thread_ = std::move(*thread);
        running_ = true;
        return true;
    }
    // Said once, not at every pass that asks again.
    if (!refusalSaid_) {
        refusalSaid_ = true;
        platform::reportRefusedThread("AVAudioPlayerNode", why);
    }
    return false;
}

std::shared_ptr<SampleConversion> SampleConverter::next() {
    while (!urgent_.empty()) {
        auto conversion = urgent_.front().conversion.lock();
        if (conversion && !conversion->isComplete() && conversion->made() < urgent_.front().frames) {
            return conversion;
        }
        urgent_.pop_front();
    }
    while (!queue_.empty()) {
        auto conversion = queue_.front().lock();
        if (conversion && !conversion->isComplete()) {
            return conversion;
        }
        queue_.pop_front();
    }
    return nullptr;
}

void SampleConverter::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        auto conversion = next();
        if (!conversion) {
            break;
        }
        lock.unlock();
        conversion->makePiece();
        // Where no one holds it any more it goes here, not under the lock.
        conversion.reset();
        lock.lock();
        progress_.notify_all();
    }
    running_ = false;
    progress_.notify_all();
}

}  // namespace platform::audioengine
