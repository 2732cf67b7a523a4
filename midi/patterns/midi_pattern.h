#pragma once

#include "midi/sequence/midi_sequence.h"

#include <cstdint>
#include <memory>

namespace zov {

// A MIDI sequence of one music track that holds one pattern: a pattern node
// (or a track node with its patterns, or the node tree's first track node)
// is written into the track, the pattern's length, loop, mute, solo and
// offset becoming the track's properties; the track is saved and loaded as a
// MIDI file, and ranges of beats in it are cleared, cut, moved, copied and
// merged between patterns.
//
// Made with MIDISequence::make<MIDIPattern>(). It makes no node tree of its
// own: one comes from a caller or from a load. Every request for a track by
// index answers the one track, so the event writers write into it whatever
// the event's channel. Its own lines are printed at once on the calling
// thread. One thread at a time; nothing here locks.
class MIDIPattern : public MIDISequence {
public:
    // The number of tracks a pattern has.
    static constexpr std::uint16_t trackCount = 1;

    explicit MIDIPattern(Construct construct) : MIDISequence(construct) {}

    // The pattern's track, in musicSequence(); null when none could be made.
    const MusicTrack& musicTrack() const { return musicTrack_; }
    void setMusicTrack(MusicTrack track) { musicTrack_ = std::move(track); }

    // A new music sequence of one track, whatever the count; the node tree
    // stays as it is.
    void create(std::uint16_t numberOfTracks = 1) override;
    // The track's length property in beats; 0.0 after a printed failure.
    double getLength() override;
    // musicTrack(), for every index.
    MusicTrack getTrack(std::int64_t trackIndex) override;

    // ---- Writing into the track ----
    //
    // Each writes into musicTrack() (a track argument only stands in the
    // signature), emptying it first. A pattern gives the track its events,
    // the length beats × bars, and, where the pattern sets them, a loop of
    // beats × bars + 1.0 beats, mute, solo and (when not negative) the
    // offset; what a pattern does not set stays as an earlier one left it.

    // clear(), then the node tree's first track node; without a node tree
    // nothing is written, after a line. What the last load read from the
    // tempo track (a time signature, say) goes back into the tempo track.
    void sequenceNodeToMusicSequence() override;
    // The track node's own events, then every pattern's events and
    // properties, one pattern after the other.
    void trackNodeToMusicTrack(const std::shared_ptr<TrackNode>& trackNode, const MusicTrack& musicTrack) override;
    void trackNodeToMusicSequence(const std::shared_ptr<TrackNode>& trackNode) override;
    void patternNodeToMusicTrack(const std::shared_ptr<PatternNode>& patternNode,
                                 const MusicTrack& musicTrack) override;
    // clear(), then the pattern.
    void patternNodeToMusicSequence(const std::shared_ptr<PatternNode>& patternNode) override;

    // Writes the node tree into the track (if there is one), then saves the
    // music sequence.
    void saveToFile(const URL& url) override;
    // Loads the file with a track for each channel (and one for the rest),
    // whatever loadFlag() says, takes the first as the pattern's track (a
    // new one when there is none), merges the others into it (each event at
    // its time; they go) and rebuilds the node tree from the sequence.
    // Saved again, the file holds the tempo track and that one track.
    void loadFromFile(const URL& url) override;

    // Does nothing: a pattern's events keep their own channels.
    void setChannel(std::uint8_t channel);

    // ---- Ranges of beats ----
    //
    // Ranges are held against the length of the pattern whose events are
    // taken, targets against the length of the pattern that receives them;
    // every adjustment is printed. The positions are taken by value.

    // Brings `from` and `to` into 0.0 ... getLength() and into order; false,
    // after a line, when they are then equal.
    bool check(double& from, double& to);
    // Brings `to` into 0.0 ... getLength(); always true.
    bool check(double& to);

    void clearRange(double from, double to);
    // Removes the range; later events move earlier by its length.
    void cut(double from, double to);
    // Moves the events of the range by `to` beats.
    void move(double begin, double end, double to);
    // Inserts the range of `other` at `to`, moving later events on.
    void copyFrom(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to);
    void copyTo(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to);
    // Adds the range of `other` at `to`; nothing moves.
    void mergeFrom(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to);
    void mergeTo(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to);
    // All of `other` into this pattern at 0.0.
    void mergeFrom(const std::shared_ptr<MIDIPattern>& other);
    // This pattern, from 0.0 to the length of `other`, into `other` at 0.0.
    void mergeTo(const std::shared_ptr<MIDIPattern>& other);

protected:
    // Two creates, as a pattern is made: maxTracks 1, loadFlag 0 (which its
    // own load does not read).
    void initialise() override;

private:
    // The pattern's events and properties into the track, not emptied first.
    void writePattern(const std::shared_ptr<PatternNode>& pattern);
    // The checks of an export: a music sequence and a track; false after
    // the line.
    bool canWrite();
    // After a load: the other tracks of the sequence merged into the
    // pattern's track and disposed of.
    void mergeOtherTracks();
    // One range edit: the range checked on `source`, the target on
    // `destination` (when there is one), then `call(begin, end, to)`;
    // `failure` is printed when the platform refuses.
    template <typename Call>
    void edit(MIDIPattern& source, double begin, double end, MIDIPattern* destination, double to, Call call,
              const char* failure);

    MusicTrack musicTrack_;
};

}  // namespace zov
