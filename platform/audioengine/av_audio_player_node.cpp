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

// A scheduled piece's handler, handed to the callback thread on its own once
// the piece is consumed, while the piece may still be playing.
struct AVAudioPlayerNode::Report final : Completion {
    AVAudioNodeCompletionHandler handler;

    void complete() override {
        if (handler) {
            handler();
        }
    }
};

// One scheduled piece: its samples in the player's format, how far it has
// played, and its report until that is handed over. Once played, it goes to
// the callback thread too, so that what it holds is let go of there.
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
    std::int64_t position = 0;
    double startTime = -1.0;  // on the player's time line; -1: as soon as it comes
    Report* report = nullptr;  // owned until handed over

    Segment() = default;
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;
    // A report never handed over goes unheard, with a player that goes.
    ~Segment() override { delete report; }

    void complete() override {}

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

void AVAudioPlayerNode::scheduleFile(const std::shared_ptr<AVAudioFile>& file, std::optional<AVAudioTime> when,
                                     AVAudioNodeCompletionHandler completionHandler) {
    scheduleSegment(file, 0, file ? static_cast<AVAudioFrameCount>(std::min<std::int64_t>(file->length(), UINT32_MAX)) : 0,
                    when, std::move(completionHandler));
}

void AVAudioPlayerNode::scheduleSegment(const std::shared_ptr<AVAudioFile>& file, AVAudioFramePosition startingFrame,
                                        AVAudioFrameCount numberOfFrames, std::optional<AVAudioTime> when,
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
    segment->report = new Report;
    segment->report->handler = std::move(completionHandler);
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
        if (segment->report != nullptr) {
            callbacks.post(std::unique_ptr<Completion>(std::exchange(segment->report, nullptr)));
        }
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

bool AVAudioPlayerNode::report(Segment& segment) noexcept {
    if (segment.report != nullptr && engine()->completionThread().postFromRenderThread(segment.report)) {
        segment.report = nullptr;
    }
    return segment.report == nullptr;
}

bool AVAudioPlayerNode::handOver(Segment* segment) noexcept {
    return report(*segment) && engine()->completionThread().postFromRenderThread(segment);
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
    if (finished_ != nullptr && handOver(finished_)) {
        finished_ = nullptr;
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
        if (current_->count - current_->position <= lead) {
            report(*current_);  // a full ring: the next cycle tries again
        }
        if (current_->position >= current_->count) {
            Segment* played = std::exchange(current_, nullptr);
            if (!handOver(played)) {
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
