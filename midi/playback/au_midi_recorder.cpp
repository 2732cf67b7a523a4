/*
 * Carries MIDI events from the render thread into the monitor's list and writes that list to a
 * file. start(), stop() and reset() publish a start time and a state under a session count;
 * record() reads them without a lock, tags its copy with the count and posts it to the ring.
 * drainLocked() later moves the copies into the list, skipping those whose session is older than
 * firstKept_. The control, reading and saving paths meet at drainMutex_, which record() never
 * takes.
 */
#include "midi/playback/au_midi_recorder.h"

#include "common/log.h"
#include "midi/events/midi_constants.h"
#include "midi/playback/song_tree_lock.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace zov {

namespace {

// A record as the platform prints one.
std::string describe(const AUMIDIEvent& event) {
    char next[32] = "nil";
    if (event.next != nullptr) {
        std::snprintf(next, sizeof next, "%p", static_cast<const void*>(event.next));
    }
    return std::string("AUMIDIEvent(next: ") + next + ", eventSampleTime: " + std::to_string(event.eventSampleTime) +
           ", eventType: " + std::to_string(event.eventType) + ", reserved: " + std::to_string(event.reserved) +
           ", length: " + std::to_string(event.length) + ", cable: " + std::to_string(event.cable) + ", data: (" +
           std::to_string(event.data[0]) + ", " + std::to_string(event.data[1]) + ", " +
           std::to_string(event.data[2]) + "))";
}

// A recorder at tempo 120; the caller holds the song-tree lock.
std::shared_ptr<MIDIRecorder> makeRecorder() {
    auto recorder = MIDISequence::make<MIDIRecorder>();
    recorder->setTempoValue(120.0);
    return recorder;
}

}  // namespace

AUMIDIRecorder::AUMIDIRecorder() : recorder_([] {
    // The lambda keeps the song-tree lock just for building the recorder; it is released before
    // the constructor's body runs.
    const auto trees = lockSongTrees();
    return makeRecorder();
}()) {
    setAutoClear(false);
    platform::dispatch::RunLoop::main().addSource(this);
}

// Leaves the run loop before the ring and the mutex that perform() uses are destroyed.
AUMIDIRecorder::~AUMIDIRecorder() { platform::dispatch::RunLoop::main().removeSource(this); }

std::shared_ptr<MIDIRecorder> AUMIDIRecorder::recorder() const {
    std::lock_guard lock(drainMutex_);
    return recorder_;
}

void AUMIDIRecorder::publish(std::int64_t startTime, bool started, bool discard) {
    // A sequence lock: record() reads the pair between two equal even counts.
    // The pair is stored with release and read with acquire instead of
    // standing fences, which ThreadSanitizer cannot follow: a record() that
    // sees a new value also sees the odd count stored before it.
    const std::uint64_t before = sessionChange_.load(std::memory_order_relaxed);
    sessionChange_.store(before + 1, std::memory_order_relaxed);
    startTime_.store(startTime, std::memory_order_release);
    isStarted_.store(started, std::memory_order_release);
    sessionChange_.store(before + 2, std::memory_order_release);
    // From a count of 0, start() moves it to 2 and sets firstKept_ to 2, so records tagged 2 are
    // kept. stop() moves the count to 4 but leaves firstKept_, so what is still in the ring
    // reaches the list. The next start() sets both to 6, and leftovers tagged 2 are dropped.
    if (discard) {
        firstKept_ = before + 2;
    }
}

void AUMIDIRecorder::reset() {
    std::lock_guard lock(drainMutex_);
    // Published before the drain, so that records still in the ring already count as old and are
    // discarded instead of being added to the list.
    publish(0, false, true);
    drainLocked();
    AUMIDIMonitor::reset();
    eventPosition_.store(0, std::memory_order_relaxed);
}

void AUMIDIRecorder::setSamplerate(float /*samplerate*/) {}

void AUMIDIRecorder::start(std::int64_t time) {
    std::lock_guard lock(drainMutex_);
    drainLocked();
    // An event may be posted between the drain and this line. It carries the old session count, so
    // a later drain drops it even though the list is cleared only once, below.
    publish(time, true, true);
    clearMonitoring();
}

void AUMIDIRecorder::stop() {
    std::lock_guard lock(drainMutex_);
    // No discard here: the drain below must still move the last events of the recording into the
    // list.
    publish(0, false, false);
    eventPosition_.store(0, std::memory_order_relaxed);
    drainLocked();
}

void AUMIDIRecorder::pause() {}

bool AUMIDIRecorder::filterGhostNotes(const AUMIDIEventEx& event) const noexcept {
    const AUMIDIEvent& header = event.event();
    // The mask removes the channel, so 0x93 is compared as 0x90 and the filter works alike on all
    // sixteen channels.
    const std::uint8_t kind = header.data[0] & 0xF0;
    return (kind == STATUS_NOTEON || kind == STATUS_NOTEOFF) && header.data[1] == 0;
}

void AUMIDIRecorder::record(const AUMIDIEventEx& event) noexcept {
    const std::uint64_t session = sessionChange_.load(std::memory_order_acquire);
    // Acquire loads keep the second read of the count after the pair.
    const bool started = isStarted_.load(std::memory_order_acquire);
    const std::int64_t startTime = startTime_.load(std::memory_order_acquire);
    // An odd count means publish() is between its two steps; a changed count means it ran during
    // the loads. Either way the start time and the state may not belong together.
    if ((session & 1) != 0 || sessionChange_.load(std::memory_order_relaxed) != session) {
        return;  // the recording starts or stops just now
    }
    if (!started || filterGhostNotes(event)) {
        return;
    }
    const AUMIDIEvent& header = event.event();
    Captured captured;
    // An event at sample 72000 with a start time of 24000 is stored as 48000, which is beat 2 at
    // 24000 samples a beat. A difference that overflows is only counted here, since printing has
    // to wait for a drain.
    if (__builtin_sub_overflow(header.eventSampleTime, startTime, &captured.sampleTime)) {
        outOfRange_.fetch_add(1, std::memory_order_relaxed);
        platform::dispatch::RunLoop::main().signal();  // to be said
        return;
    }
    if (event.length() > captured.bytes.size()) {
        tooLong_.fetch_add(1, std::memory_order_relaxed);
        platform::dispatch::RunLoop::main().signal();
        return;
    }
    eventPosition_.store(captured.sampleTime, std::memory_order_relaxed);
    // The count read at the top, not a fresh one: it names the session whose start time was
    // subtracted above.
    captured.session = session;
    captured.type = header.eventType;
    captured.headerLength = header.length;
    captured.count = static_cast<std::uint16_t>(event.length());
    captured.meta = event.meta;
    std::copy_n(event.data(), captured.count, captured.bytes.begin());
    ring_.post(captured);
    platform::dispatch::RunLoop::main().signal();
}

std::int64_t AUMIDIRecorder::getPosition() const { return eventPosition_.load(std::memory_order_relaxed); }

std::int64_t AUMIDIRecorder::getCount() { return getSize(); }

std::int64_t AUMIDIRecorder::getSize() const {
    drain();
    // Calls the monitor's version by its qualified name; a plain call would come back to this
    // override.
    return AUMIDIMonitor::getSize();
}

AUMIDIMonitor::EventList AUMIDIRecorder::getEvents() const {
    drain();
    return AUMIDIMonitor::getEvents();
}

std::shared_ptr<AUMIDIEventEx> AUMIDIRecorder::popMonitoring() {
    drain();
    return AUMIDIMonitor::popMonitoring();
}

std::int64_t AUMIDIRecorder::getStartTime() const { return startTime_.load(std::memory_order_relaxed); }

bool AUMIDIRecorder::isRecording() const { return isStarted_.load(std::memory_order_relaxed); }

std::uint64_t AUMIDIRecorder::droppedCount() const {
    return ring_.dropped() + tooLong_.load(std::memory_order_relaxed) + outOfRange_.load(std::memory_order_relaxed);
}

void AUMIDIRecorder::drain() const {
    std::lock_guard lock(drainMutex_);
    // Every recorder is made non-const by create(), so the cast is sound.
    const_cast<AUMIDIRecorder*>(this)->drainLocked();
}

std::size_t AUMIDIRecorder::perform() {
    // Only tries the lock, so the main run loop does not wait behind a save or a read; the thread
    // that holds it may be draining anyway.
    std::unique_lock lock(drainMutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        return 0;  // another thread drains just now
    }
    return drainLocked();
}

bool AUMIDIRecorder::hasWork() const {
    // A dropped event leaves nothing in the ring, so the totals are compared as well; otherwise
    // its report would wait for the next recorded event.
    return !ring_.empty() || droppedCount() != reportedTotal_.load(std::memory_order_relaxed);
}

std::size_t AUMIDIRecorder::drainLocked() {
    // The mutex is recursive and lets the same thread in again, so this flag is what keeps a
    // nested read from draining the ring inside its own callback.
    if (draining_) {
        return 0;  // a read of the list within the drain itself
    }
    draining_ = true;
    const std::size_t drained = ring_.drain([this](const Captured& captured) {
        if (captured.session < firstKept_) {
            return;  // recorded before the list was emptied
        }
        AUMIDIEventEx copy(captured.type, std::vector<std::uint8_t>(captured.bytes.begin(), captured.bytes.begin() + captured.count),
                           captured.headerLength, captured.sampleTime);
        copy.meta = captured.meta;
        debugprint("AUMIDIRecorder::record() : Recorded MIDI event: " + describe(copy.event()));
        addMonitoring(copy);
    });
    // The counters only grow, so each report gives the difference: with 5 dropped and 3 already
    // reported it prints 2 and remembers 5.
    const auto report = [](std::uint64_t now, std::uint64_t& reported, const std::string& why) {
        if (now > reported) {
            debugprint("AUMIDIRecorder::record() : ERROR: " + std::to_string(now - reported) +
                       " MIDI events were not recorded: " + why);
            reported = now;
        }
    };
    report(ring_.dropped(), reported_.full, "the recording buffer was full.");
    report(tooLong_.load(std::memory_order_relaxed), reported_.tooLong,
           "they were longer than " + std::to_string(AUMIDIEventEx::MAXBYTES) + " bytes.");
    report(outOfRange_.load(std::memory_order_relaxed), reported_.outOfRange,
           "their sample time lies too far from the start time.");
    // Summed from what was reported, not from the live counters, so a drop that arrives during the
    // reports still makes hasWork() true.
    reportedTotal_.store(reported_.full + reported_.tooLong + reported_.outOfRange, std::memory_order_relaxed);
    draining_ = false;
    return drained;
}

void AUMIDIRecorder::save(const platform::foundation::URL& url) {
    // The list is sorted and fetched under drainMutex_, which is released before the song-tree
    // lock is taken. The two are not held together here, so building and writing the file does not
    // hold up readers of the list.
    EventList events;
    {
        std::lock_guard lock(drainMutex_);
        drainLocked();
        AUMIDIMonitor::sort();  // on the monitor's queue, so no change to the list meets the sort
        events = AUMIDIMonitor::getEvents();
    }
    // With nothing recorded, no file is written and recorder_ keeps its earlier value.
    if (events.empty()) {
        debugprint("AUMIDIRecorder::save() : ERROR: The recorder list is empty.");
        return;
    }
    std::shared_ptr<MIDIRecorder> recorder;
    {
        const auto trees = lockSongTrees();
        recorder = makeRecorder();
        recorder->start();
        recorder->addAUMIDIEvents(events);
        recorder->stop();
        recorder->saveToFile(url);
    }
    // Taken again only to swap the pointer, so recorder() returns either the previous recorder or
    // the completely filled one.
    std::lock_guard lock(drainMutex_);
    recorder_ = std::move(recorder);
}

}  // namespace zov
