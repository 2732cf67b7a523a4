#pragma once

#include "midi/model/node_text.h"
#include "midi/model/track_node.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zov {

// The root of a song tree: one tempo track and the ordinary tracks (a
// track's place in the list is its index), and the process-wide counter from
// which every event added to any pattern or track draws its identifier.
// Creating a sequence node sets that counter back to 1, so identifiers are
// unique among the nodes added since the latest sequence node was created.
//
// Made by create(), which finishes construction: the tracks it makes refer
// back to the sequence node, which a constructor cannot hand out. Messages
// are printed at once on the calling thread. One thread at a time, for all
// trees together (the counter is shared and unsynchronised).
class SequenceNode : public std::enable_shared_from_this<SequenceNode> {
    class Passkey {
        friend class SequenceNode;
        Passkey() = default;
    };

public:
    using Tracks = std::vector<std::shared_ptr<TrackNode>>;

    // The largest number of ordinary tracks.
    static constexpr std::uint16_t kMaxTracks = 1000;

    // A tempo track (channel 255) and one ordinary track on channel 0.
    static std::shared_ptr<SequenceNode> create();

    // `trackCount` ordinary tracks, track i on channel i (the low 8 bits of
    // i from index 256 on). More than 1000 prints the limit line and gives
    // the single track of create(); 0 gives that single track as well.
    static std::shared_ptr<SequenceNode> create(std::uint16_t trackCount);

    explicit SequenceNode(Passkey) {}
    SequenceNode(const SequenceNode&) = delete;
    SequenceNode& operator=(const SequenceNode&) = delete;

    // The identifier that the next event added anywhere receives.
    static std::int64_t counter() { return counter_; }
    static void setCounter(std::int64_t counter) { counter_ = counter; }

    // Returns counter() and advances it by one; it wraps instead of
    // overflowing.
    static std::int64_t drawUid();

    std::uint16_t maxTracks() const { return kMaxTracks; }

    // The length of tracks(); the tree keeps it.
    std::uint16_t numberOfTracks() const { return numberOfTracks_; }

    // Always present; not among tracks().
    const std::shared_ptr<TrackNode>& tempoTrack() const { return tempoTrack_; }

    const Tracks& tracks() const { return tracks_; }

    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    const std::string& copyright() const { return copyright_; }
    void setCopyright(std::string copyright) { copyright_ = std::move(copyright); }

    // Appends a track on channel 0 and returns its id; at the limit it
    // prints the limit line, changes nothing and returns 0.
    std::uint16_t addTrack();

    // Removes the first track with that id; nothing when none has it.
    void removeTrack(std::uint16_t id);

    // The first track with that id, or null.
    std::shared_ptr<TrackNode> getrack(std::uint16_t id) const;

    // The track at `index`; an index past the last track is clamped to it
    // with a warning line. Null only when the sequence holds no ordinary
    // track (after removeTrack() took them all); callers check.
    std::shared_ptr<TrackNode> getTrack(std::uint16_t index) const;

    std::shared_ptr<TrackNode> getTempoTrack() const { return tempoTrack_; }

    std::uint16_t getTrackCount() const { return static_cast<std::uint16_t>(tracks_.size()); }

    // A copy of the list of ordinary tracks; the tracks are shared.
    Tracks children() const { return tracks_; }

    // getTrack(index).
    std::shared_ptr<TrackNode> child(std::uint16_t index) const { return getTrack(index); }

    // Empties the tempo track's events (its patterns stay) and every track's
    // events and patterns; the tracks, texts and counter() stay.
    void clear();

    // Prints the whole tree: the sequence's and tracks' lines at once, the
    // events' lines once the main queue runs.
    void diagnostics() const;

private:
    std::shared_ptr<TrackNode> makeTrack(std::uint8_t channel);
    void limitReached() const;

    static inline std::int64_t counter_ = 1;

    std::uint16_t numberOfTracks_ = 1;
    std::shared_ptr<TrackNode> tempoTrack_;
    Tracks tracks_;
    std::string text_ = "Song Beschreibung";
    std::string copyright_{kDefaultCopyright};
};

}  // namespace zov
