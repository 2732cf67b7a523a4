#pragma once

#include "midi/events/au_midi_event_ex.h"
#include "midi/model/record_buffers.h"
#include "midi/model/sequence_node.h"
#include "midi/sequence/decoded_event.h"
#include "midi/sequence/sequence_found_delegate.h"
#include "midi/sequence/track_edits.h"
#include "platform/foundation/url.h"
#include "platform/musicsequence/music_event_iterator.h"
#include "platform/musicsequence/music_sequence.h"
#include "platform/musicsequence/music_sequence_file.h"
#include "platform/musicsequence/music_track.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zov {

// The owner of one platform music sequence and of the node tree that mirrors
// it: it makes the music sequence with its tracks, manages tracks and their
// properties, loads and saves standard MIDI files, turns failed platform
// calls into German status texts, and imports the music sequence into the
// node tree, telling its delegate about every node.
//
// The music sequence and the node tree stay in step only through these
// operations: loading a file or setting a music sequence replaces the music
// sequence alone, and musicSequenceToSequenceNode() rebuilds the tree from it.
//
// Made with make<T>(), which finishes construction through create() so that
// a subclass's override runs, and which hands out a shared_ptr whose last
// release first empties every track of the held music sequence (clear(),
// again the most derived one) — also when others share that music
// sequence. Music sequences are never disposed of here: a handle handed out
// or taken in stays valid for its other holders.
//
// Every operation is overridable, and calls between them reach the most
// derived override. Failures are logged through safeprint() (the main
// queue) and the operation gives up; nothing throws. One thread at a time:
// nothing here locks.
class MIDISequence : public std::enable_shared_from_this<MIDISequence> {
protected:
    // Only make() can produce one, so every sequence is made by make().
    class Construct {
        friend class MIDISequence;
        Construct() = default;
    };

public:
    using MusicSequence = platform::musicsequence::MusicSequence;
    using MusicTrack = platform::musicsequence::MusicTrack;
    using MusicTrackLoopInfo = platform::musicsequence::MusicTrackLoopInfo;
    using MusicSequenceLoadFlags = platform::musicsequence::MusicSequenceLoadFlags;
    using OSStatus = platform::musicsequence::OSStatus;
    using URL = platform::foundation::URL;

    // Which MIDI channel an imported music track (index 0 to 15) played on:
    // the channel of its last channel-voice event, 0 when it had none.
    // Shared: the import appends it and then keeps updating it.
    struct ChannelAssignment {
        std::int64_t index = 0;
        std::uint8_t channel = 0;
    };
    using ChannelAssignments = std::vector<std::shared_ptr<ChannelAssignment>>;
    using AUMIDIEvents = std::vector<std::shared_ptr<AUMIDIEventEx>>;
    using Patches = std::array<std::uint8_t, 16>;

    // A sequence of class T (MIDISequence or a subclass whose constructor
    // takes a Construct first, then `args`), finished by initialise():
    // a music sequence of one track and a node tree to match.
    template <typename T = MIDISequence, typename... Args>
    static std::shared_ptr<T> make(Args&&... args);

    explicit MIDISequence(Construct) {}
    virtual ~MIDISequence() = default;
    MIDISequence(const MIDISequence&) = delete;
    MIDISequence& operator=(const MIDISequence&) = delete;

    // ---- Stored state ----

    // Nominal ticks per quarter note; nothing reads it.
    std::int16_t midiResolution() const { return midiResolution_; }

    // How many music tracks the sequence is meant to hold; the import warns
    // about each track beyond it (and imports it all the same).
    std::uint16_t maxTracks() const { return maxTracks_; }
    void setMaxTracks(std::uint16_t maxTracks) { maxTracks_ = maxTracks; }

    // Passed to the MIDI file load; channels to tracks by default.
    MusicSequenceLoadFlags loadFlag() const { return loadFlag_; }
    void setLoadFlag(MusicSequenceLoadFlags loadFlag) { loadFlag_ = loadFlag; }

    // Held strongly. An object that holds this sequence and is its delegate
    // too makes a cycle: it resets the delegate in its own teardown.
    const std::shared_ptr<SequenceFoundDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<SequenceFoundDelegate> delegate) { delegate_ = std::move(delegate); }

    // Null only when the platform refused to make one.
    const MusicSequence& musicSequence() const { return musicSequence_; }

    const std::shared_ptr<SequenceNode>& sequenceNode() const { return sequenceNode_; }
    void setSequenceNode(std::shared_ptr<SequenceNode> node) { sequenceNode_ = std::move(node); }

    // The song length in beats: grown by ensureSongLength(), 0.0 after
    // clear() and at the start of an import.
    double sequenceLength() const { return sequenceLength_; }
    void setSequenceLength(double length) { sequenceLength_ = length; }

    // Beats per minute.
    double currentTempo() const { return currentTempo_; }
    void setCurrentTempo(double tempo) { currentTempo_ = tempo; }

    const ChannelAssignments& channelAssignments() const { return channelAssignments_; }
    void setChannelAssignments(ChannelAssignments assignments) { channelAssignments_ = std::move(assignments); }

    // The program of the last program change imported, per MIDI channel.
    const Patches& patches() const { return patches_; }
    void setPatches(const Patches& patches) { patches_ = patches; }

    // ---- Creation ----

    // Replaces the music sequence by a new one of `numberOfTracks` tracks
    // (the old one is not disposed of) and the node tree by one with as many
    // track nodes. A refused sequence or track leaves the node tree as it
    // was; 0 tracks changes nothing (a node tree needs a track).
    virtual void create(std::uint16_t numberOfTracks = 1);

    // ---- Tracks and their properties ----

    // A new track after the others; null after a logged failure.
    virtual MusicTrack createTrack();
    virtual void deleteTrack(const MusicTrack& track);
    // 0 after a logged failure.
    virtual std::uint32_t getTrackIndex(const MusicTrack& track);

    // Empties every track (see clear(track)) and sets the song length to 0.0.
    virtual void clear();
    // Removes every event of a track whose length is above 0.0; the track
    // and its properties stay.
    virtual void clear(const MusicTrack& track);
    // True for a track without events, and for a null track.
    virtual bool isEmpty(const MusicTrack& track);

    // The property getters answer zero values after a logged failure.
    virtual double getTrackLength(const MusicTrack& track);
    virtual MusicTrackLoopInfo getTrackLoopInfo(const MusicTrack& track);
    virtual double getTrackOffsetTime(const MusicTrack& track);
    virtual bool getTrackMuteStaus(const MusicTrack& track);
    virtual bool getTrackSoloStatus(const MusicTrack& track);
    virtual bool getTrackAutomatedParameters(const MusicTrack& track);
    virtual std::int16_t getTrackTimeResolution(const MusicTrack& track);

    // A negative length is written as 0.0.
    virtual void setTrackLength(const MusicTrack& track, double value = 4.0);
    // Loops of `to` - `from` beats, or of 4.0 when that is negative.
    virtual void setLoopInfo(const MusicTrack& track, double from, double to, std::int32_t times = 0);
    virtual void setOfssetTime(const MusicTrack& track, double offset);
    virtual void setMuteStatus(const MusicTrack& track, bool value);
    virtual void setSoloStatus(const MusicTrack& track, bool value);
    // Do nothing: these properties are the platform's.
    virtual void setAutomatedParameters(std::span<const MusicTrack> tracks);
    virtual void setTimeResolution(std::span<const MusicTrack> tracks);

    // Takes the handle in without copying; the node tree stays until the
    // next import.
    virtual void setMusicSequence(MusicSequence sequence);
    virtual MusicSequence getMusicSequence();
    virtual std::shared_ptr<SequenceNode> getSequenceNode();
    virtual double getLength();
    // Ordinary tracks of the music sequence; -1 without one.
    virtual std::int64_t getNumberOfTracks();
    // The track at a 0-based index, or null after a logged failure (also
    // for an index out of range, negative ones included).
    virtual MusicTrack getTrack(std::int64_t trackIndex);

    // ---- Writing events ----
    //
    // Each kind has a builder, create<Kind>Event(), which makes the node,
    // files it under the track node of its channel (0 for the kinds without
    // one) and hands it to the kind's writer, create<Kind>Message(); the node
    // stays in the tree whatever the writer meets. A writer adds the node as
    // an event to the music track of the node's channel (system exclusive
    // always track 0), once the platform took it queues the kind's callback
    // on the main queue for the delegate set when it runs, and grows the
    // song length to the node's position (the meta writers leave the length
    // alone). A writer given no node does nothing. A channel-voice or system
    // node on a channel above 15 is not written (its status byte would be
    // another message's): the writer logs its failure line for
    // kAudio_ParamError.

    virtual void createNoteEvent(double position, std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                                 std::uint8_t releaseVelocity, float duration);
    virtual void createNoteMessage(const std::shared_ptr<MidiNoteEvent>& event);
    virtual void createPolyphonicPressureEvent(double position, std::uint8_t channel, std::uint8_t number,
                                               std::uint8_t value);
    virtual void createPolyphonicPressureMessage(const std::shared_ptr<MidiPolyPressureEvent>& event);
    virtual void createControllerEvent(double position, std::uint8_t channel, std::uint8_t number, std::uint8_t value);
    virtual void createControllerMessage(const std::shared_ptr<MidiControllerEvent>& event);
    virtual void createProgramChangeEvent(double position, std::uint8_t channel, std::uint8_t value);
    virtual void createProgramChangeMessage(const std::shared_ptr<MidiProgramChangeEvent>& event);
    // Channel pressure.
    virtual void createAfterTouchEvent(double position, std::uint8_t channel, std::uint8_t value);
    virtual void createAfterTouchMessage(const std::shared_ptr<MidiChannelPressureEvent>& event);
    // `msb` is the first data byte of the message, `lsb` the second.
    virtual void createPitchWheelEvent(double position, std::uint8_t channel, std::uint8_t msb, std::uint8_t lsb);
    virtual void createPitchWheelMessage(const std::shared_ptr<MidiPitchBendEvent>& event);
    // The payload is written as given, framing bytes and all, but never more
    // bytes than the node holds; an empty payload is not written.
    virtual void createSysExEvent(double position, std::uint16_t length, const std::vector<std::uint8_t>& data);
    virtual void createSysExMessage(const std::shared_ptr<SystemExclusiveEvent>& event);

    virtual void createSystemTimeCodeEvent(double position, std::uint8_t value);
    virtual void createSystemTimeCodeMessage(const std::shared_ptr<SystemTimeCodeEvent>& event);
    // `msb` is the first data byte of the message, `lsb` the second.
    virtual void createSystemSongPositionPointerEvent(double position, std::uint8_t msb, std::uint8_t lsb);
    virtual void createSystemSongPositionPointerMessage(const std::shared_ptr<SystemSongPositionPointerEvent>& event);
    virtual void createSystemSongSelectEvent(double position, std::uint8_t value);
    virtual void createSystemSongSelectMessage(const std::shared_ptr<SystemSongSelectEvent>& event);
    virtual void createSystemTuneRequestEvent(double position);
    virtual void createSystemTuneRequestMessage(const std::shared_ptr<SystemTuneRequestEvent>& event);
    virtual void createSystemTimingClockEvent(double position);
    virtual void createSystemTimingClockMessage(const std::shared_ptr<SystemClockEvent>& event);
    virtual void createSystemStartEvent(double position);
    virtual void createSystemStartMessage(const std::shared_ptr<SystemStartEvent>& event);
    virtual void createSystemContinueEvent(double position);
    virtual void createSystemContinueMessage(const std::shared_ptr<SystemContinueEvent>& event);
    virtual void createSystemStopEvent(double position);
    virtual void createSystemStopMessage(const std::shared_ptr<SystemStopEvent>& event);
    virtual void createSystemActiveSensingEvent(double position);
    virtual void createSystemActiveSensingMessage(const std::shared_ptr<SystemActiveSensingEvent>& event);
    virtual void createSystemResetEvent(double position);
    virtual void createSystemResetMessage(const std::shared_ptr<SystemResetEvent>& event);

    // A meta event of any type in music track 0, builder and writer in one.
    // `data` is the audio-unit form of a meta event: three header bytes
    // (0xFD, the type, 0), then the payload; `length` counts them all. The
    // node keeps `data` and `length` whole; the track event carries the
    // bytes from the fourth up to `length` (as far as `data` reaches).
    // A length of 3 or less does nothing at all.
    virtual void createMetaEvent(double position, std::int64_t length, const std::vector<std::uint8_t>& data,
                                 std::uint8_t type);
    // The meta writers write the node's type and at most the first 1024
    // bytes of its data, cut wherever the 1024th byte falls.
    virtual void createMetaSequenceNumberEvent(double position, std::uint16_t value);
    virtual void createMetaSequenceNumberMessage(const std::shared_ptr<MetaSequenceNumberEvent>& event);
    virtual void createMetaTextEvent(double position, std::string_view text);
    virtual void createMetaTextMessage(const std::shared_ptr<MetaTextEvent>& event);
    virtual void createMetaCopyrightEvent(double position, std::string_view text);
    virtual void createMetaCopyrightMessage(const std::shared_ptr<MetaCopyrightEvent>& event);
    virtual void createMetaTrackNameEvent(double position, std::string_view text);
    virtual void createMetaTrackNameMessage(const std::shared_ptr<MetaTrackNameEvent>& event);
    virtual void createMetaInstrumentNameEvent(double position, std::string_view text);
    virtual void createMetaInstrumentNameMessage(const std::shared_ptr<MetaInstrumentNameEvent>& event);
    virtual void createMetaLyricsEvent(double position, std::string_view text);
    virtual void createMetaLyricsMessage(const std::shared_ptr<MetaLyricsEvent>& event);
    virtual void createMetaMarkerEvent(double position, std::string_view text);
    virtual void createMetaMarkerMessage(const std::shared_ptr<MetaMarkerEvent>& event);
    virtual void createMetaCuePointEvent(double position, std::string_view text);
    virtual void createMetaCuePointMessage(const std::shared_ptr<MetaCuePointEvent>& event);
    virtual void createMetaProgramNameEvent(double position, std::string_view text);
    virtual void createMetaProgramNameMessage(const std::shared_ptr<MetaProgramNameEvent>& event);
    virtual void createMetaDeviceNameEvent(double position, std::string_view text);
    virtual void createMetaDeviceNameMessage(const std::shared_ptr<MetaDeviceNameEvent>& event);
    virtual void createMetaChannelPrefixEvent(double position, std::uint8_t prefix);
    virtual void createMetaChannelPrefixMessage(const std::shared_ptr<MetaChannelPrefixEvent>& event);
    virtual void createMetaMidiPortEvent(double position, std::uint8_t port);
    virtual void createMetaMidiPortMessage(const std::shared_ptr<MetaMidiPortEvent>& event);
    virtual void createMetaEndOfTrackEvent(double position);
    virtual void createMetaEndOfTrackMessage(const std::shared_ptr<MetaEndOfTrackEvent>& event);
    // The three bytes of microseconds per quarter note, as given.
    virtual void createMetaSetTempoEvent(double position, std::uint8_t value1, std::uint8_t value2,
                                         std::uint8_t value3);
    virtual void createMetaSetTempoMessage(const std::shared_ptr<MetaSetTempoEvent>& event);
    virtual void createMetaSMTPOffsetEvent(double position, std::uint8_t hours, std::uint8_t minutes,
                                           std::uint8_t seconds, std::uint8_t frames, std::uint8_t fract);
    virtual void createMetaSMTPOffsetMessage(const std::shared_ptr<MetaSMTPOffsetEvent>& event);
    // `denumerator` is the power of two, as a MIDI file holds it.
    virtual void createMetaTimeSignatureEvent(double position, std::uint8_t numerator, std::uint8_t denumerator,
                                              std::uint8_t _8th, std::uint8_t _32nd);
    virtual void createMetaTimeSignatureMessage(const std::shared_ptr<MetaTimeSignatureEvent>& event);
    virtual void createMetaKeySignatureEvent(double position, std::uint8_t sf, std::uint8_t mi);
    virtual void createMetaKeySignatureMessage(const std::shared_ptr<MetaKeySignatureEvent>& event);
    // The node's length is the number of bytes of `data`; `length` is not used.
    virtual void createMetaSequencerSpecificEvent(double position, std::uint32_t length,
                                                  const std::vector<std::uint8_t>& data);
    virtual void createMetaSequencerSpecificMessage(const std::shared_ptr<MetaSequencerSpecificEvent>& event);

    // Neither makes an event: each grows the song length to `position` when
    // the sequence has a track 0.
    virtual void createUserEvent(double position);
    virtual void createExtraEvent(double position);

    // ---- Tempo map ----
    //
    // The extended tempo events of the music sequence's tempo track, in
    // beats per minute. The walks of a track (removeTempoEvents(),
    // getTempoEvents()) set currentTempo() back to 120.0.

    // Raises the song length to `length` when it is shorter (never to NaN).
    virtual void ensureSongLength(double length);
    // The one tempo of the song: replaces every tempo event of the tempo
    // track by one at beat 0.
    virtual void setTempo(double tempo);
    virtual double getTempo();
    // Deletes the extended tempo events of `track`; other events stay.
    virtual void removeTempoEvents(const MusicTrack& track);
    // The extended tempo events of `track`, in its order, as set-tempo meta
    // events for an audio unit (render-event type 9): 0xFD, 0x51, the whole
    // tempo, then a MIDI file's FF 51 03 and the three bytes of microseconds
    // per quarter note. Sample times count 120 beats per minute, whatever the
    // tempo. Allocates: not for the render thread.
    virtual AUMIDIEvents getTempoEvents(const MusicTrack& track, double samplerate);
    // Adds a tempo change at beat `at`; the other tempo events stay.
    virtual void setTempo(double tempo, double at);
    // Null after a logged failure, and without a music sequence.
    virtual MusicTrack getTempoTrack();

    // ---- The node tree written into the music sequence ----
    //
    // Each event node goes through the writer of its kind, into the music
    // track of its own channel. Every operation logs and returns without a
    // music sequence.

    // Empties every track, rewrites the tempo track from the tree's tempo
    // nodes and writes each track node into the music track of its channel,
    // emptied once. A node the last import read from a track still in the
    // music sequence goes back into that track, whatever its channel: the
    // tempo track's meta events (taken out first, as the import put them
    // into the tree), a track's own events where a file gave each channel a
    // track of its own. So a sequence read and written whole comes back as
    // it was. A track node without a music track of its channel is passed
    // over, with a line when it holds nodes that have nowhere else to go.
    virtual void sequenceNodeToMusicSequence();
    // Empties `musicTrack` (not while the whole tree is written, which
    // emptied it already), then writes the track node's own events and the
    // events of its patterns.
    virtual void trackNodeToMusicTrack(const std::shared_ptr<TrackNode>& trackNode, const MusicTrack& musicTrack);
    // Moves the node by `offset` beats (the node itself keeps the move) and
    // writes it; `track` only has to be there.
    virtual void eventsToMusicTrack(const std::shared_ptr<EventNode>& event, const MusicTrack& track,
                                    double offset = 0.0);
    // Empties every track (the tempo track keeps its events) and writes the
    // track node into the music track of its channel.
    virtual void trackNodeToMusicSequence(const std::shared_ptr<TrackNode>& trackNode);
    // Empties `musicTrack`, then writes the pattern's events.
    virtual void patternNodeToMusicTrack(const std::shared_ptr<PatternNode>& patternNode, const MusicTrack& musicTrack);
    // Empties every track, then writes the pattern's events.
    virtual void patternNodeToMusicSequence(const std::shared_ptr<PatternNode>& patternNode);

    // ---- The node tree as render events ----
    //
    // The events of the ordinary track nodes (not of their patterns), in
    // order of sample time; equal times keep the order of tracks and nodes,
    // except that a note ending where the next note of its key begins ends
    // no later than that note-on, and before it. Sample times count 120
    // beats per minute: samplerate / 2.0 samples per beat. A node whose time
    // or status byte cannot be formed is left out with a line. Both
    // allocate: the lists are made ahead, not on the render thread.

    // Which notes are of one key to the unit that gets the list: those of
    // one channel and key, or those of one key on any channel, for a list
    // whose channel messages are all put on one channel afterwards.
    enum class NoteKeys { perChannel, acrossChannels };

    // The tempo events first (getTempoEvents()), then a note-on and a
    // note-off per note and one event per other node; each event's id is
    // its place in the list.
    AUMIDIEvents nodesToAUMIDIEvent(double samplerate, std::uint8_t cable = 0, NoteKeys keys = NoteKeys::perChannel);
    // The same walk as plain records of at most three bytes: no tempo
    // events, cable 0, meta events as 0xFD and their type, system-exclusive
    // and user events as a bare 0xF0.
    std::vector<AUMIDIEvent> nodesToAUMIDIEventRecords(double samplerate);
    // Does nothing.
    void nodesToPhraseEvents();

    // ---- What the import found ----

    // The channel of the channel assignment at position `channel` (a track
    // index below 16 after an import, not a MIDI channel); 0 beyond them.
    virtual std::uint8_t getChannelAssignment(std::uint8_t channel);
    // 0 for channels above 15.
    virtual std::uint8_t getPatchForChannel(std::uint8_t channel);

    // ---- Import ----

    // Rebuilds the node tree from the music sequence: empties it, then walks
    // the tempo track and every track in index order. An import that cannot
    // get the memory it needs gives up with its status report and leaves the
    // sequence as a file that cannot be loaded does: 16 empty tracks, read
    // (the delegate keeps what it was told).
    virtual void musicSequenceToSequenceNode();
    // Turns every event of a track into a node of the tree and reports it to
    // the delegate. `index` is the track's index, -1 for the tempo track.
    virtual void iterateEvents(const MusicTrack& track, std::int64_t index);
    // Append min(length field, 1024) payload bytes of the record to the
    // node's data; the node's length stays.
    virtual void fillMetaData(const MIDIMetaEventEx& source, MetaEvent& dest);
    virtual void fillSysExData(const MIDIRawDataEx& source, SystemExclusiveEvent& dest);
    virtual void fillUserData(const MusicEventUserDataEx& source, UserEvent& dest);

    // ---- Files and status texts ----

    // Prints the platform's description of the music sequence.
    virtual void diagnostics();
    // Three lines: "Fehler: " and the status, the platform's description of
    // it, and what it means.
    virtual void checkStatus(OSStatus status);
    // Writes the music sequence as a standard MIDI file, replacing the file.
    virtual void saveToFile(const URL& url);
    // Replaces the music sequence by the file's (the node tree stays until
    // the next import); a file that cannot be loaded, or not with the memory
    // there is, leaves a fresh sequence of 16 empty tracks.
    virtual void loadFromFile(const URL& url);

    // The sink of the import's diagnostic texts: it discards them.
    void diagnose(std::string_view text) const;

protected:
    // Called once by make(): create(1).
    virtual void initialise();
    // loadFromFile() with the load flags given.
    void loadFile(const URL& url, MusicSequenceLoadFlags flags);

    // One event of a walked track (its time, type and record as the
    // iterator gives them) made into its node; filing it is the walk's part.
    DecodedEvent decodeEvent(platform::musicsequence::MusicTimeStamp time,
                             platform::musicsequence::MusicEventType type, std::span<const std::uint8_t> record);
    // Reads the properties of a walked track for their failure lines alone:
    // the values themselves are not needed.
    void readTrackProperties(const MusicTrack& track);

    // The music sequence handle itself, for subclasses that replace it
    // without the warning of setMusicSequence().
    MusicSequence musicSequence_;

    // While it lives, the whole node tree is being written: a node the last
    // import read from a track still in the music sequence is written back
    // into that track, and trackNodeToMusicTrack() does not empty its track
    // again. Made, it takes out of the tempo track the events that belong to
    // the tree (those the import took into it, or the last such write wrote
    // back from it), which the tree writes back; the tempo track's other
    // events, a time signature set beside the tree, stay. The nodes read
    // back are written as it goes, in the order they were read, so that
    // events of one time stand in their tracks as they stood.
    class TreeWriting {
    public:
        explicit TreeWriting(MIDISequence& sequence);
        ~TreeWriting();
        TreeWriting(const TreeWriting&) = delete;
        TreeWriting& operator=(const TreeWriting&) = delete;

    private:
        MIDISequence& sequence_;
    };

private:
    struct Walk;

    // musicSequenceToSequenceNode() as long as memory holds out.
    void importMusicSequence();
    // Lets go of what an import read: the nodes, where they were read from,
    // the channels found and the song's length.
    void forgetImport();

    // The import's branch for one event; iterateEvents() is its frame.
    void importEvent(Walk& walk, platform::musicsequence::MusicEventType type, std::span<const std::uint8_t> record);
    // The records of variable length, made into their nodes.
    DecodedEvent decodeUser(std::span<const std::uint8_t> record);
    DecodedEvent decodeSysEx(std::span<const std::uint8_t> record);
    DecodedEvent decodeMeta(std::span<const std::uint8_t> record);
    // An iterator on `track`, with `hasEvent` telling whether it stands on
    // an event; null after the line of a refused iterator. A refused
    // question is logged and leaves `hasEvent` empty.
    platform::musicsequence::MusicEventIterator openIterator(const MusicTrack& track, std::optional<bool>& hasEvent);
    // Asks whether an event follows (into `more`) and steps on; false, after
    // the warning and the status report, when either fails.
    bool stepToNextEvent(const platform::musicsequence::MusicEventIterator& iterator, std::uint8_t& more);
    // The track node the import files under for a track index; null without
    // a node tree.
    std::shared_ptr<TrackNode> nodeTrack(std::int64_t index) const;

    // While the tree is written whole, the track `node` was read from, when
    // it is still one of the music sequence's; otherwise null.
    MusicTrack trackReadFrom(const EventNode& node) const;
    // Writes the nodes of `trackNode` (its patterns' too) that go back into
    // the track they were read from; false when some have no such track.
    bool writeNodesReadBack(const TrackNode& trackNode);
    // Writes the nodes held back for the tracks they were read from, in the
    // order they were read.
    void writeHeldBack();
    // A tempo node into the tempo track; false after the line of a refusal.
    bool writeTempo(const MusicTrack& tempoTrack, const TempoEvent& tempo);

    // The texts of a writer's failures.
    struct WriterTexts;
    // Files a builder's node under the track node of its channel.
    void fileBuiltNode(const std::shared_ptr<EventNode>& node) const;
    // The common steps of the writers: the music track at `trackIndex`;
    // `write(track)` adds the event and gives the platform's status, or
    // nothing when it wrote nothing and said why; then the callback and
    // (for `growsSong`) the song length, or the failure lines.
    template <typename Node, typename Write>
    void writeEvent(const std::shared_ptr<Node>& node, std::int64_t trackIndex, const WriterTexts& texts,
                    FoundCallback<Node> callback, Write write);
    // A channel-voice or system message: status getStausByte(), then
    // `data1` and `data2`.
    template <typename Node>
    void writeChannelMessage(const std::shared_ptr<Node>& node, std::uint8_t data1, std::uint8_t data2,
                             const WriterTexts& texts, FoundCallback<Node> callback);
    // A meta node: its type and at most 1024 bytes of its data.
    template <typename Node>
    void writeMetaMessage(const std::shared_ptr<Node>& node, std::string_view failure, FoundCallback<Node> callback);
    // Queues `callback` with `node` on the main queue when a delegate is set.
    template <typename Node>
    void notifyLater(FoundCallback<Node> callback, const std::shared_ptr<Node>& node);

    // The two paths of eventsToMusicTrack(): meta nodes by their type,
    // channel and system nodes by their status.
    void writeMetaNode(const std::shared_ptr<EventNode>& event);
    void writeChannelNode(const std::shared_ptr<EventNode>& event);

    // Walks the events of a tempo track, calling `tempoStep(iterator, time,
    // bpm)` on each extended tempo event and logging the others.
    template <typename TempoStep>
    void walkTempoEvents(const MusicTrack& track, TempoStep tempoStep);

    // A property read: its zero value, with `failure` logged after the
    // status when the platform refuses.
    template <typename Value>
    Value readProperty(const MusicTrack& track, std::uint32_t property, std::string_view failure);
    // A property write; `failure(status)` gives the line to log when the
    // platform refuses.
    template <typename Value, typename Failure>
    void writeProperty(const MusicTrack& track, std::uint32_t property, const Value& value, Failure failure);

    // Empties every track; the last step before the sequence goes.
    void willDestroy() { clear(); }

    std::int16_t midiResolution_ = 480;
    std::uint16_t maxTracks_ = 16;
    MusicSequenceLoadFlags loadFlag_ = platform::musicsequence::kMusicSequenceLoadSMF_ChannelsToTracks;
    std::shared_ptr<SequenceFoundDelegate> delegate_;
    std::shared_ptr<SequenceNode> sequenceNode_;
    double sequenceLength_ = 0.0;
    double currentTempo_ = 120.0;
    ChannelAssignments channelAssignments_;
    Patches patches_{};

    // The track the last import read each node from, by the node, and the
    // node's place in the order of reading.
    struct ReadFrom {
        std::weak_ptr<EventNode> node;
        std::weak_ptr<platform::musicsequence::OpaqueMusicTrack> track;
        std::size_t order = 0;
    };
    std::unordered_map<const EventNode*, ReadFrom> readFrom_;
    // The nodes held back for the tracks they were read from while the
    // whole tree is written.
    std::vector<std::shared_ptr<EventNode>> heldBack_;
    // The tempo track's events, tempo events aside, that belong to the node
    // tree: read into it by the last import, or written back from it by the
    // last write of the whole tree (sorted); and that tempo track.
    std::vector<track_edits::TrackEvent> treeEventsInTempoTrack_;
    std::weak_ptr<platform::musicsequence::OpaqueMusicTrack> treeEventsTempoTrack_;
    // The music sequence's tracks, tempo track included, while the whole
    // tree is written; empty otherwise.
    std::unordered_set<const platform::musicsequence::OpaqueMusicTrack*> writingTreeInto_;
};

template <typename T, typename... Args>
std::shared_ptr<T> MIDISequence::make(Args&&... args) {
    std::shared_ptr<T> sequence(new T(Construct{}, std::forward<Args>(args)...), [](T* doomed) {
        static_cast<MIDISequence*>(doomed)->willDestroy();
        delete doomed;
    });
    static_cast<MIDISequence&>(*sequence).initialise();
    return sequence;
}

}  // namespace zov
