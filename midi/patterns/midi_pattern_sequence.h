#pragma once

#include "midi/patterns/pattern_sequence_delegate.h"
#include "midi/patterns/tempo_track_claims.h"
#include "midi/sequence/iterated_event.h"
#include "midi/sequence/midi_sequence.h"

#include <cstdint>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zov {

// A MIDI sequence whose song is a list of sections, each with one pattern per
// MIDI channel. Writing gives every pattern that holds events a music track
// of its own, tagged at beat 0 with a channel-prefix and a sequence-number
// meta event (its channel and its section); reading a MIDI file back, those
// two tags choose the pattern that receives the events which follow them.
// A pattern's tempo, SMPTE-offset and time-signature events go to the tempo
// track instead, each behind a pair of those tags of its own, since a MIDI
// file's reader files them there whatever track they stood in (see
// tempo_track_claims.h). User events read back go to the node tree's track
// nodes, and tempo events of the tempo track that no tags claim to its
// tempo track node: the song's tempo map stays in the tempo track.
//
// Made with MIDISequence::make<MIDIPatternSequence>(): a song of one section
// whose first pattern holds the name "New Pattern", written at once.
//
// Its own lines are printed at once on the calling thread (the lines of the
// MIDISequence operations it calls still go through the main queue). One
// thread at a time; nothing here locks.
class MIDIPatternSequence : public MIDISequence {
public:
    // One section of the song: a pattern per MIDI channel, the pattern's
    // place being its channel. Shared: callers may hold a section or its
    // patterns beyond the song's own hold, and letting a section go clears
    // none of its patterns.
    class Section {
    public:
        using Patterns = std::vector<std::shared_ptr<PatternNode>>;
        static constexpr int channelCount = 16;

        // Sixteen patterns; the first named "New Pattern".
        Section() { create(); }
        virtual ~Section() = default;
        Section(const Section&) = delete;
        Section& operator=(const Section&) = delete;

        const Patterns& patterns() const { return patterns_; }
        void setPatterns(Patterns patterns) { patterns_ = std::move(patterns); }

        // Appends sixteen new patterns and puts a track name "New Pattern" at
        // beat 0 into the first of them.
        virtual void create();
        // Empties every pattern; the patterns stay.
        virtual void clear();

    private:
        Patterns patterns_;
    };
    using Sections = std::vector<std::shared_ptr<Section>>;

    explicit MIDIPatternSequence(Construct construct) : MIDISequence(construct) {}

    // ---- Stored state ----

    // Held strongly; told of every section appended or removed.
    const std::shared_ptr<PatternSequenceDelegate>& pattern_delegate() const { return pattern_delegate_; }
    void setPattern_delegate(std::shared_ptr<PatternSequenceDelegate> delegate) {
        pattern_delegate_ = std::move(delegate);
    }
    const Sections& sections() const { return sections_; }
    void setSections(Sections sections) { sections_ = std::move(sections); }

    // What a read is filling: the section and channel its tags chose last,
    // and the pattern its latest pattern-bound node went into.
    std::uint16_t currentPatternIndex() const { return currentPatternIndex_; }
    void setCurrentPatternIndex(std::uint16_t index) { currentPatternIndex_ = index; }
    std::uint8_t currentChannelIndex() const { return currentChannelIndex_; }
    void setCurrentChannelIndex(std::uint8_t index) { currentChannelIndex_ = index; }
    const std::shared_ptr<PatternNode>& currentPattern() const { return currentPattern_; }
    void setCurrentPattern(std::shared_ptr<PatternNode> pattern) { currentPattern_ = std::move(pattern); }

    // ---- Reading and writing the song ----

    // Replaces the song by what the music sequence holds: clearAllSections(),
    // then musicSequenceToSequenceNode(). Sections made while it reads hold
    // only what the file gives them; the fresh first section keeps its name
    // only when the file gives its first pattern nothing.
    virtual void musicTrackToPatterns();
    // updateSequence().
    virtual void patternsToMusicSequence();

    // ---- Sections ----

    // Appends a section and reports the new count.
    virtual void createSection();
    // Clears the section (see clearSection()), removes it and reports its
    // index.
    virtual void deleteSection(std::uint16_t at);
    // Disposes of the music tracks of the section's patterns and empties
    // them all; the section stays.
    virtual void clearSection(std::uint16_t at);
    // Deletes every section, then appends one fresh section.
    virtual void clearAllSections();
    // These take their arguments and do nothing.
    virtual void moveSection(std::uint16_t from, std::uint16_t to);
    virtual void muteSection(std::uint16_t at);
    virtual void soloSection(std::uint16_t at);

    // ---- Patterns ----

    // The pattern of a section and channel, or null after a line for a
    // channel above 15. A section index past the end grows the song to hold
    // it (reported section by section), up to the 65535 sections a 16-bit
    // count can report; an index beyond gets a line and null.
    virtual std::shared_ptr<PatternNode> getPattern(std::uint16_t sectionIndex, std::uint8_t channelIndex);
    // Puts `patternNode` into the slot, untouched; the pattern it replaces
    // loses its music track and, if it had one, its events. Never grows the
    // song.
    virtual void setPattern(const std::shared_ptr<PatternNode>& patternNode, std::uint16_t sectionIndex,
                            std::uint8_t channelIndex);
    // Disposes of the slot's music track and empties the pattern; a pattern
    // without a track keeps its events.
    virtual void clearPattern(std::uint16_t sectionIndex, std::uint8_t channelIndex);
    // These take their arguments and do nothing.
    virtual void copyPattern(const std::shared_ptr<PatternNode>& patternNode, std::uint16_t sectionIndex,
                             std::uint8_t channelIndex);
    virtual void movePattern(std::uint16_t sectionIndexFrom, std::uint8_t channelIndexFrom,
                             std::uint16_t sectionIndexTo, std::uint8_t channelIndexTo);
    virtual void soloPattern(std::uint16_t sectionIndexFrom, std::uint8_t channelIndexFrom,
                             std::uint16_t sectionIndexTo, std::uint8_t channelIndexTo);
    virtual void mutePattern(std::uint16_t sectionIndexFrom, std::uint8_t channelIndexFrom,
                             std::uint16_t sectionIndexTo, std::uint8_t channelIndexTo);
    virtual void muteTrack(std::uint8_t at);
    virtual void soloTrack(std::uint8_t at);

    // ---- Writing patterns into music tracks ----
    //
    // A pattern is written into a new music track of its own (the one it
    // had goes), its tag pair first: a channel-prefix event of its channel
    // and a sequence-number event of its section at beat 0, replacing any
    // pair an earlier write or read left in it. The pattern's `channel`
    // becomes its channel and its `offset` 4.0 beats per section before it.
    // Its tempo, SMPTE-offset and time-signature events go to the tempo
    // track, each behind tags of its own. Writing a section or a channel's
    // patterns first removes the claims an earlier write made for that
    // section or channel; updateSequence(), which every save runs, renews
    // them all. A pattern cleared or replaced on its own leaves its claims
    // there until then.

    // Disposes of the music tracks that no pattern owns, empties the others
    // and the tempo track's meta events, and writes every section.
    virtual void updateSequence();
    // Writes every pattern of the section that holds events; of a section
    // that holds nothing, its first pattern's tags.
    virtual void updateSection(std::uint16_t sectionIndex);
    // Writes the pattern of `channelIndex` in every section, empty or not.
    virtual void updateTrack(std::uint8_t channelIndex);
    // Does nothing.
    virtual void updatePattern(std::uint16_t id);

    // ---- MIDISequence, replaced ----

    // Does nothing: the song reaches the music tracks through the patterns.
    void sequenceNodeToMusicSequence() override;
    // Writes the pattern's events, its tags included, into `musicTrack`
    // without emptying it first. While the song writes a pattern of its own,
    // the pattern's tempo, SMPTE-offset and time-signature events go to the
    // tempo track behind their tags; a tempo event as the set-tempo event a
    // file holds.
    void patternNodeToMusicTrack(const std::shared_ptr<PatternNode>& patternNode,
                                 const MusicTrack& musicTrack) override;
    // While a pattern is written, the track it is written into, whatever
    // the index; otherwise the music sequence's track at that index.
    MusicTrack getTrack(std::int64_t trackIndex) override;
    // Writes the song, then saves the music sequence. A song that needs more
    // tracks than a read takes back (maxTracks(), 10000) is neither written
    // nor saved, after a line.
    void saveToFile(const URL& url) override;
    // Loads the file, then musicTrackToPatterns(), also after a failed load.
    void loadFromFile(const URL& url) override;
    // Reads the tempo track, then every track up to maxTracks(), into the
    // song and the node tree; the node tree is emptied first. A read makes no
    // more sections than the tracks it reads, and one: a section number beyond is
    // refused with a line, and what follows it left out, so that what a
    // file costs follows what it holds.
    void musicSequenceToSequenceNode() override;
    // Reads one music track: user events into the track node of `index`,
    // everything else into the pattern its tags chose. Of the tempo track
    // (index -1), tags only choose the pattern, and a tempo event goes to
    // the tempo track node unless tags right before it at its time claim it:
    // then it is turned back into the set-tempo meta event the song wrote
    // there, and read as one. Tells the delegate of every node.
    void iterateEvents(const MusicTrack& track, std::int64_t index) override;

protected:
    // The sequence without its first track, maxTracks 10000, loadFlag 0,
    // and one section, written.
    void initialise() override;

private:
    // The song's section at `sectionIndex` and its pattern of `channelIndex`,
    // or null after the line of an index past the end.
    std::shared_ptr<PatternNode> slot(std::uint16_t sectionIndex, std::uint8_t channelIndex);
    // Disposes of the pattern's music track, if it has one in the music
    // sequence held (one of a sequence since replaced went with it), and
    // forgets it. True when it had one.
    bool unlink(PatternNode& pattern);
    // The music tracks a write of the song makes: one for each pattern that
    // holds more than tags, one for a section that holds nothing.
    std::size_t tracksToWrite() const;
    // Tags the pattern with its channel and section and writes it into a
    // new music track of its own.
    void writePattern(const std::shared_ptr<PatternNode>& pattern, std::uint8_t channel, std::uint16_t section);
    // Writes a pattern's event into the tempo track behind its claim.
    void writeClaimed(const std::shared_ptr<EventNode>& event, tempo_track_claims::Owner owner);
    // Removes from the tempo track the claims of the owners `whose` picks,
    // unless a whole write is under way.
    void removeClaims(const std::function<bool(const tempo_track_claims::Owner&)>& whose);

    // The walk's branches.
    void readEvent(platform::musicsequence::MusicTimeStamp time, platform::musicsequence::MusicEventType type,
                   std::span<const std::uint8_t> record, std::int64_t index);
    // The track node for a note or user event of the track at `index`, or
    // null after a line when there is none.
    std::shared_ptr<TrackNode> readTrackNode(std::int64_t index);
    // The pattern of the current section and channel, kept as
    // currentPattern(); null when there is none.
    std::shared_ptr<PatternNode> readPattern();
    // A channel-prefix or sequence-number node read selects its channel or
    // section; a section past what the read may make is refused, after a
    // line, and what follows goes nowhere until a section is taken.
    enum class TagRead { none, taken, refused };
    TagRead selectBy(const EventNode& node);
    // A track may end after its last event. Each pattern a read fills keeps
    // the end of the tracks that filled it, and a write gives its track that
    // end at least; a pattern emptied by the song, or found empty by a
    // write, forgets it.
    void keepTrackEnd(const MusicTrack& track);
    double keptEnd(const PatternNode& pattern) const;
    void forgetEnd(const PatternNode& pattern);
    // In the walk of the tempo track: turns a tempo event that tags claim
    // back into the set-tempo meta event the song wrote, in the track and
    // in `event`.
    platform::musicsequence::OSStatus unclaimTempo(const platform::musicsequence::MusicEventIterator& iterator,
                                                   IteratedEvent& event);

    std::shared_ptr<PatternSequenceDelegate> pattern_delegate_;
    Sections sections_;
    std::uint16_t currentPatternIndex_ = 0;
    std::uint8_t currentChannelIndex_ = 0;
    std::shared_ptr<PatternNode> currentPattern_;
    // The track a pattern is being written into; null between writes.
    MusicTrack writingTrack_;
    // The place of the pattern the song is writing; none between writes.
    std::optional<tempo_track_claims::Owner> writingOwner_;
    // True while updateSequence() writes every section.
    bool writingWhole_ = false;
    // Section indexes and the count reported to the delegate are 16-bit.
    static constexpr std::size_t kMaxSections = 65535;
    // The sections a read may make; outside one, all there may be.
    std::size_t readableSections_ = kMaxSections;
    // The last section number read was refused.
    bool sectionRefused_ = false;
    // Follows the tempo track through its walk.
    tempo_track_claims::ClaimWatch claimWatch_;
    // True while a file is read: sections made then start empty.
    bool reading_ = false;
    // The patterns the walk of one track has put events into (one may come
    // more than once, when tags switch back to it).
    std::vector<std::shared_ptr<PatternNode>> filledByTrack_;
    // The end in beats a read gave each pattern; held weakly, so that a new
    // pattern where one went counts as a new one.
    struct KeptEnd {
        std::weak_ptr<PatternNode> pattern;
        double beats = 0.0;
    };
    std::map<const PatternNode*, KeptEnd> keptEnds_;
};

}  // namespace zov
