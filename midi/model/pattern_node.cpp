/*
 * Holds the events of one pattern and finds, filters, removes and prints them. Adding an event
 * links it to this pattern and gives it a uid drawn from SequenceNode, which later lookups and
 * removals can use. The note and controller queries start from a position range and then narrow
 * the result by number. Nothing here sorts, so results keep the list's order.
 */
#include "midi/model/pattern_node.h"

#include "common/text_extensions.h"
#include "midi/model/channel_voice_events.h"
#include "midi/model/node_list.h"
#include "midi/model/sequence_node.h"
#include "midi/model/track_node.h"
#include "platform/line_sink.h"

namespace zov {

// The addition is done in int and cut back to 16 bits, so 65535 is followed by 0.
PatternNode::PatternNode() { patternCount_ = static_cast<std::uint16_t>(patternCount_ + 1); }

std::shared_ptr<EventNode> PatternNode::getEvent(std::int64_t uid) const {
    auto found = node_list::findFirst(events_, [&](const EventNode& event) { return event.uid() == uid; });
    // A miss gives a new, detached node with uid -1 instead of null, so a null test does not
    // detect it and edits to it do not reach the pattern.
    return found ? found : std::make_shared<EventNode>();
}

// Requires a non-null event, which addEvent checks. A new uid overwrites the old one, so a node
// added twice is listed twice and both entries read the later uid.
std::int64_t PatternNode::appendEvent(const std::shared_ptr<EventNode>& event) {
    const std::int64_t uid = SequenceNode::drawUid();
    event->setUid(uid);
    events_.push_back(event);
    return uid;
}

std::int64_t PatternNode::addEvent(const std::shared_ptr<EventNode>& event) {
    if (!event) {
        return -1;
    }
    // The reference is empty unless a shared_ptr already owns this pattern, so events cannot be
    // linked from within its constructor.
    event->setPattern(weak_from_this());
    return appendEvent(event);
}

// Only the list entry goes; an event still held elsewhere keeps its uid and its pattern reference.
bool PatternNode::removeEventWithUID(std::int64_t uid) {
    return node_list::removeFirst(events_, [&](const auto& event) { return event->uid() == uid; });
}

bool PatternNode::removeEvent(const std::shared_ptr<EventNode>& event) {
    return node_list::removeFirst(events_, [&](const auto& entry) { return entry == event; });
}

void PatternNode::removeEventAtIndex(std::int64_t index) { node_list::removeAt(events_, index); }

PatternNode::Events PatternNode::getElementsOfClass(const ClassTest& isA, double begin, double end) const {
    Events found;
    for (const auto& event : events_) {
        // The range is half open: with 0 to 4 and 4 to 8, an event at 4.0 falls only into the
        // second. Just the start counts, so a note sounding into the range from before it is left
        // out.
        if (isA(*event) && event->position() >= begin && event->position() < end) {
            found.push_back(event);
        }
    }
    return found;
}

std::vector<std::shared_ptr<MidiNoteEvent>> PatternNode::getNotes(double begin, double end) const {
    return getElementsOfClass<MidiNoteEvent>(begin, end);
}

std::vector<std::shared_ptr<MidiNoteEvent>> PatternNode::getNotesInRange(std::uint8_t high, std::uint8_t low,
                                                                         double begin, double end) const {
    auto notes = getNotes(begin, end);
    // Both bounds are inclusive. The upper one comes first in the parameters, and swapped values
    // such as high 48 and low 60 reject every note.
    std::erase_if(notes, [&](const auto& note) { return note->number() < low || note->number() > high; });
    return notes;
}

std::vector<std::shared_ptr<MidiControllerEvent>> PatternNode::getControllers(std::uint8_t number, double begin,
                                                                              double end) const {
    auto controllers = getElementsOfClass<MidiControllerEvent>(begin, end);
    std::erase_if(controllers, [&](const auto& controller) { return controller->number() != number; });
    return controllers;
}

std::shared_ptr<EventNode> PatternNode::eventChildAtIndex(std::int64_t index) const {
    return node_list::at(events_, index);
}

void PatternNode::dumpEvents() const {
    platform::printLine("\n\tDie Anzahl der Events ist " + std::to_string(events_.size()) + ".");
    platform::printLine("\tEvents:");
    for (const auto& event : events_) {
        platform::printLine("\n\t\tEvent " + identityText(*event) + ":");
        // These lines go through safeprint and wait for the main queue, whereas the heading is
        // passed directly to platform::printLine, so the two may appear apart.
        event->dumpout();
    }
}

void PatternNode::dumpout() const {
    platform::printLine(dumpLine("\t", "sequence", referenceText(sequence())));
    platform::printLine(dumpLine("\t", "track", referenceText(track())));
    platform::printLine(dumpLine("\t", "id", std::to_string(id_)));
    platform::printLine(dumpLine("\t", "channel", decimal(channel_)));
    platform::printLine(dumpLine("\t", "offset", describe(offset_)));
    platform::printLine(dumpLine("\t", "bars", decimal(bars_)));
    platform::printLine(dumpLine("\t", "beats", decimal(beats_)));
    platform::printLine(dumpLine("\t", "loop", describe(loop_)));
    platform::printLine(dumpLine("\t", "mute", describe(mute_)));
    platform::printLine(dumpLine("\t", "solo", describe(solo_)));
    dumpEvents();
}

}  // namespace zov
