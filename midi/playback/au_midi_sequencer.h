#pragma once

#include "midi/events/au_midi_monitor.h"
#include "midi/phrases/midi_phrase_arranger.h"
#include "midi/phrases/midi_sequence16.h"
#include "midi/playback/au_midi_sequencer_delegate.h"
#include "midi/playback/relaxed_atomic.h"
#include "midi/playback/render_event_pool.h"
#include "midi/playback/sequencer_line.h"
#include "platform/foundation/url.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace zov {

// Plays a standard MIDI file sample-accurately from inside an audio unit's
// render cycle. A load turns the whole file into one event list whose times
// are file samples at a nominal 120 beats per minute (samplerate / 2.0 per
// beat, whatever the file's tempo map); each call of process() hands out the
// events that fall into that cycle at the current speed, as a linked list of
// render events, after the releases of held notes and the messages queued
// with sendEvent().
//
// Threads. process() and processInternal() run on the render thread; every
// other operation on any other thread. All state sits behind one re-entrant
// lock, the operations inherited from the monitor included (the cycle keeps
// the running notes): control operations take it, the render cycle only
// tries it, and a cycle that cannot have it plays nothing; the next cycle
// that has it plays its frames as well, what fell into them at its start,
// so playing does not fall behind (up to a second of missed frames: a
// longer hold stalls the song, which goes on a second after it stood). The
// transport's state, positions, speeds and durations are read without the
// lock, so a view that polls them never holds a cycle back. Loads read and
// build their list, and
// saves write their file, outside the lock, taking it only to stop before and
// to swap in after; they build and write under the song-tree lock instead,
// which they share with the recorders and every other sequencer (song trees
// draw on process-wide counters). The render cycle never allocates, waits or prints: its
// list comes from a pool of records allocated here, its lines go through a
// real-time mailbox to the main queue, a file accepted for a load at the next
// loop restart is read and prepared when it is accepted, and replaced lists
// and sequences are released by the next control operation once no held
// note refers to them. Delegate calls made from the cycle run on the render
// thread with the lock held.
//
// A cycle's list holds kRenderEventCapacity records. What does not fit waits
// for the next cycles and comes first there, in its own order: the
// releases of held notes before the queued messages, and those before the
// file's events, which keep their spacing (so notes keep their lengths) and
// play late by what they waited until a pause in the file lets playing
// catch up. A held note is released whatever fitted when: no note is left
// sounding by a full list, a seek, a stop or a loop's restart. Releases also
// lift the sustain pedals the list put down, and a key still down when its
// pedal goes up stays held, so notes under a pedal end too.
//
// Made with AUMIDIMonitor::create<AUMIDISequencer>() on the main thread,
// which also delivers its lines; destroyed there too.
class AUMIDISequencer : public AUMIDIMonitor {
public:
    using EventList = AUMIDIMonitor::EventList;
    using URL = platform::foundation::URL;

    // Records of the list one cycle can return; more wait for the next cycles.
    static constexpr std::size_t kRenderEventCapacity = 4 * MAXEVENTS;
    // Messages queued for sending between two cycles.
    static constexpr std::size_t kRealtimeEventCapacity = 1024;
    // Newest meta events the cycles have passed over that are kept.
    static constexpr std::size_t kSpecialEventCapacity = 4 * MAXEVENTS;
    // Notes that can be held at once: every key of every channel. Only a
    // list that holds a key more than once (notes of one key that overlap,
    // or kept under a pedal) fills up before that; its later copies of a key
    // then make room, since the key's release ends them all. A list that
    // holds every key needs no more.
    static constexpr std::size_t kRunningNoteCapacity = 16 * 128;

    ~AUMIDISequencer() override;

    // ---- State ----

    // Stopped, no file, empty lists, every channel enabled. Keeps the sample
    // rate, the rate factor, the status filter, the meta events passed over,
    // the sequence, the arranger and the delegate.
    void reset() override;

    // Not owned: the owner keeps the delegate alive.
    std::weak_ptr<AUMIDISequencerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<AUMIDISequencerDelegate> delegate);

    // True (the default): channels play as stored. False: every load puts
    // the channel messages of its list on currentChannel().
    bool isMultiChannel() const;
    void setIsMultiChannel(bool on);
    // At the end of the list, start again from the beginning, there and
    // then, within the cycle: a pass lasts the time of the list's last event
    // whatever the cycle size, and the notes still held end where it ends.
    bool isLooping() const;
    void setIsLooping(bool on);
    // 0 to 15; used by loads while isMultiChannel() is false.
    std::uint8_t currentChannel() const;
    void setCurrentChannel(std::uint8_t channel);

    std::shared_ptr<MIDISequence16> sequence() const;
    std::shared_ptr<MIDIPhraseArranger> arranger() const;

    // Copies of the newest meta events (status 0xFD) the render cycle passed
    // over, oldest first, each at the host time it fell on.
    EventList specialEvents() const;
    void clearSpecialEvents();

    double samplerate() const;
    // Hz, above 0; the event list keeps the times it was built with, the new
    // rate applies to the next load and to the conversions into seconds.
    void setSamplerate(double samplerate);

    // The file last accepted by loadMIDIFile(); none means no file.
    std::optional<URL> currentFile() const;
    void setCurrentFile(std::optional<URL> file);

    std::int64_t loopCount() const;
    bool seeking() const;

    // Enabled channels, in the order they were enabled.
    std::vector<std::uint8_t> channelFilter() const;
    // Message kinds (status & 0xF0) that are not played.
    std::vector<std::uint8_t> statusFilter() const;
    void setStatusFilter(std::vector<std::uint8_t> kinds);

    // Index of the next event to play. An index outside the list plays
    // nothing until a seek, rewind or load.
    void setCurrentEventIndex(std::int64_t index);
    std::int64_t getCurrentEventIndex() const;

    // ---- The event list ----

    // The list's own event objects.
    EventList getEventList() const;
    // The event at the current index; none outside the list.
    std::shared_ptr<AUMIDIEventEx> getCurrentEvent() const;
    // True when no file is set, whatever the list holds.
    bool isEmpty() const;

    // ---- Loading and saving ----

    // Stops, then loads the file now (`force`) or at the next loop restart.
    // A pending file is read and its list built here, at the sample rate of
    // now; the cycle only swaps it in. A file that cannot be read, or not
    // with the memory there is, loads as 16 empty tracks with its lines.
    void loadMIDIFile(const URL& url, bool force);
    // Adopts `musicSequence` (not copied, never disposed of) and builds the
    // list from it; neither stops nor rewinds. One whose list cannot get its
    // memory loads as 16 empty tracks with its lines, the handle let go.
    void loadSequence(platform::musicsequence::MusicSequence musicSequence);
    // The tempo events of the loaded data at the current sample rate.
    EventList getTempoEvents();
    // The program last read for `channel`; 0 for 16 and above.
    std::uint8_t getPatchForChannel(std::uint8_t channel);
    // Asks the arranger for its tracks 0 and 1 (which changes nothing).
    void loadArranger();
    // Writes the loaded sequence (not the list) as a standard MIDI file.
    void saveMIDIFile(const URL& url);
    // Does nothing.
    void saveMIDIFile2(const URL& url);
    // Prints the event list, one line per event.
    void dumpout();

    // ---- The render cycle (render thread) ----

    // The render events of the cycle of `frameCount` frames starting at host
    // sample time `time`: releases of held notes, the queued messages, then
    // the file events due. The list belongs to the sequencer and stays valid
    // until the next call; null when there is nothing.
    AURenderEvent* process(AUEventSampleTime time, std::int64_t frameCount) noexcept;
    // The file events due in the cycle as an array, at real time without
    // speed, releases or queued messages. Allocates the array.
    std::vector<AUMIDIEvent> processInternal(AUEventSampleTime time, std::int64_t frameCount);
    // Forgets the list of the last cycle; any thread. While a cycle or a
    // control operation holds the state it leaves that to the next cycle,
    // which begins by forgetting the last list anyway.
    void deallocateRealtimeEventListHead() noexcept;

    // ---- Messages for the next cycle ----

    // Queues status + channel, data1, data2. Channels above 15 are refused
    // with a line.
    void sendEvent(std::uint8_t channel, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    // Queues a message of 1 to 3 bytes as system-exclusive data; others are
    // refused with a line.
    void sendEvent(const std::vector<std::uint8_t>& data);

    void allNotesOff(std::uint8_t channel);
    void allNotesOff();
    void allSoundsOff(std::uint8_t channel);
    void allSoundsOff();
    void resetProgram(std::uint8_t channel);
    void resetPrograms();
    // Reset all controllers, then sustain off.
    void resetControllers(std::uint8_t channel);
    void resetControllers();

    // Moves every channel message of the list to `channel` (0 to 15). A held
    // note keeps the channel it started on, and is released there.
    void setChannel(std::uint8_t channel);

    // ---- Positions ----
    //
    // These, the speeds, isPlaying(), loopCount(), seeking(), samplerate()
    // and getCurrentEventIndex() take no lock: each value is as a cycle or a
    // control operation last left it.

    // The position in the list's time base. A cycle advances it by its
    // frames times the speed; what a cycle's whole samples leave over is
    // carried into the next, so it advances by the speed times the host's
    // frames whatever their number a cycle.
    std::int64_t getCurrentPositionInSamples() const;
    std::int64_t getDurationInSamples() const;
    double getCurrentPositionInBeats() const;
    double getDurationInBeats() const;
    double getPositionInSeconds() const;
    double getDurationInSeconds() const;
    // Render time since playback began, pauses included until continued.
    double getCurrentTimeInSeconds() const;
    // 0.0 to 1.0 of the list's duration.
    double getProgress() const;

    // The speed is getTempoFactor() × getRate(); each is kept within 0.1 to
    // 10.0, and values that are not finite are ignored.
    void setTempoFactor(double value);
    double getTempoFactor() const;
    void setRate(double value);
    double getRate() const;

    // ---- Transport ----

    // Stops, then plays from the beginning at host time `time`.
    void start(AUEventSampleTime time);
    // Ends all notes, resets every channel, rewinds and stops.
    void stop();
    // Ends all notes and stops where it is.
    void pause();
    void _continue();
    bool isPlaying() const;

    // To `value` (0.0 to 1.0) of the duration; not a number is ignored.
    void seekToPosition(double value);
    void seekToEvent(std::int64_t index);

    // ---- Channels ----

    void solo(std::uint8_t channel);
    void mute(std::uint8_t channel);
    void unmute(std::uint8_t channel);
    void unmuteAll();
    void muteAll();
    // Does nothing.
    void transpose(std::int64_t semitones);

protected:
    AUMIDISequencer();

    // The monitor's operations in the order of the state lock, run in place:
    // the lock alone keeps them apart from the render cycle and the control
    // operations, so the monitor's queue would only add a wait.
    void sync(const std::function<void()>& block) const override;

private:
    friend class AUMIDIMonitor;  // create()

    // A list and the sequence it was built from.
    struct LoadedData {
        std::shared_ptr<MIDISequence16> sequence;
        EventList events;
    };

    // What a load outside the lock builds with: the state when it began.
    struct Preparation {
        std::uint64_t generation = 0;  // see loadGeneration_
        double samplerate = 0.0;
        std::uint8_t cable = 0;
        // False: the list's channel messages go on one channel, so notes of
        // one key on any channel are ordered as the notes of one key.
        bool isMultiChannel = true;
    };

    // The lock of a control operation. Leaving the outermost one releases
    // the retired lists, outside the lock.
    class ControlLock;

    void log(const SequencerLine& line);
    void log(SequencerLine::Kind kind) { log(SequencerLine{.kind = kind}); }

    void generateAndQueue(const AUMIDIEvent& event);
    AUMIDIEvent generateRealtimeEvent(std::uint8_t channel, std::uint8_t status, std::uint8_t data1,
                                      std::uint8_t data2) const;
    AUMIDIEvent generateRealtimeEvent(const std::vector<std::uint8_t>& data) const;
    void addRealtimeEvent(const AUMIDIEvent& event);
    void rewind();

    Preparation startPreparation();
    // Reads and builds without the lock.
    static LoadedData prepare(const URL& url, const Preparation& preparation);
    static LoadedData build(std::shared_ptr<MIDISequence16> sequence, const Preparation& preparation);
    // What a load that cannot get its memory ends with, as one of a file
    // that cannot be read: the sequence's lines for the status (`text` after
    // it), a fresh sequence of 16 empty tracks, and its empty list.
    static LoadedData failedLoad(const Preparation& preparation, std::string_view text);
    void loadMIDIFileInternal();
    void install(LoadedData data);
    void retire(LoadedData data);
    void notifyLoaded();

    // Gives the held notes that are objects of the list copies of their own,
    // before the list's objects are rewritten.
    void detachHeldNotes();

    void forgetLastResult() noexcept;
    // Releases the held notes at `time`, as many as the list has room for;
    // the others stay held and are released first by the next cycle.
    void releasePass(AUEventSampleTime time) noexcept;
    // Sends the queued messages the list has room for, at `time`; the others
    // wait for the next cycle.
    void immediatePass(AUEventSampleTime time) noexcept;
    // Where a cycle's file events lie: the file samples it covers, and the
    // host times they map onto.
    struct Window;
    // Moves a position held back by a full list on towards the song's time,
    // as far as the next event lets it.
    void catchUp() noexcept;
    // The file events of a cycle of `frames` frames at host `time`, after
    // `madeUp` frames of cycles before it that could not take the lock.
    void filePass(AUEventSampleTime time, std::int64_t frames, std::int64_t madeUp, double speed) noexcept;
    // Sends entry `index` of the list (or passes over it) at its host time in
    // `window`; the host time it fell on, within the cycle. The list must
    // have room for a record.
    AUEventSampleTime playEntry(std::size_t index, const Window& window) noexcept;
    // Keeps a sent note (or note-off) among the held notes, making room for
    // it in their list when it is full; and a sent sustain pedal.
    void holdNote(const std::shared_ptr<AUMIDIEventEx>& entry) noexcept;
    // The pedal of `channel` went up: the notes it kept whose keys were let
    // go have ended, those whose keys are still down stay held (a seek must
    // end them). The monitor's own bookkeeping forgets them all.
    void pedalLifted(std::uint8_t channel) noexcept;
    // Stops, or restarts a looping list (then swapping in a pending file when
    // `loadPending`).
    void endOfData(const AUMIDIEventEx& last, bool loadPending) noexcept;
    // Takes the durations of the list, for the readers without the lock.
    void listChanged() noexcept;
    // Puts the file position at `position`, carrying nothing there: neither
    // a part of a sample nor the frames of cycles missed before.
    void placeFileAt(std::int64_t position) noexcept;
    void keepSpecialEvent(const AUMIDIEventEx& entry, AUEventSampleTime time) noexcept;
    bool isEnabled(std::uint8_t status) const noexcept;

    mutable std::recursive_mutex state_;
    bool inCycle_ = false;   // the render thread runs process() and holds the lock
    int controlDepth_ = 0;   // control locks held, by the thread holding the lock

    std::weak_ptr<AUMIDISequencerDelegate> delegate_;
    bool isMultiChannel_ = true;
    bool isLooping_ = false;
    std::shared_ptr<MIDISequence16> sequence_;
    std::shared_ptr<MIDIPhraseArranger> arranger_;
    // Written under the lock; these and the other RelaxedAtomic fields are
    // read without it by the getters that a view polls.
    RelaxedAtomic<double> samplerate_{48000.0};
    std::optional<URL> currentFile_;
    std::uint8_t currentChannel_ = 0;
    RelaxedAtomic<std::int64_t> loopCount_{0};
    RelaxedAtomic<double> tempoFactor_{1.0};
    RelaxedAtomic<double> tempoRate_{1.0};
    RelaxedAtomic<bool> stopped_{true};
    RelaxedAtomic<bool> seeking_{false};
    std::vector<std::uint8_t> channelFilter_;
    std::vector<std::uint8_t> statusFilter_;
    RelaxedAtomic<std::int64_t> currentEventIndex_{0};
    EventList fileEvents_;
    // The sample time and beats of the list's last event.
    RelaxedAtomic<std::int64_t> durationInSamples_{0};
    RelaxedAtomic<double> durationInBeats_{0.0};
    std::vector<AUMIDIEvent> realtimeEvents_;
    RelaxedAtomic<AUEventSampleTime> sequencerStartTime_{0};
    std::int64_t sequencerPosition_ = 0;
    RelaxedAtomic<std::int64_t> sequencerPositionV_{0};
    // The part of a file sample the cycles have advanced beyond
    // sequencerPositionV_ and lag_, 0 up to 1.
    double positionFraction_ = 0.0;
    // File samples that playing is behind the song's time: the file's events
    // that a full list held back went on from where they were held. A pause
    // between events catches it up.
    std::int64_t lag_ = 0;
    // Frames of the cycles since the last one that played which could not
    // take the lock; the render thread adds them, the next cycle that plays
    // takes them.
    std::atomic<std::int64_t> missedFrames_{0};
    bool isLoadPending_ = false;
    RelaxedAtomic<AUEventSampleTime> currentSampleTime_{0};
    std::int64_t currentFrames_ = 512;
    AUEventSampleTime pausedSampletime_ = 0;
    std::uint8_t cable_ = 1;
    AUEventSampleTime suspendTime_ = 0;

    RenderEventPool renderEvents_{kRenderEventCapacity};
    AURenderEvent* lastResult_ = nullptr;

    // The meta events passed over: a ring of events made here and refilled
    // in place by the cycle; specialCount_ counts every one kept.
    EventList specialPool_;
    std::uint64_t specialCount_ = 0;

    // The list of a load accepted for the next loop restart.
    LoadedData pending_;
    // Counts the loads and resets: a load that finds another one begun
    // since it left the lock gives way to it.
    std::uint64_t loadGeneration_ = 0;
    // Room to look up held notes, made at construction.
    std::vector<const AUMIDIEventEx*> heldScratch_;
    // Lists and sequences taken out of use, released off the render thread.
    std::vector<LoadedData> retired_;

    std::unique_ptr<SequencerMailbox> lines_;
};

}  // namespace zov
