#pragma once

#include "platform/audioengine/av_audio_file.h"
#include "platform/audioengine/av_audio_node.h"
#include "platform/audioengine/sample_conversion.h"
#include "platform/dispatch/mailbox.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace platform::audioengine {

// A handler called once a scheduled piece of audio is done: the player has
// consumed its data (see kPlayerCompletionLeadSeconds), or was stopped
// first. It runs on the engine's callback thread, never on the render thread.
using AVAudioNodeCompletionHandler = std::function<void()>;

// How a file is scheduled: played once, or over and over (`loops`), each
// pass right after the one before it, to the frame, by the render thread
// itself, until the player is stopped.
enum class AVAudioPlayerNodeSchedulingOptions { none, loops };

// A piece of audio counts as consumed, and its handler is called, once no
// more than this much of it is left to play: what a handler schedules next
// is then in place before the output asks for it, however many cycles the
// output pulls at once (a sound card fills its buffer so) and however late
// the handler's thread runs. A shorter piece is consumed as it starts.
inline constexpr double kPlayerCompletionLeadSeconds = 1.0;

// Plays scheduled audio files, one segment after the other, into its one
// output. A segment is read whole when it is scheduled (AVAudioFile::
// samples()) and made fit for the player's output format: another channel
// count is matched, another rate resampled. That conversion is made once
// for the samples of a file (see SampleConverter), on a thread of its own,
// starting as soon as the player's completion lead of it is made and going
// on ahead of what plays (where the engine renders by hand, whole as it is
// scheduled); every later pass of the same file plays the same converted
// samples. Where the conversion falls behind what plays, the
// player is silent until it catches up, and goes on where it was. While
// nothing is scheduled, or the player does not play, it renders silence.
//
// Host threads; the player must be attached to an engine to schedule.
class AVAudioPlayerNode : public AVAudioNode {
public:
    AVAudioPlayerNode() = default;
    ~AVAudioPlayerNode() override;

    std::size_t numberOfInputs() override { return 0; }
    std::size_t numberOfOutputs() override { return 1; }
    // The output's connection format; 44.1 kHz stereo before any.
    std::optional<platform::audiounit::AVAudioFormat> outputFormatForBus(std::size_t bus) override;

    // Schedules the whole file. `when`: absent, right after what is already
    // scheduled; a sample time, at that frame of the player's time line (the
    // frames rendered since play(), in the output's rate). The handler is
    // called once, when the file is consumed or dropped. A file that cannot
    // be read is reported with a printed line and not scheduled; its handler
    // is not called.
    void scheduleFile(const std::shared_ptr<AVAudioFile>& file, std::optional<AVAudioTime> when,
                      AVAudioNodeCompletionHandler completionHandler = {});
    // With `loops`, the file plays over and over until the player stops, and
    // what is scheduled after it never comes. The handler is called once for
    // each pass as it is consumed (as a file played once is), and once more
    // when the player stops: for the pass that was playing or would have
    // come next. However short the file (a frame), no pass waits for a
    // handler, so none leaves a gap.
    void scheduleFile(const std::shared_ptr<AVAudioFile>& file, std::optional<AVAudioTime> when,
                      AVAudioPlayerNodeSchedulingOptions options, AVAudioNodeCompletionHandler completionHandler = {});
    // Frames [startingFrame, startingFrame + numberOfFrames) of the file, cut
    // to what the file holds.
    void scheduleSegment(const std::shared_ptr<AVAudioFile>& file, AVAudioFramePosition startingFrame,
                         AVAudioFrameCount numberOfFrames, std::optional<AVAudioTime> when,
                         AVAudioNodeCompletionHandler completionHandler = {});

    // Plays what is scheduled, from where it paused.
    void play();
    // Holds playback where it is; what is scheduled stays.
    void pause();
    // Drops everything scheduled (calling the handlers not yet called) and
    // starts the time line again at 0; the conversions made for it go.
    void stop();
    bool isPlaying() const { return playing_.load(std::memory_order_relaxed); }

protected:
    bool prepareToRender(const RenderSetup& setup) override;
    void releaseRenderResources() override;
    platform::audiounit::AUAudioUnitStatus render(const RenderCall& call) noexcept override;

private:
    struct Report;
    struct Segment;
    void schedule(const std::shared_ptr<AVAudioFile>& file, AVAudioFramePosition startingFrame,
                  AVAudioFrameCount numberOfFrames, std::optional<AVAudioTime> when, bool loops,
                  AVAudioNodeCompletionHandler completionHandler);
    // Hands every segment to the engine's callback thread; only while no
    // render cycle runs through the player.
    void dropScheduled();
    void enqueue(std::unique_ptr<Segment> segment);
    // Render thread: counts a pass of the segment as consumed and tells the
    // callback thread (again in a later cycle where its ring is full).
    void report(Segment& segment) noexcept;

    SampleConverter converter_;
    std::mutex schedule_mutex_;  // one scheduling thread at a time
    dispatch::RealtimeMailbox<Segment*> queue_{256};
    std::atomic<bool> playing_{false};
    platform::audiounit::AVAudioFormat format_ = *platform::audiounit::AVAudioFormat::standardFormat(44100.0, 2);

    // Render thread.
    Segment* current_ = nullptr;
    Segment* finished_ = nullptr;  // played, but the callback thread's ring was full
    double player_time_ = 0.0;
};

}  // namespace platform::audioengine
