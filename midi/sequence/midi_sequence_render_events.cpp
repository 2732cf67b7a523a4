// The node tree as lists of audio-unit render events, ordered by sample time.
#include "common/log.h"
#include "common/text_extensions.h"
#include "midi/model/event_nodes.h"
#include "midi/model/node_text.h"
#include "midi/sequence/midi_sequence.h"
#include "midi/sequence/sample_time.h"
#include "platform/midi/note_succession.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <typeinfo>

namespace zov {

using platform::audiounit::AURenderEventMIDI;
using platform::audiounit::AURenderEventMIDISysEx;

namespace {

// What one node of a track becomes, before it is built into the event form
// of either list: up to two messages (a note's on and off), each a time,
// its bytes and its musical annotations.
struct Message {
    std::int64_t sampleTime = 0;
    AURenderEventType type = AURenderEventMIDI;
    std::vector<std::uint8_t> bytes;
    double beats = 0.0;
    double duration = 0.0;
    std::optional<std::uint8_t> meta{};
    // A note's note-on carries the note; its note-off follows it at once.
    std::optional<platform::midi::NoteSpan> note{};
};

std::string describePosition(const EventNode& node) {
    return describe(node.position());
}

// statusMask + channel, or nothing with a line when the channel is none of
// the sixteen a status byte holds: beyond them the sum is the status of
// another kind of message, or leaves the byte.
std::optional<std::uint8_t> statusByte(std::uint8_t base, const EventNode& node) {
    constexpr std::uint8_t kLastChannel = 15;
    const unsigned sum = unsigned{base} + node.channel();
    if (node.channel() > kLastChannel) {
        safeprint("error: status " + std::to_string(base) + " and channel " + decimal(node.channel()) +
                  " do not make a status byte.");
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(sum);
}

std::optional<std::int64_t> nodeTime(const EventNode& node, double samplerate) {
    const auto time = sampleTimeOf(node.position(), samplerate);
    if (!time) {
        safeprint("error: the position " + describePosition(node) + " has no sample time.");
    }
    return time;
}

// The note-off's time: the duration in samples is formed in single
// precision, as a note's duration is held.
std::optional<std::int64_t> noteOffTime(const MidiNoteEvent& note, std::int64_t onTime, double samplerate) {
    const float samples = note.duration() * static_cast<float>(samplesPerBeat(samplerate));
    const auto length = truncatedSampleTime(static_cast<double>(samples));
    std::int64_t offTime = 0;
    if (!length || __builtin_add_overflow(onTime, *length, &offTime)) {
        safeprint("error: the note at " + describePosition(note) + " has no sample time for its end.");
        return std::nullopt;
    }
    return offTime;
}

// The messages of a channel-voice node (the classes are tested in this
// order; none when its status or time cannot be formed, after a line), or
// nothing when it is no channel-voice node.
std::optional<std::vector<Message>> channelMessages(const std::shared_ptr<EventNode>& node, std::int64_t time,
                                                    double samplerate) {
    const auto one = [&](std::uint8_t base, std::vector<std::uint8_t> data) -> std::vector<Message> {
        const auto status = statusByte(base, *node);
        if (!status) {
            return {};
        }
        data.insert(data.begin(), *status);
        return {Message{.sampleTime = time, .bytes = std::move(data), .beats = node->position()}};
    };
    if (const auto note = std::dynamic_pointer_cast<MidiNoteEvent>(node)) {
        const auto on = statusByte(STATUS_NOTEON, *note);
        if (!on) {
            return std::vector<Message>{};
        }
        const auto offTime = noteOffTime(*note, time, samplerate);
        if (!offTime) {
            return std::vector<Message>{};
        }
        // With the note-on's channel, the note-off's status byte is one too.
        const auto off = static_cast<std::uint8_t>(STATUS_NOTEOFF + note->channel());
        return std::vector<Message>{{.sampleTime = time,
                                     .bytes = {*on, note->number(), note->velocity()},
                                     .beats = note->position(),
                                     .duration = static_cast<double>(note->duration()),
                                     .note = platform::midi::NoteSpan{note->channel(), note->number(),
                                                                      note->position(), note->duration()}},
                                    {.sampleTime = *offTime,
                                     .bytes = {off, note->number(), 0},
                                     .beats = note->position() + static_cast<double>(note->duration())}};
    }
    if (const auto program = std::dynamic_pointer_cast<MidiProgramChangeEvent>(node)) {
        return one(STATUS_PROGRAM, {program->value()});
    }
    if (const auto controller = std::dynamic_pointer_cast<MidiControllerEvent>(node)) {
        return one(STATUS_CONTROLLER, {controller->number(), controller->value()});
    }
    if (const auto bend = std::dynamic_pointer_cast<MidiPitchBendEvent>(node)) {
        return one(STATUS_PITCHBEND, {bend->bend()->msb, bend->bend()->lsb});
    }
    if (const auto pressure = std::dynamic_pointer_cast<MidiChannelPressureEvent>(node)) {
        return one(STATUS_CPRESSURE, {pressure->value()});
    }
    if (const auto poly = std::dynamic_pointer_cast<MidiPolyPressureEvent>(node)) {
        return one(STATUS_PPRESSURE, {poly->number(), poly->value()});
    }
    return std::nullopt;
}

// The notes of a list as the walk appends their messages.
class AppendedNotes {
public:
    explicit AppendedNotes(MIDISequence::NoteKeys keys = MIDISequence::NoteKeys::perChannel)
        : acrossChannels_(keys == MIDISequence::NoteKeys::acrossChannels) {}

    // Called with each message as it goes into the list at `index`.
    void appended(const Message& message, std::size_t index) {
        if (message.note) {
            notes_.push_back(*message.note);
            if (acrossChannels_) {
                notes_.back().channel = 0;  // the unit gets them all on one
            }
            ons_.push_back(index);
        }
    }

    // Sorts the list by time. Events and records keep the order in which
    // the walk met them wherever their times are equal, with one exception:
    // a note written to end where the next note of its key begins ends no
    // later than that note-on, and before it. Its length in samples is formed
    // in single precision and the next start in double, so it would otherwise
    // end a sample after the next note began, or on its sample but after it,
    // and a unit would play the next note for that one sample, or not at all.
    // Every other time stays.
    template <typename Event, typename TimeOf, typename SetTime>
    void sortBySampleTime(std::vector<Event>& events, TimeOf timeOf, SetTime setTime) const {
        // Among events of one time, each goes with the event the walk put
        // at `place`: itself, or the note-on an ending is moved before.
        std::vector<std::size_t> place(events.size());
        std::iota(place.begin(), place.end(), std::size_t{0});
        std::vector<bool> moved(events.size(), false);
        const std::vector<std::size_t> successors = platform::midi::successorsAtEnd(notes_);
        for (std::size_t i = 0; i < notes_.size(); ++i) {
            if (successors[i] == platform::midi::kNoSuccessor) {
                continue;
            }
            const std::size_t on = ons_[i];
            const std::size_t off = on + 1;
            const std::size_t next = ons_[successors[i]];
            const auto end = timeOf(events[off]);
            const auto start = timeOf(events[next]);
            const bool endsFirst = end < start || (end == start && off < next);
            // A note that lasts no sample ahead of a next note the walk met
            // first would end before it began.
            const bool endsAfterItsStart = timeOf(events[on]) < start || on < next;
            if (endsFirst || !endsAfterItsStart) {
                continue;
            }
            setTime(events[off], start);
            place[off] = next;
            moved[off] = true;
        }
        std::vector<std::size_t> order(events.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const auto timeA = timeOf(events[a]);
            const auto timeB = timeOf(events[b]);
            if (timeA != timeB) {
                return timeA < timeB;
            }
            if (place[a] != place[b]) {
                return place[a] < place[b];
            }
            return moved[a] && !moved[b];
        });
        std::vector<Event> sorted;
        sorted.reserve(events.size());
        for (const std::size_t index : order) {
            sorted.push_back(std::move(events[index]));
        }
        events = std::move(sorted);
    }

private:
    bool acrossChannels_ = false;
    std::vector<platform::midi::NoteSpan> notes_;
    std::vector<std::size_t> ons_;  // each note's note-on; its note-off is the next
};

// Walks the events of the ordinary track nodes (not of their patterns), in
// order: `onMessage(message)` for each message of a channel-voice node,
// `onOther(node, time)` for any other node. A node whose time cannot be
// formed is left out with a line.
template <typename OnMessage, typename OnOther>
void walkTrackNodes(const SequenceNode& tree, double samplerate, OnMessage onMessage, OnOther onOther) {
    for (const auto& track : tree.tracks()) {
        const PatternNode::Events events = track->events();
        for (const auto& node : events) {
            const auto time = nodeTime(*node, samplerate);
            if (!time) {
                continue;
            }
            if (const auto messages = channelMessages(node, *time, samplerate)) {
                for (const Message& message : *messages) {
                    onMessage(message);
                }
            } else {
                onOther(node, *time);
            }
        }
    }
}

std::string recordText(const AUMIDIEvent& record) {
    return "AUMIDIEvent(next: nil, eventSampleTime: " + std::to_string(record.eventSampleTime) +
           ", eventType: " + std::to_string(record.eventType) + ", reserved: " + decimal(record.reserved) +
           ", length: " + std::to_string(record.length) + ", cable: " + decimal(record.cable) + ", data: (" +
           decimal(record.data[0]) + ", " + decimal(record.data[1]) + ", " + decimal(record.data[2]) + "))";
}

}  // namespace

MIDISequence::AUMIDIEvents MIDISequence::nodesToAUMIDIEvent(double samplerate, std::uint8_t cable, NoteKeys keys) {
    AUMIDIEvents result;
    if (!sequenceNode_) {
        return result;
    }
    if (const MusicTrack tempoTrack = getTempoTrack()) {
        result = getTempoEvents(tempoTrack, samplerate);
    }
    AppendedNotes notes(keys);
    const auto append = [&](const Message& message) {
        notes.appended(message, result.size());
        auto event = std::make_shared<AUMIDIEventEx>(message.type, message.bytes,
                                                     static_cast<std::uint32_t>(message.bytes.size()), 0);
        event->event().eventSampleTime = message.sampleTime;
        event->event().cable = cable;
        event->beats = message.beats;
        event->duration = message.duration;
        if (message.meta) {
            event->meta = *message.meta;
        }
        result.push_back(std::move(event));
    };
    walkTrackNodes(*sequenceNode_, samplerate, append, [&](const std::shared_ptr<EventNode>& node, std::int64_t time) {
        if (const auto meta = std::dynamic_pointer_cast<MetaEvent>(node)) {
            if (meta->data().empty()) {
                safeprint("error: data count of meta is zero.");
                return;
            }
            if (meta->length() == 0) {
                safeprint("error: meta length is smaller than 1.");
                return;
            }
            std::vector<std::uint8_t> bytes{STATUS_RESERVED4, meta->type(), 0};
            bytes.insert(bytes.end(), meta->data().begin(), meta->data().end());
            if (bytes.size() > AUMIDIEventEx::kMaxLength) {
                safeprint("error: meta data of " + std::to_string(meta->data().size()) +
                          " bytes does not fit an event.");
                return;
            }
            append({.sampleTime = time,
                    .type = AURenderEventMIDISysEx,
                    .bytes = std::move(bytes),
                    .beats = meta->position(),
                    .meta = meta->type()});
            return;
        }
        if (const auto user = std::dynamic_pointer_cast<UserEvent>(node)) {
            user->dumpout();
            const bool sysex = std::dynamic_pointer_cast<SystemExclusiveEvent>(node) != nullptr;
            safeprint(std::string(sysex ? " S Y S E X : length = " : " U S E R E V E N T : length = ") +
                      std::to_string(user->length()) + " : ");
            if (user->data().empty() || user->data().front() == 0) {
                safeprint("error: data of user event is 0.");
                return;
            }
            if (user->length() == 0) {
                safeprint("error: user event length is smaller than 1.");
                return;
            }
            if (user->data().size() > AUMIDIEventEx::kMaxLength) {
                safeprint("error: user event data of " + std::to_string(user->data().size()) +
                          " bytes does not fit an event.");
                return;
            }
            append(
                {.sampleTime = time, .type = AURenderEventMIDISysEx, .bytes = user->data(), .beats = user->position()});
            return;
        }
        append({.sampleTime = time, .bytes = {0, 0, 0}});
    });
    notes.sortBySampleTime(
        result, [](const std::shared_ptr<AUMIDIEventEx>& event) { return event->event().eventSampleTime; },
        [](std::shared_ptr<AUMIDIEventEx>& event, std::int64_t time) { event->event().eventSampleTime = time; });
    for (std::size_t i = 0; i < result.size(); ++i) {
        result[i]->id = static_cast<std::int64_t>(i);
        if (result[i]->event().data[0] == 0) {
            safeprint("INVALID EVENT (status): " + qualifiedClassName(typeid(AUMIDIEventEx)));
        }
    }
    return result;
}

std::vector<AUMIDIEvent> MIDISequence::nodesToAUMIDIEventRecords(double samplerate) {
    std::vector<AUMIDIEvent> records;
    if (!sequenceNode_) {
        return records;
    }
    const auto append = [&](std::int64_t time, AURenderEventType type, const std::vector<std::uint8_t>& bytes) {
        AUMIDIEvent record{};
        record.eventSampleTime = time;
        record.eventType = type;
        record.length = static_cast<std::uint16_t>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), record.data);
        records.push_back(record);
    };
    AppendedNotes notes;
    const auto appendMessage = [&](const Message& message) {
        notes.appended(message, records.size());
        append(message.sampleTime, AURenderEventMIDI, message.bytes);
    };
    walkTrackNodes(*sequenceNode_, samplerate, appendMessage,
                   [&](const std::shared_ptr<EventNode>& node, std::int64_t time) {
                       // Meta and user nodes carry nothing of their data here, only what
                       // they are.
                       if (const auto user = std::dynamic_pointer_cast<UserEvent>(node)) {
                           if (user->data().empty() || user->data().front() == 0 || user->length() < 1) {
                               return;
                           }
                           if (const auto meta = std::dynamic_pointer_cast<MetaEvent>(node)) {
                               append(time, AURenderEventMIDI, {STATUS_RESERVED4, meta->type(), 0});
                           } else {
                               append(time, AURenderEventMIDISysEx, {STATUS_SYSEX, 0, 0});
                           }
                           return;
                       }
                       safeprint("stop");
                   });
    notes.sortBySampleTime(
        records, [](const AUMIDIEvent& record) { return record.eventSampleTime; },
        [](AUMIDIEvent& record, std::int64_t time) { record.eventSampleTime = time; });
    for (const AUMIDIEvent& record : records) {
        if (record.eventType != AURenderEventMIDI) {
            safeprint("INVALID EVENT (type): " + recordText(record));
        }
    }
    return records;
}

void MIDISequence::nodesToPhraseEvents() {}

}  // namespace zov
