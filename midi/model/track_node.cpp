/*
 * Ties a track's events and patterns to it by back references. An added event or pattern is first
 * pointed at this track through self() and then put in its list; lookups and removals work on
 * patterns_ through the node_list helpers. Since self() needs an owning shared_ptr, the track must
 * be held by one before anything is added.
 */
#include "midi/model/track_node.h"

#include "common/text_extensions.h"
#include "midi/model/node_list.h"
#include "midi/model/node_text.h"
#include "midi/model/sequence_node.h"
#include "platform/line_sink.h"

namespace zov {

TrackNode::TrackNode() {
    setText("Spur Beschreibung");
    setName("Spur Name");
}

// lock() gives null while no shared_ptr owns the track, as during its constructor; the cast keeps
// the null and the caller gets an empty reference.
std::weak_ptr<TrackNode> TrackNode::self() { return std::static_pointer_cast<TrackNode>(weak_from_this().lock()); }

std::int64_t TrackNode::addEvent(const std::shared_ptr<EventNode>& event) {
    if (!event) {
        return -1;
    }
    event->setTrack(self());
    return appendEvent(event);
}

void TrackNode::clear() {
    clearEvents();
    clearPatterns();
}

std::shared_ptr<PatternNode> TrackNode::getPattern(std::uint16_t id) const {
    auto found = node_list::findFirst(patterns_, [&](const PatternNode& pattern) { return pattern.id() == id; });
    // The substitute is not put into patterns_, so changes made to it do not reach the track.
    return found ? found : std::make_shared<PatternNode>();
}

std::uint16_t TrackNode::addPattern(const std::shared_ptr<PatternNode>& pattern) {
    if (!pattern) {
        return 0;
    }
    SequenceNode::drawUid();
    pattern->setSequence(sequence());
    pattern->setTrack(self());
    patterns_.push_back(pattern);
    // Events already in the pattern did not pass through this track's addEvent(), so without this
    // loop they would keep their former `track`.
    for (const auto& event : pattern->events()) {
        event->setTrack(self());
    }
    return pattern->id();
}

bool TrackNode::removePatternWithID(std::uint16_t id) {
    return node_list::removeFirst(patterns_, [&](const auto& pattern) { return pattern->id() == id; });
}

bool TrackNode::removePattern(const std::shared_ptr<PatternNode>& pattern) {
    return node_list::removeFirst(patterns_, [&](const auto& entry) { return entry == pattern; });
}

void TrackNode::removePatternAtIndex(std::int64_t index) { node_list::removeAt(patterns_, index); }

std::shared_ptr<PatternNode> TrackNode::patternChildAtIndex(std::int64_t index) const {
    return node_list::at(patterns_, index);
}

void TrackNode::dumpout() const {
    platform::printLine(dumpLine("\t", "sequence", referenceText(sequence())));
    platform::printLine(dumpLine("\t", "isTempoTrack", describe(isTempoTrack_)));
    platform::printLine(dumpLine("\t", "channel", decimal(channel())));
    dumpEvents();
    platform::printLine("\n\tDie Anzahl der Patterns ist " + std::to_string(patterns_.size()) + ".");
    platform::printLine("\tPatterns:");
    for (const auto& pattern : patterns_) {
        platform::printLine("\n\t\tPattern " + identityText(*pattern) + ":");
        pattern->dumpout();
    }
}

}  // namespace zov
