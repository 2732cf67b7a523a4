#include "platform/audioengine/av_audio_player_node.h"

#include "platform/audioengine/av_audio_engine.h"
#include "platform/audioengine/completion_thread.h"
#include "platform/line_sink.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace platform::audioengine {

using namespace platform::audiounit;

// A scheduled piece's handler and the passes of it consumed so far. The
// render thread counts a pass and hands the report over as a notice, one at
// a time however many passes it counts meanwhile (a loop of a frame counts
// hundreds a cycle), so it never needs more than one place in the callback
// thread's ring. The segment owns it; the callback thread lets go of it with
// the segment, after its last notice.
struct AVAudioPlayerNode::Report final : Completion {
    AVAudioNodeCompletionHandler handler;
    std::atomic<std::uint64_t> consumed{0};  // passes, counted by the render thread
    std::atomic<bool> queued{false};         // a notice is in the ring
    std::uint64_t heard = 0;                 // callback thread: handler calls made
    bool unsent = false;                     // render thread: a notice the full ring refused

    bool keptByItsOwner() const noexcept override { return true; }

    // The notice, on the callback thread: a pass counted after the flag is
    // down sends another notice, so none goes unheard.
    void complete() override {
        queued.store(false);
        callUpToConsumed();
    }

    void callUpToConsumed() {
        for (const std::uint64_t passes = consumed.load(); heard < passes; ++heard) {
            if (handler) {
                handler();
            }
        }
    }

    // Render thread: false where the ring was full (tried again later).
    bool notify(CompletionThread& callbacks) noexcept {
        if (queued.exchange(true)) {
            return true;
        }
        if (callbacks.postFromRenderThread(this)) {
            return true;
        }
        queued.store(false);
        return false;
    }
};

// One scheduled piece: its samples in the player's format, how far it has
// played, and its report. Once played, or dropped, it goes to the callback
// thread too, so that what it holds is let go of there, after the report
// has been heard for every pass.
struct AVAudioPlayerNode::Segment final : Completion {
    std::shared_ptr<const AudioSamples> source;  // the file's samples
    std::string path;                             // the file's
    std::int64_t sourceFirst = 0;
    std::int64_t sourceCount = 0;
    // Where they had to be converted; made on the converter's thread,
    // possibly still while the segment plays.
    std::shared_ptr<const SampleConversion> conversion;
    const AudioSamples* data = nullptr;  // in the player's format: the source's, or the conversion's
    std::int64_t first = 0;
    std::int64_t count = 0;
    std::int64_t position = 0;  // in the pass that plays
    double startTime = -1.0;  // on the player's time line; -1: as soon as it comes
    bool loops = false;
    bool passReported = false;  // render thread: the pass that plays is counted
    bool dropped = false;       // handed over unplayed, or in the middle of a loop
    Report report;

    Segment() = default;
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;
    // The passes whose notice is still to come (or that a full ring
    // refused), then the pass a stop dropped: a piece played once that was
    // not consumed, or a loop's pass that was playing or came next.
    void complete() override {
        report.callUpToConsumed();
        if (dropped && (loops || report.heard == 0) && report.handler) {
            report.handler();
        }
    }

    // Render thread: frames that can be played from `first` on.
    std::int64_t playable() const noexcept { return conversion ? conversion->made() : count; }

    // Makes the samples fit `format`, sharing the file's when they already
    // do, else the converter's conversion of them, once its first `ahead`
    // frames are made (see SampleConverter::convert()). False when they
    // cannot be converted: the segment is then empty, done as soon as it is
    // reached.
    bool fit(const AVAudioFormat& format, SampleConverter& converter, std::int64_t ahead) {
        const double played = count > 0 ? static_cast<double>(position) / static_cast<double>(count) : 0.0;
        if (source->sampleRate == format.sampleRate() && source->channels == format.channelCount()) {
            conversion = nullptr;
            data = source.get();
            first = sourceFirst;
            count = sourceCount;
        } else {
            conversion = converter.convert(source, sourceFirst, sourceCount, format.sampleRate(),
                                           format.channelCount(), ahead, path);
            data = conversion ? &conversion->samples() : nullptr;
            first = 0;
            count = data ? data->frames : 0;
        }
        position = static_cast<std::int64_t>(played * static_cast<double>(count));
        return data != nullptr;
    }
};

AVAudioPlayerNode::~AVAudioPlayerNode() {
    // Nothing renders through a player that goes; what is left is dropped unheard.
    Segment* segment = nullptr;
    while (queue_.take(segment)) {
        delete segment;
    }
    delete current_;
    delete finished_;
}

std::optional<AVAudioFormat> AVAudioPlayerNode::outputFormatForBus(std::size_t bus) {
    if (bus != 0) {
        return std::nullopt;
    }
    return connectedOutputFormat(0).value_or(format_);
}

namespace {

AVAudioFrameCount wholeLength(const std::shared_ptr<AVAudioFile>& file) {
    return file ? static_cast<AVAudioFrameCount>(std::min<std::int64_t>(file->length(), UINT32_MAX)) : 0;
}

}  // namespace

void AVAudioPlayerNode::scheduleFile(const std::shared_ptr<AVAudioFile>& file, std::optional<AVAudioTime> when,
                                     AVAudioNodeCompletionHandler completionHandler) {
    schedule(file, 0, wholeLength(file), when, false, std::move(completionHandler));
}

void AVAudioPlayerNode::scheduleFile(const std::shared_ptr<AVAudioFile>& file, std::optional<AVAudioTime> when,
                                     AVAudioPlayerNodeSchedulingOptions options,
                                     AVAudioNodeCompletionHandler completionHandler) {
    schedule(file, 0, wholeLength(file), when, options == AVAudioPlayerNodeSchedulingOptions::loops,
             std::move(completionHandler));
}

void AVAudioPlayerNode::scheduleSegment(const std::shared_ptr<AVAudioFile>& file, AVAudioFramePosition startingFrame,
                                        AVAudioFrameCount numberOfFrames, std::optional<AVAudioTime> when,
                                        AVAudioNodeCompletionHandler completionHandler) {
    schedule(file, startingFrame, numberOfFrames, when, false, std::move(completionHandler));
}

void AVAudioPlayerNode::schedule(const std::shared_ptr<AVAudioFile>& file, AVAudioFramePosition startingFrame,
                                 AVAudioFrameCount numberOfFrames, std::optional<AVAudioTime> when, bool loops,
                                 AVAudioNodeCompletionHandler completionHandler) {
    if (engine() == nullptr || !file) {
        printLine("AVAudioPlayerNode: ERROR: A player must be attached to an engine and given a file to schedule.");
        return;
    }
    Error error;
    auto samples = file->samples(&error);
    if (!samples) {
        printLine("AVAudioPlayerNode: ERROR: The file '" + file->url().path() + "' cannot be scheduled: " +
                  error.localizedDescription);
        return;
    }
    auto segment = std::make_unique<Segment>();
    segment->sourceFirst = std::clamp<std::int64_t>(startingFrame, 0, samples->frames);
    segment->sourceCount = std::min<std::int64_t>(numberOfFrames, samples->frames - segment->sourceFirst);
    segment->source = std::move(samples);
    segment->path = file->url().path();
    segment->startTime = when && when->isSampleTimeValid() ? static_cast<double>(std::max<std::int64_t>(when->sampleTime(), 0)) : -1.0;
    segment->loops = loops;
    segment->report.handler = std::move(completionHandler);
    const auto format = *outputFormatForBus(0);
    // A conversion goes on ahead of the player as it plays: it starts once
    // as much is made as the player plays ahead of a completion. Where the
    // engine renders by hand it is made whole here, with no thread: the
    // same samples every time.
    const std::int64_t ahead = engine()->isInManualRenderingMode()
                                   ? -1
                                   : static_cast<std::int64_t>(kPlayerCompletionLeadSeconds * format.sampleRate());
    if (!segment->fit(format, converter_, ahead)) {
        printLine("AVAudioPlayerNode: ERROR: The file '" + segment->path + "' cannot be scheduled: its rate of " +
                  std::to_string(static_cast<long long>(segment->source->sampleRate)) +
                  " Hz cannot be converted to the player's " + std::to_string(static_cast<long long>(format.sampleRate())) +
                  " Hz");
        return;
    }
    enqueue(std::move(segment));
}

void AVAudioPlayerNode::enqueue(std::unique_ptr<Segment> segment) {
    std::lock_guard lock(schedule_mutex_);
    if (queue_.post(segment.get())) {
        segment.release();
        return;
    }
    printLine("AVAudioPlayerNode: ERROR: Too many segments are scheduled; this one is dropped.");
}

void AVAudioPlayerNode::play() { playing_.store(true, std::memory_order_relaxed); }

void AVAudioPlayerNode::pause() { playing_.store(false, std::memory_order_relaxed); }

void AVAudioPlayerNode::stop() {
    playing_.store(false, std::memory_order_relaxed);
    if (engine() != nullptr) {
        engine()->withRenderingHeld([this] { dropScheduled(); });
    }
    converter_.forget();
}

void AVAudioPlayerNode::dropScheduled() {
    std::lock_guard lock(schedule_mutex_);
    auto& callbacks = engine()->completionThread();
    const auto drop = [&callbacks](Segment* segment) {
        segment->dropped = true;
        callbacks.post(std::unique_ptr<Completion>(segment));
    };
    if (finished_ != nullptr) {
        drop(std::exchange(finished_, nullptr));
    }
    if (current_ != nullptr) {
        drop(std::exchange(current_, nullptr));
    }
    Segment* segment = nullptr;
    while (queue_.take(segment)) {
        drop(segment);
    }
    player_time_ = 0.0;
}

void AVAudioPlayerNode::report(Segment& segment) noexcept {
    segment.passReported = true;
    segment.report.consumed.fetch_add(1);
    segment.report.unsent = !segment.report.notify(engine()->completionThread());
}

bool AVAudioPlayerNode::prepareToRender(const RenderSetup& setup) {
    if (setup.outputFormats.empty() || !setup.outputFormats[0] || *setup.outputFormats[0] == format_) {
        return true;
    }
    format_ = *setup.outputFormats[0];
    // What is scheduled was made for the old format. Rendering is held: by
    // hand the new conversions are made whole now, as they were scheduled;
    // in real time they go on as the player plays, the one that plays first.
    const std::int64_t ahead = engine()->isInManualRenderingMode() ? -1 : 0;
    std::lock_guard lock(schedule_mutex_);
    if (current_ != nullptr) {
        current_->fit(format_, converter_, ahead);
    }
    std::vector<Segment*> waiting;
    Segment* segment = nullptr;
    while (queue_.take(segment)) {
        waiting.push_back(segment);
    }
    for (Segment* s : waiting) {
        s->fit(format_, converter_, ahead);
        queue_.post(s);
    }
    return true;
}

void AVAudioPlayerNode::releaseRenderResources() {
    dropScheduled();
    converter_.forget();
}

AUAudioUnitStatus AVAudioPlayerNode::render(const RenderCall& call) noexcept {
    zeroBuffers(*call.output, call.frames);
    auto& callbacks = engine()->completionThread();
    if (finished_ != nullptr && callbacks.postFromRenderThread(finished_)) {
        finished_ = nullptr;
    }
    if (current_ != nullptr && current_->report.unsent) {
        current_->report.unsent = !current_->report.notify(callbacks);
    }
    if (!playing_.load(std::memory_order_relaxed) || finished_ != nullptr) {
        if (call.actionFlags != nullptr) {
            *call.actionFlags |= kAudioUnitRenderAction_OutputIsSilence;
        }
        return 0;
    }
    const std::uint32_t channels = std::min(call.output->mNumberBuffers, format_.channelCount());
    const auto lead = static_cast<std::int64_t>(kPlayerCompletionLeadSeconds * format_.sampleRate());
    AUAudioFrameCount done = 0;
    while (done < call.frames) {
        if (current_ == nullptr && !queue_.take(current_)) {
            break;
        }
        const double now = player_time_ + done;
        if (current_->startTime > now) {
            const double wait = current_->startTime - now;
            if (wait >= call.frames - done) {
                break;
            }
            done += static_cast<AUAudioFrameCount>(wait);
            continue;
        }
        const std::int64_t playable = current_->playable();
        if (current_->position >= playable && current_->position < current_->count) {
            // The conversion has not come this far yet: the rest of the
            // cycle is silent, and the segment goes on from here next time.
            break;
        }
        const auto n = static_cast<AUAudioFrameCount>(
            std::min<std::int64_t>(call.frames - done, playable - current_->position));
        // An empty segment (one that could not be converted) has no samples to copy.
        for (std::uint32_t c = 0; n > 0 && c < channels; ++c) {
            std::memcpy(static_cast<float*>(call.output->mBuffers[c].mData) + done,
                        current_->data->channel(c) + current_->first + current_->position, n * sizeof(float));
        }
        current_->position += n;
        done += n;
        if (!current_->passReported && current_->count - current_->position <= lead) {
            report(*current_);
        }
        if (current_->position >= current_->count) {
            if (current_->loops && current_->count > 0) {
                // The next pass starts on the next frame, in this cycle.
                current_->position = 0;
                current_->passReported = false;
                continue;
            }
            Segment* played = std::exchange(current_, nullptr);
            if (!callbacks.postFromRenderThread(played)) {
                finished_ = played;
                break;
            }
        }
    }
    player_time_ += call.frames;
    noteRendered(player_time_ - call.frames, format_.sampleRate());
    return 0;
}

}  // namespace platform::audioengine
