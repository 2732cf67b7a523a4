#pragma once

#include "midi/model/pattern_node.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zov {

// One track of a song: a pattern node that also holds patterns and knows
// whether it is the song's tempo track. Events added to a track get the
// track as their `track` back reference (their `pattern` stays). Create with
// std::make_shared. One thread at a time.
class TrackNode : public PatternNode {
public:
    using Patterns = std::vector<std::shared_ptr<PatternNode>>;

    TrackNode();

    // True only for the sequence node's tempo track.
    bool isTempoTrack() const { return isTempoTrack_; }
    void setIsTempoTrack(bool isTempoTrack) { isTempoTrack_ = isTempoTrack; }

    // In the order they were added.
    const Patterns& patterns() const { return patterns_; }
    void setPatterns(Patterns patterns) { patterns_ = std::move(patterns); }

    // As PatternNode::addEvent(), but sets the event's `track`.
    std::int64_t addEvent(const std::shared_ptr<EventNode>& event) override;

    // clearEvents(), then clearPatterns().
    void clear();

    // The first pattern whose id matches; a new, unattached PatternNode when
    // none does.
    virtual std::shared_ptr<PatternNode> getPattern(std::uint16_t id) const;

    // Makes this track the pattern's `track` (and the `track` of every event
    // already in it), gives the pattern the track's `sequence`, appends it
    // and returns its id. Advances SequenceNode::counter() by one, as every
    // addition to the tree does; the pattern keeps its id. A null pattern is
    // not added and gives 0.
    std::uint16_t addPattern(const std::shared_ptr<PatternNode>& pattern);

    // Remove the first entry with that id / that very node; false when none.
    bool removePatternWithID(std::uint16_t id);
    bool removePattern(const std::shared_ptr<PatternNode>& pattern);

    // Removes the entry at `index`; an index outside the list does nothing.
    void removePatternAtIndex(std::int64_t index);

    std::int64_t getPatternCount() const { return static_cast<std::int64_t>(patterns_.size()); }

    // A copy of the list: later changes do not reach it.
    Patterns patternChildren() const { return patterns_; }

    // getPattern(id).
    std::shared_ptr<PatternNode> patternChildWithUID(std::uint16_t id) const { return getPattern(id); }

    // The entry at `index`, or null outside the list.
    std::shared_ptr<PatternNode> patternChildAtIndex(std::int64_t index) const;

    virtual void clearPatterns() { patterns_.clear(); }

    // Prints the track's lines at once, its patterns' dumps nested; the
    // lines of events go through safeprint() and follow later.
    void dumpout() const override;

private:
    std::weak_ptr<TrackNode> self();

    bool isTempoTrack_ = false;
    Patterns patterns_;
};

}  // namespace zov
