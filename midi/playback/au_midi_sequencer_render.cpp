// The sequencer's render cycle. Everything here runs on the render thread
// under the state lock it managed to take: no allocation, no waiting, and
// lines only through the mailbox.
#include "midi/playback/au_midi_sequencer.h"

#include "midi/events/midi_constants.h"
#include "midi/events/render_event_chain.h"
#include "midi/sequence/sample_time.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>

namespace zov {

namespace {

// A loop that ends this many times within one cycle goes on from the start
// of its list with the next cycle instead.
constexpr int kLoopPassesPerCycle = 16;

// Far below a frame, far above the rounding error of the carried part of a
// file sample.
constexpr double kRoundingSlack = 1e-6;

// Marks the thread that holds the lock as running the cycle for as long as
// the cycle lasts.
class CycleScope {
public:
    explicit CycleScope(bool& inCycle) noexcept : inCycle_(inCycle) { inCycle_ = true; }
    ~CycleScope() { inCycle_ = false; }
    CycleScope(const CycleScope&) = delete;
    CycleScope& operator=(const CycleScope&) = delete;

private:
    bool& inCycle_;
};

}  // namespace

void AUMIDISequencer::deallocateRealtimeEventListHead() noexcept {
    std::unique_lock lock(state_, std::try_to_lock);
    if (lock.owns_lock()) {
        forgetLastResult();
    }
    // Otherwise a cycle or a control operation holds the state just now; the
    // records stay where they are until the next cycle, which starts its
    // list by forgetting the last one.
}

void AUMIDISequencer::forgetLastResult() noexcept {
    renderEvents_.clear();
    lastResult_ = nullptr;
}

AURenderEvent* AUMIDISequencer::process(AUEventSampleTime time, std::int64_t frameCount) noexcept {
    std::unique_lock lock(state_, std::try_to_lock);
    if (!lock.owns_lock()) {
        // A control operation holds the state: this cycle plays nothing, and
        // the next one that takes the lock plays its frames too, so playing
        // keeps up with the host. The last list is left to the next cycle:
        // only a cycle fills the records, and the caller is done with it now.
        missedFrames_.fetch_add(std::max<std::int64_t>(frameCount, 0), std::memory_order_relaxed);
        return nullptr;
    }
    const CycleScope cycle(inCycle_);
    forgetLastResult();
    const double speed = tempoFactor_ * tempoRate_;
    // At most a second of missed frames is made up, far more than a control
    // operation holds the state for: what fell into them all comes on this
    // cycle's first frame. A longer hold is a stall, and the song goes on
    // from where it left it, a second on.
    const auto missed = static_cast<double>(missedFrames_.exchange(0, std::memory_order_relaxed));
    const auto madeUp = static_cast<std::int64_t>(std::min(missed, std::floor(static_cast<double>(samplerate_))));
    currentFrames_ = frameCount;
    currentSampleTime_ = time;
    // Held notes without a list (one replaced by an empty one) are still
    // released.
    if (fileEvents_.empty() && realtimeEvents_.empty() && runningNotes().empty()) {
        return nullptr;
    }
    if (stopped_ || seeking_) {
        releasePass(time);
    }
    if (!realtimeEvents_.empty()) {
        immediatePass(offsetSampleTime(time, frameCount));
    }
    if (!stopped_ && suspendTime_ < time) {
        filePass(time, frameCount, madeUp, speed);
    }
    lastResult_ = renderEvents_.head();
    return lastResult_;
}

void AUMIDISequencer::releasePass(AUEventSampleTime time) noexcept {
    EventList& held = runningNotes();
    std::size_t released = 0;
    for (; released < held.size(); ++released) {
        AUMIDIEvent release = held[released]->event();
        release.data[2] = 0;
        if (!renderEvents_.append(release, time)) {
            break;
        }
    }
    // Taking the front off moves the others down in place.
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(released));
    // A note the pedal keeps ends only once the pedal is up, and the list's
    // own lifting may never come (a seek past it, its channel muted, a loop's
    // restart): the pedals the list put down are lifted after the ends.
    auto& pedals = sustainFlags();
    for (std::uint8_t channel = 0; held.empty() && channel < pedals.size(); ++channel) {
        if (pedals[channel] &&
            renderEvents_.append(generateRealtimeEvent(channel, STATUS_CONTROLLER, CONTROLLER_SUSTAIN, 0), time)) {
            pedals[channel] = false;
        }
    }
    if (!held.empty() || std::find(pedals.begin(), pedals.end(), true) != pedals.end()) {
        // The list is full: the rest are released first by the next cycle.
        seeking_ = true;
        return;
    }
    // The monitor's own reset, without its queue: the render thread may not
    // wait for another thread.
    clearMonitoringInPlace();
    seeking_ = false;
}

void AUMIDISequencer::immediatePass(AUEventSampleTime time) noexcept {
    std::size_t sent = 0;
    while (sent < realtimeEvents_.size() && renderEvents_.append(realtimeEvents_[sent], time)) {
        ++sent;
    }
    // What found no room goes with the next cycle, in its order; the queue
    // keeps its capacity.
    realtimeEvents_.erase(realtimeEvents_.begin(), realtimeEvents_.begin() + static_cast<std::ptrdiff_t>(sent));
}

struct AUMIDISequencer::Window {
    AUEventSampleTime time = 0;  // the cycle's
    double speed = 1.0;
    double perFileSample = 1.0;  // host frames a file sample lasts
    // Host time of the window's start, where the last cycle that played
    // ended: `madeUp` frames before the cycle.
    AUEventSampleTime start = 0;
    // The file position at the window's start, in whole samples and the part
    // of one carried over, and the window's last file sample (included). The
    // two whole ones move back by the list's length at a loop restart.
    std::int64_t base = 0;
    double fraction = 0.0;
    std::int64_t end = 0;
    // The cycle's first frame and the one after its last.
    AUEventSampleTime earliest = 0;
    AUEventSampleTime latest = 0;
};

void AUMIDISequencer::catchUp() noexcept {
    if (lag_ == 0) {
        return;
    }
    // Where the song's time puts the position, and the next event: the
    // position moves on towards the first as far as the second lets it, so
    // that the next event still comes no earlier than this cycle.
    const std::int64_t onTime = offsetSampleTime(sequencerPositionV_, lag_);
    std::int64_t next = onTime;
    if (currentEventIndex_ >= 0 && currentEventIndex_ < static_cast<std::int64_t>(fileEvents_.size())) {
        next = fileEvents_[static_cast<std::size_t>(currentEventIndex_)]->event().eventSampleTime;
    }
    sequencerPositionV_ = std::clamp<std::int64_t>(next, sequencerPositionV_, onTime);
    lag_ = onTime - sequencerPositionV_;
}

void AUMIDISequencer::filePass(AUEventSampleTime time, std::int64_t frames, std::int64_t madeUp,
                               double speed) noexcept {
    sequencerPosition_ = std::max<std::int64_t>(time - sequencerStartTime_, 0);
    catchUp();
    const double advance = static_cast<double>(frames + madeUp) * speed + positionFraction_;
    const std::int64_t samples = truncatedSampleTime(advance).value_or(0);
    Window window{.time = time,
                  .speed = speed,
                  .perFileSample = 1.0 / speed,
                  .start = offsetSampleTime(time, -madeUp),
                  .base = sequencerPositionV_,
                  .fraction = positionFraction_,
                  .end = offsetSampleTime(sequencerPositionV_, samples),
                  .earliest = time,
                  .latest = offsetSampleTime(time, frames)};
    for (int passes = 1;; ++passes) {
        const auto count = static_cast<std::int64_t>(fileEvents_.size());
        const AUMIDIEventEx* last = nullptr;
        AUEventSampleTime lastTime = 0;
        // An index outside the list plays nothing.
        for (std::int64_t i = std::max<std::int64_t>(currentEventIndex_, 0); currentEventIndex_ >= 0 && i < count;
             ++i) {
            currentEventIndex_ = i;
            const AUMIDIEventEx& entry = *fileEvents_[static_cast<std::size_t>(i)];
            if (entry.event().eventSampleTime > window.end) {
                break;
            }
            if (renderEvents_.full()) {
                // This entry and what follows wait for the next cycle, which
                // plays on from here: the position stays at the entry.
                const std::int64_t held =
                    std::clamp<std::int64_t>(entry.event().eventSampleTime, window.base, window.end);
                lag_ = offsetSampleTime(lag_, window.end - held);
                sequencerPositionV_ = held;
                positionFraction_ = advance - static_cast<double>(samples);
                return;
            }
            const AUEventSampleTime at = playEntry(static_cast<std::size_t>(i), window);
            // The last entry ends the data whether it was sent or passed
            // over: a list that ends in a marker or on a muted channel ends too.
            if (i == count - 1) {
                last = &entry;
                lastTime = at;
                break;
            }
        }
        if (last == nullptr) {
            // The next cycle goes on where this one's window ends.
            sequencerPositionV_ = window.end;
            positionFraction_ = advance - static_cast<double>(samples);
            return;
        }
        const AUEventSampleTime length = last->event().eventSampleTime;
        const std::int64_t lag = lag_;
        endOfData(*last, true);
        // A looping list starts again where it ended, within this cycle: the
        // rest of the window belongs to the next pass, which lies the list's
        // length later. A delegate may have moved or stopped it meanwhile,
        // and a list of no length, or one that ends too often, begins the
        // next pass with the next cycle; the position stays as the end of
        // the data left it.
        if (stopped_ || !isLooping_ || sequencerPositionV_ != 0 || currentEventIndex_ != 0 || length <= 0 ||
            passes >= kLoopPassesPerCycle) {
            positionFraction_ = 0.0;
            return;
        }
        currentSampleTime_ = time;  // the restart took it back to 0; this cycle goes on
        lag_ = lag;                 // and so does the window, as far behind as it was
        // The notes the last pass left sounding end where it ended.
        releasePass(lastTime);
        window.base -= length;
        window.end -= length;
    }
}

AUEventSampleTime AUMIDISequencer::playEntry(std::size_t index, const Window& window) noexcept {
    const AUMIDIEventEx& entry = *fileEvents_[index];
    const double ahead = static_cast<double>(entry.event().eventSampleTime - window.base) - window.fraction;
    // With a part of a sample carried, a frame that the speed puts an event
    // on exactly may come out a rounding error short of it.
    const double after = ahead * window.perFileSample + (window.fraction > 0.0 ? kRoundingSlack : 0.0);
    AUEventSampleTime hostTime = offsetSampleTime(window.start, truncatedSampleTime(after).value_or(0));
    const std::uint8_t status = entry.event().data[0];
    bool send = true;
    if (status < STATUS_NOTEOFF || status == STATUS_SYSEX) {
        send = false;
    } else if (status == STATUS_META) {
        keepSpecialEvent(entry, hostTime);
        send = false;
    } else if (!isEnabled(status)) {
        send = false;
    } else if (hostTime < window.earliest && hostTime >= window.start) {
        hostTime = window.earliest;  // it fell into a cycle that could not play: it comes now
    } else if (hostTime > window.latest || hostTime < window.earliest) {
        const bool tooLate = hostTime > window.latest;
        log(SequencerLine{.kind = tooLate ? SequencerLine::Kind::eventTooLate : SequencerLine::Kind::eventTooEarly,
                          .timing = {sequencerPosition_, window.time, tooLate ? window.latest : window.earliest,
                                     hostTime, window.latest, window.speed}});
        if (tooLate) {
            hostTime = window.latest;
        } else if (isNote(entry)) {
            send = false;  // a note that is already past is not played
        } else {
            hostTime = platform::audiounit::AUEventSampleTimeImmediate;
        }
    }
    if (send) {
        renderEvents_.append(entry.event(), hostTime);
        // Only what was sent is held or ended: a later cycle releases it.
        holdNote(fileEvents_[index]);
    }
    return std::clamp(hostTime, window.earliest, window.latest);
}

void AUMIDISequencer::holdNote(const std::shared_ptr<AUMIDIEventEx>& entry) noexcept {
    const AUMIDIEvent& event = entry->event();
    if (isController(event, CONTROLLER_SUSTAIN) && event.data[2] == 0) {
        pedalLifted(event.data[0] & 0x0F);
        return;
    }
    EventList& held = runningNotes();
    if (held.size() < held.capacity() || !isNote(*entry)) {
        trackEventsInPlace(entry);  // within the room reserved: no allocation
        return;
    }
    // Full: the later copies of each key go, the earliest stays (the one a
    // note-off ends first); the key's release ends them all.
    std::bitset<16 * 128> seen;
    std::erase_if(held, [&seen](const std::shared_ptr<AUMIDIEventEx>& note) {
        const AUMIDIEvent& event = note->event();
        const std::size_t key = std::size_t{event.data[0] & 0x0Fu} * 128 + (event.data[1] & 0x7Fu);
        const bool again = seen.test(key);
        seen.set(key);
        return again;
    });
    // Still full, every key of every channel is held, this one's too: holding
    // it again adds nothing that its release would not end.
    if (held.size() < held.capacity()) {
        trackEventsInPlace(entry);
    }
}

void AUMIDISequencer::pedalLifted(std::uint8_t channel) noexcept {
    // Of the channel's notes, the keys struck more often than let go.
    std::array<std::uint16_t, 128> down{};
    const auto onChannel = [channel](const AUMIDIEvent& event) { return (event.data[0] & 0x0F) == channel; };
    const auto strikes = [](const AUMIDIEvent& event) {
        return (event.data[0] & 0xF0) == STATUS_NOTEON && event.data[2] != 0;
    };
    EventList& held = runningNotes();
    for (const auto& note : held) {
        const AUMIDIEvent& event = note->event();
        if (onChannel(event)) {
            std::uint16_t& keys = down[event.data[1] & 0x7F];
            if (strikes(event)) {
                ++keys;
            } else if (keys > 0) {
                --keys;
            }
        }
    }
    std::erase_if(held, [&](const std::shared_ptr<AUMIDIEventEx>& note) {
        const AUMIDIEvent& event = note->event();
        if (!onChannel(event)) {
            return false;
        }
        std::uint16_t& keys = down[event.data[1] & 0x7F];
        if (!strikes(event) || keys == 0) {
            return true;
        }
        --keys;
        return false;
    });
    sustainFlags()[channel] = false;
}

void AUMIDISequencer::endOfData(const AUMIDIEventEx& last, bool loadPending) noexcept {
    const auto delegate = delegate_.lock();
    if (!isLooping_) {
        stop();
        if (delegate) {
            delegate->onEndOfData();
        }
        return;
    }
    const AUEventSampleTime lastTime = last.event().eventSampleTime;  // before a load replaces the list
    const std::int64_t restarts = loopCount_;
    rewind();
    loopCount_ = restarts + 1;
    sequencerStartTime_ = offsetSampleTime(sequencerStartTime_, lastTime);
    if (delegate) {
        delegate->onLoopRestart(loopCount_);
    }
    if (loadPending && isLoadPending_) {
        loadMIDIFileInternal();
    }
}

void AUMIDISequencer::keepSpecialEvent(const AUMIDIEventEx& entry, AUEventSampleTime time) noexcept {
    AUMIDIEventEx& kept = *specialPool_[specialCount_ % kSpecialEventCapacity];
    AUMIDIEvent header = entry.event();
    if (header.length > AUMIDIEventEx::MAXBYTES) {
        header.length = 3;  // a long text keeps its first bytes only
        kept.InitializeWith(header);
    } else {
        kept.InitializeWith(entry.event());
    }
    kept.event().eventSampleTime = time;
    kept.event().next = nullptr;
    kept.meta = entry.meta;
    kept.beats = entry.beats;
    ++specialCount_;
}

bool AUMIDISequencer::isEnabled(std::uint8_t status) const noexcept {
    const std::uint8_t channel = status & 0x0F;
    const std::uint8_t kind = status & 0xF0;
    return std::find(channelFilter_.begin(), channelFilter_.end(), channel) != channelFilter_.end() &&
           std::find(statusFilter_.begin(), statusFilter_.end(), kind) == statusFilter_.end();
}

std::vector<AUMIDIEvent> AUMIDISequencer::processInternal(AUEventSampleTime time, std::int64_t frameCount) {
    std::vector<AUMIDIEvent> result;
    result.reserve(MAXEVENTS);
    std::unique_lock lock(state_, std::try_to_lock);
    if (!lock.owns_lock()) {
        return result;
    }
    const CycleScope cycle(inCycle_);
    currentFrames_ = frameCount;
    currentSampleTime_ = time;
    sequencerPosition_ = std::max<std::int64_t>(time - sequencerStartTime_, 0);
    if (fileEvents_.empty() || stopped_) {
        return result;
    }
    const std::int64_t end = offsetSampleTime(sequencerPosition_, frameCount);
    const auto count = static_cast<std::int64_t>(fileEvents_.size());
    for (std::int64_t i = std::max<std::int64_t>(currentEventIndex_, 0); currentEventIndex_ >= 0 && i < count; ++i) {
        currentEventIndex_ = i;
        const auto& entry = fileEvents_[static_cast<std::size_t>(i)];
        const AUEventSampleTime fileTime = entry->event().eventSampleTime;
        if (fileTime > end) {
            break;
        }
        const std::uint8_t channel = entry->event().data[0] & 0x0F;
        if (std::find(channelFilter_.begin(), channelFilter_.end(), channel) == channelFilter_.end()) {
            continue;
        }
        AUMIDIEvent event = entry->event();
        event.eventSampleTime = offsetSampleTime(sequencerStartTime_, fileTime);
        event.next = nullptr;
        if (i == count - 1) {
            endOfData(*entry, false);  // no pending load on this path
        }
        result.push_back(event);
        trackEventsInPlace(entry);
        if (i == count - 1) {
            break;
        }
    }
    return result;
}

}  // namespace zov
