#pragma once

#include "midi/events/au_midi_monitor.h"
#include "midi/playback/midi_recorder.h"
#include "platform/dispatch/mailbox.h"
#include "platform/dispatch/run_loop.h"
#include "platform/foundation/url.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace zov {

// Records the MIDI events an audio unit receives in its render cycles and
// saves them as a standard MIDI file. The recording is the monitor's input
// list (never emptied on its own: autoClear is off), each event stamped with
// its sample time counted from start(time). save() sorts the list by sample
// time and writes it through a new MIDIRecorder at 24000 samples a beat and
// 120 beats a minute, whatever the sample rate.
//
// record() runs on the render thread. It filters the event, stamps it and
// copies it into a ring of fixed-size records made at construction; it
// never allocates, locks, prints or waits. The records reach the list (with
// their "Recorded MIDI event" lines) when the ring is drained: at the start
// of every operation that reads or changes the list, and on every pass of
// the main run loop. Events that find the ring full, or are longer than
// AUMIDIEventEx::MAXBYTES bytes, or whose relative time does not fit 64
// bits, are dropped, counted and reported at the next drain.
//
// Made with AUMIDIMonitor::create<AUMIDIRecorder>(). Every operation but
// record() runs on any thread except the render thread. A save builds its
// song tree under the song-tree lock it shares with the sequencers.
class AUMIDIRecorder : public AUMIDIMonitor, private platform::dispatch::RunLoopSource {
public:
    // Records the ring holds between two drains.
    static constexpr std::size_t kRingCapacity = 2048;

    ~AUMIDIRecorder() override;

    // The recorder the last save() filled (one given tempo 120 before that).
    std::shared_ptr<MIDIRecorder> recorder() const;

    // Empties the list and ends the recording: start time and position 0.
    void reset() override;
    // Does nothing: a beat is 24000 samples at any rate.
    virtual void setSamplerate(float samplerate);
    // Discards the previous recording and records from sample time `time` on.
    virtual void start(std::int64_t time);
    // Ends the recording; the list stays for save().
    virtual void stop();
    // Does nothing.
    virtual void pause();

    // Render thread (or any one thread at a time). While recording, keeps a
    // copy of `event` stamped with its sample time minus the start time,
    // unless it is a note-on or note-off of note number 0.
    virtual void record(const AUMIDIEventEx& event) noexcept;

    // The relative sample time of the last recorded event.
    virtual std::int64_t getPosition() const;
    // The number of recorded events.
    virtual std::int64_t getCount();
    virtual std::int64_t getStartTime() const;
    virtual bool isRecording() const;
    // Events dropped by record() so far.
    std::uint64_t droppedCount() const;

    // Writes the recording to `url` as a standard MIDI file; notes whose
    // note-off was not recorded are left out. The list keeps its events, in
    // sample-time order.
    virtual void save(const platform::foundation::URL& url);

    // The monitor's reads of the list, each after a drain.
    std::int64_t getSize() const override;
    EventList getEvents() const override;
    std::shared_ptr<AUMIDIEventEx> popMonitoring() override;

private:
    friend class AUMIDIMonitor;  // create()

    // What the ring carries for one event: its record, message and meta type.
    struct Captured {
        std::uint64_t session = 0;  // see sessionChange_
        std::int64_t sampleTime = 0;  // relative to the start time
        AURenderEventType type = platform::audiounit::AURenderEventMIDI;
        std::uint16_t headerLength = 0;
        std::uint16_t count = 0;  // message bytes held
        std::uint8_t meta = 127;
        std::array<std::uint8_t, AUMIDIEventEx::MAXBYTES> bytes{};
    };

    AUMIDIRecorder();

    bool filterGhostNotes(const AUMIDIEventEx& event) const noexcept;
    // Moves what the ring holds into the list. Not on the render thread.
    // Const for the reads: they see the recording as far as it has come.
    void drain() const;
    // The same, with drainMutex_ held; gives the number of records taken.
    std::size_t drainLocked();
    // Host side: publishes a new start time and state to record(). With
    // `discard`, records made before are dropped when they are drained.
    void publish(std::int64_t startTime, bool started, bool discard);
    std::size_t perform() override;  // the main run loop's pass
    bool hasWork() const override;

    std::shared_ptr<MIDIRecorder> recorder_;

    // Read by record(): an even count while stable, odd while a control
    // thread changes the start time and the state; record() drops an event
    // that meets a change.
    std::atomic<std::uint64_t> sessionChange_{0};
    std::atomic<std::int64_t> startTime_{0};
    std::atomic<bool> isStarted_{false};
    std::atomic<std::int64_t> eventPosition_{0};

    platform::dispatch::RealtimeMailbox<Captured> ring_{kRingCapacity};
    std::atomic<std::uint64_t> tooLong_{0};
    std::atomic<std::uint64_t> outOfRange_{0};

    // Drains one at a time, so the list keeps the order of the ring; also
    // guards what follows and recorder_. Recursive, as the monitor's own
    // operations may read the list (and so drain) within a drain.
    mutable std::recursive_mutex drainMutex_;
    bool draining_ = false;
    std::uint64_t firstKept_ = 0;  // records of older sessions are dropped
    struct {
        std::uint64_t full = 0;
        std::uint64_t tooLong = 0;
        std::uint64_t outOfRange = 0;
    } reported_;  // drops reported so far
    // Their sum, for hasWork(), which takes no lock.
    std::atomic<std::uint64_t> reportedTotal_{0};
};

}  // namespace zov
