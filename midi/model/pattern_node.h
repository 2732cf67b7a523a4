#pragma once

#include "midi/model/event_node.h"
#include "midi/model/node_text.h"

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace zov {

class MidiControllerEvent;
class MidiNoteEvent;
class SequenceNode;
class TrackNode;

// A container of event nodes in the song tree, with the attributes of a
// pattern: start offset, length in bars and beats, loop, mute and solo flags,
// descriptive texts and the platform music track made for it. TrackNode
// derives from it.
//
// Every event added gets the next identifier of SequenceNode::counter() and
// a back reference to its holder. The list holds the same node objects that
// callers hold; nothing checks membership, so a node may stand in several
// lists, or twice in one. Removing a node only drops the list's hold: its
// uid and back references stay. Create with std::make_shared; the back
// references that addEvent() hands out need the shared owner. One thread at
// a time.
class PatternNode : public std::enable_shared_from_this<PatternNode> {
public:
    using Events = std::vector<std::shared_ptr<EventNode>>;
    // Tells whether a node is of the class a selection asks for.
    using ClassTest = std::function<bool(const EventNode&)>;

    // Counts itself in patternCount().
    PatternNode();
    virtual ~PatternNode() = default;
    PatternNode(const PatternNode&) = delete;
    PatternNode& operator=(const PatternNode&) = delete;

    // Compared by getPattern(), removePatternWithID() and the sequence
    // node's track lookups; nothing assigns it, so it stays 0 unless set.
    std::uint16_t id() const { return id_; }
    void setId(std::uint16_t id) { id_ = id; }

    std::shared_ptr<SequenceNode> sequence() const { return sequence_.lock(); }
    void setSequence(std::weak_ptr<SequenceNode> sequence) { sequence_ = std::move(sequence); }

    // The track that holds this pattern; set by TrackNode::addPattern().
    std::shared_ptr<TrackNode> track() const { return track_.lock(); }
    void setTrack(std::weak_ptr<TrackNode> track) { track_ = std::move(track); }

    std::uint8_t channel() const { return channel_; }
    void setChannel(std::uint8_t channel) { channel_ = channel; }

    // In the order they were added.
    const Events& events() const { return events_; }
    void setEvents(Events events) { events_ = std::move(events); }

    // Start of the pattern, in beats.
    double offset() const { return offset_; }
    void setOffset(double offset) { offset_ = offset; }

    std::uint8_t bars() const { return bars_; }
    void setBars(std::uint8_t bars) { bars_ = bars; }

    // Beats per bar.
    std::uint8_t beats() const { return beats_; }
    void setBeats(std::uint8_t beats) { beats_ = beats; }

    bool loop() const { return loop_; }
    void setLoop(bool loop) { loop_ = loop; }
    bool mute() const { return mute_; }
    void setMute(bool mute) { mute_ = mute; }
    bool solo() const { return solo_; }
    void setSolo(bool solo) { solo_ = solo; }

    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    const std::string& copyright() const { return copyright_; }
    void setCopyright(std::string copyright) { copyright_ = std::move(copyright); }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& deviceName() const { return deviceName_; }
    void setDeviceName(std::string deviceName) { deviceName_ = std::move(deviceName); }
    const std::string& instrumentName() const { return instrumentName_; }
    void setInstrumentName(std::string instrumentName) { instrumentName_ = std::move(instrumentName); }
    const std::string& programName() const { return programName_; }
    void setProgramName(std::string programName) { programName_ = std::move(programName); }
    const std::string& lyrics() const { return lyrics_; }
    void setLyrics(std::string lyrics) { lyrics_ = std::move(lyrics); }
    const std::string& marker() const { return marker_; }
    void setMarker(std::string marker) { marker_ = std::move(marker); }
    const std::string& cue() const { return cue_; }
    void setCue(std::string cue) { cue_ = std::move(cue); }

    // The platform music track that the pattern sequence made for this
    // pattern, kept as it was given (std::any_cast it back); empty when none.
    // Nothing in the model reads it.
    const std::any& link() const { return link_; }
    void setLink(std::any link) { link_ = std::move(link); }

    // Pattern and track nodes constructed in this process, plus 1 (it starts
    // at 1); wraps after 65535. Nothing reads it.
    static std::uint16_t patternCount() { return patternCount_; }

    // The first event whose uid matches; a new, unattached EventNode (uid -1)
    // when none does.
    virtual std::shared_ptr<EventNode> getEvent(std::int64_t uid) const;

    // Gives `event` the next uid of SequenceNode::counter() (advancing it),
    // makes this pattern its `pattern` (its `track` stays) and appends it.
    // Returns the uid. A null event is not added and gives -1.
    virtual std::int64_t addEvent(const std::shared_ptr<EventNode>& event);

    // Remove the first entry with that uid / that very node; false when none.
    bool removeEventWithUID(std::int64_t uid);
    bool removeEvent(const std::shared_ptr<EventNode>& event);

    // Removes the entry at `index`; an index outside the list does nothing.
    void removeEventAtIndex(std::int64_t index);

    std::int64_t getEventCount() const { return static_cast<std::int64_t>(events_.size()); }

    // True without events; a track's patterns do not count.
    bool isEmpty() const { return events_.empty(); }

    // The events for which `isA` holds and whose position lies in
    // [begin, end), in list order. The defaults cover every song.
    virtual Events getElementsOfClass(const ClassTest& isA, double begin = 0.0, double end = 999999.0) const;

    // The events of class T or of a class derived from it, as T.
    template <typename T>
    std::vector<std::shared_ptr<T>> getElementsOfClass(double begin = 0.0, double end = 999999.0) const;

    // The note nodes in [begin, end).
    std::vector<std::shared_ptr<MidiNoteEvent>> getNotes(double begin = 0.0, double end = 999999.0) const;

    // The note nodes in [begin, end) whose number lies in low...high (both
    // included; nothing when high < low).
    std::vector<std::shared_ptr<MidiNoteEvent>> getNotesInRange(std::uint8_t high, std::uint8_t low,
                                                                double begin = 0.0,
                                                                double end = 999999.0) const;

    // The controller nodes in [begin, end) for controller `number`.
    std::vector<std::shared_ptr<MidiControllerEvent>> getControllers(std::uint8_t number, double begin = 0.0,
                                                                     double end = 999999.0) const;

    // A copy of the list: later changes do not reach it.
    Events eventChildren() const { return events_; }

    // getEvent(uid).
    std::shared_ptr<EventNode> eventChildWithUID(std::int64_t uid) const { return getEvent(uid); }

    // The entry at `index`, or null outside the list.
    std::shared_ptr<EventNode> eventChildAtIndex(std::int64_t index) const;

    virtual void clearEvents() { events_.clear(); }

    // Prints the pattern's lines at once on the calling thread; the lines of
    // its events go through safeprint(), so they follow once the main queue
    // runs.
    virtual void dumpout() const;

protected:
    // Draws the next uid for `event`, appends it and returns the uid; the
    // caller sets the back reference.
    std::int64_t appendEvent(const std::shared_ptr<EventNode>& event);

    // The event count, the "Events:" heading and each event with its dump.
    void dumpEvents() const;

private:
    static inline std::uint16_t patternCount_ = 1;

    std::uint16_t id_ = 0;
    std::weak_ptr<SequenceNode> sequence_;
    std::weak_ptr<TrackNode> track_;
    std::uint8_t channel_ = 0;
    Events events_;
    double offset_ = 0.0;
    std::uint8_t bars_ = 1;
    std::uint8_t beats_ = 4;
    bool loop_ = false;
    bool mute_ = false;
    bool solo_ = false;
    std::string text_ = "Pattern Beschreibung";
    std::string copyright_{kDefaultCopyright};
    std::string name_ = "Pattern Name";
    std::string deviceName_ = "Geraete Name";
    std::string instrumentName_ = "Instrument Name";
    std::string programName_ = "Programm Name";
    std::string lyrics_ = "Songtext";
    std::string marker_ = "Marker";
    std::string cue_ = "Abspielmarke";
    std::any link_;
};

template <typename T>
std::vector<std::shared_ptr<T>> PatternNode::getElementsOfClass(double begin, double end) const {
    const Events found = getElementsOfClass(
        [](const EventNode& node) {
            // Every node is an EventNode: asking a cast for it would test a
            // reference's address against null.
            if constexpr (std::is_base_of_v<T, EventNode>) {
                return true;
            } else {
                return dynamic_cast<const T*>(&node) != nullptr;
            }
        },
        begin, end);
    std::vector<std::shared_ptr<T>> result;
    result.reserve(found.size());
    for (const auto& node : found) {
        result.push_back(std::static_pointer_cast<T>(node));
    }
    return result;
}

}  // namespace zov
