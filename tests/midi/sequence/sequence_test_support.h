/*
 * Lets a test put events into a music track, run a sequence over them and compare the outcome as
 * plain text. The add functions write through the platform's track calls, so what a test reads
 * back does not rest on the sequence's own writers. On the way out, callbacks collect in the
 * recorder, nodes become strings, and log messages are split into single lines before they are
 * compared. The fixture ties this together: it owns the log capture, the fault scope, the recorder
 * and the sequence, and relies on their order of construction and destruction. Expected log text
 * is built from small line lists that are joined in printing order.
 */
#pragma once

// Shared helpers of the MIDI sequence tests: a delegate that records every
// callback, and events put straight into music tracks.

#include "common/text_extensions.h"
#include "midi/model/event_nodes.h"
#include "midi/model/node_text.h"
#include "midi/sequence/midi_sequence.h"
#include "platform/dispatch/queue.h"
#include "platform/musicsequence/fault_injection.h"
#include "platform/musicsequence/music_track.h"
#include "tests/platform/musicsequence/sequence_fixtures.h"
#include "tests/support/printed_lines.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace zov::test {

using Lines = std::vector<std::string>;

// A node's kind and every field a writer writes, as text.
inline std::string fieldsOf(const EventNode& node) {
    // typeid on a reference to a polymorphic object yields the class of the object itself, so two
    // nodes with equal fields but different classes still give different text.
    std::string text =
        qualifiedClassName(typeid(node)) + " at " + describe(node.position()) + " on " + decimal(node.channel());
    // The label brings its own trailing space: add("key ", 60) appends " key 60".
    const auto add = [&](std::string_view label, int value) {
        text += " " + std::string(label) + std::to_string(value);
    };
    // The first matching cast wins, so a class must be tested before any base of it that gets a
    // branch here. A node that matches none keeps just class, position and channel, which means
    // that a new event class with fields needs a branch before a comparison can notice a
    // difference in them.
    if (const auto* note = dynamic_cast<const MidiNoteEvent*>(&node)) {
        add("key ", note->number());
        add("velocity ", note->velocity());
        add("release ", note->releaseVelocity());
        text += " lasting " + describe(note->duration());
    } else if (const auto* poly = dynamic_cast<const MidiPolyPressureEvent*>(&node)) {
        add("key ", poly->number());
        add("value ", poly->value());
    } else if (const auto* controller = dynamic_cast<const MidiControllerEvent*>(&node)) {
        add("number ", controller->number());
        add("value ", controller->value());
    } else if (const auto* program = dynamic_cast<const MidiProgramChangeEvent*>(&node)) {
        add("value ", program->value());
    } else if (const auto* pressure = dynamic_cast<const MidiChannelPressureEvent*>(&node)) {
        add("value ", pressure->value());
    } else if (const auto* bend = dynamic_cast<const MidiPitchBendEvent*>(&node)) {
        // The two bytes are printed apart instead of as one joined bend value, so text from
        // swapped bytes differs unless both are equal.
        add("msb ", bend->bend()->msb);
        add("lsb ", bend->bend()->lsb);
    } else if (const auto* timeCode = dynamic_cast<const SystemTimeCodeEvent*>(&node)) {
        add("value ", timeCode->value());
    } else if (const auto* pointer = dynamic_cast<const SystemSongPositionPointerEvent*>(&node)) {
        add("msb ", pointer->msb());
        add("lsb ", pointer->lsb());
    } else if (const auto* song = dynamic_cast<const SystemSongSelectEvent*>(&node)) {
        add("value ", song->value());
    } else if (const auto* meta = dynamic_cast<const MetaEvent*>(&node)) {
        add("type ", meta->type());
        // Nested inside the MetaEvent branch because that branch already catches these nodes; as a
        // later else-if it would not be reached for them. Both numbers are printed, so a
        // difference between type() and fileType() stays visible.
        if (const auto* unknown = dynamic_cast<const MetaUnknownEvent*>(&node)) {
            add("read as ", unknown->fileType());
        }
        // The length comes from its own accessor, not from counting the data, so a length that
        // disagrees with the bytes shows up in the text.
        add("length ", static_cast<int>(meta->length()));
        text += " data " + hex(meta->data());
    } else if (const auto* bytes = dynamic_cast<const UserEvent*>(&node)) {
        add("length ", static_cast<int>(bytes->length()));
        text += " data " + hex(bytes->data());
    }
    return text;
}

// One callback as the delegate received it.
struct Found {
    // Holds the name of the overridden callback exactly as spelled in the code, since the macro
    // below turns it into a string.
    std::string callback;
    // Shares ownership, so the node can still be examined after the callback has returned. The
    // static type is the common base; fieldsOf() finds the real class again.
    std::shared_ptr<EventNode> node;
    // Sampled while the callback runs, because the thread can no longer be told once the test
    // looks at the record.
    bool onMainThread = false;
};

// Records every callback in the order it came.
class RecordingDelegate : public SequenceFoundDelegate {
public:
    // Grows without a lock, so callbacks must not overlap, and a test should read it only when no
    // further callback can arrive.
    std::vector<Found> found;

    // Reduces the records to callback names in arrival order, with repeats kept, so that one
    // comparison checks order and number together.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const Found& one : found) {
            result.push_back(one.callback);
        }
        return result;
    }

// Defines one override that stores its own name, the event and the thread check. The override
// keyword makes a wrong name or event class a compile error instead of a new method that is never
// called. Storing the event needs Node to derive from EventNode, since the pointer is converted to
// the base.
#define ZOV_RECORD(name, Node)                                                                  \
    void name(const std::shared_ptr<Node>& event) override {                                    \
        found.push_back({#name, event, platform::dispatch::DispatchQueue::main().isCurrent()}); \
    }
    // A callback added to the delegate needs its own line here, with the event class from its
    // declaration; otherwise its calls leave no record.
    ZOV_RECORD(foundNoteEvent, MidiNoteEvent)
    ZOV_RECORD(foundPolyPressureEvent, MidiPolyPressureEvent)
    ZOV_RECORD(foundControllerEvent, MidiControllerEvent)
    ZOV_RECORD(foundProgramChangeEvent, MidiProgramChangeEvent)
    ZOV_RECORD(foundChannelPressureEvent, MidiChannelPressureEvent)
    ZOV_RECORD(foundPitchBendEvent, MidiPitchBendEvent)
    ZOV_RECORD(foundSysExEvent, SystemExclusiveEvent)
    ZOV_RECORD(foundSystemTimeCodeEvent, SystemTimeCodeEvent)
    ZOV_RECORD(foundSystemSongPositionPointerEvent, SystemSongPositionPointerEvent)
    ZOV_RECORD(foundSystemSongSelectEvent, SystemSongSelectEvent)
    ZOV_RECORD(foundSystemTuneRequestEvent, SystemTuneRequestEvent)
    ZOV_RECORD(foundSystemClockEvent, SystemClockEvent)
    ZOV_RECORD(foundSystemStartEvent, SystemStartEvent)
    ZOV_RECORD(foundSystemContinueEvent, SystemContinueEvent)
    ZOV_RECORD(foundSystemStopEvent, SystemStopEvent)
    ZOV_RECORD(foundSystemActiveSensingEvent, SystemActiveSensingEvent)
    ZOV_RECORD(foundSystemResetEvent, SystemResetEvent)
    ZOV_RECORD(foundTempoEvent, TempoEvent)
    ZOV_RECORD(foundParameterEvent, AParameterEvent)
    ZOV_RECORD(foundAUPresetEvent, AAUPresetEvent)
    ZOV_RECORD(foundMetaEvent, MetaEvent)
    ZOV_RECORD(foundMetaSequenceNumberEvent, MetaSequenceNumberEvent)
    ZOV_RECORD(foundMetaTextEvent, MetaTextEvent)
    ZOV_RECORD(foundMetaCopyrightEvent, MetaCopyrightEvent)
    ZOV_RECORD(foundMetaTrackNameEvent, MetaTrackNameEvent)
    ZOV_RECORD(foundMetaInstrumentNameEvent, MetaInstrumentNameEvent)
    ZOV_RECORD(foundMetaLyricsEvent, MetaLyricsEvent)
    ZOV_RECORD(foundMetaMarkerEvent, MetaMarkerEvent)
    ZOV_RECORD(foundMetaCuePointEvent, MetaCuePointEvent)
    ZOV_RECORD(foundMetaProgramNameEvent, MetaProgramNameEvent)
    ZOV_RECORD(foundMetaDeviceNameEvent, MetaDeviceNameEvent)
    ZOV_RECORD(foundMetaChannelPrefixEvent, MetaChannelPrefixEvent)
    ZOV_RECORD(foundMetaMidiPortEvent, MetaMidiPortEvent)
    ZOV_RECORD(foundMetaEndOfTrackEvent, MetaEndOfTrackEvent)
    ZOV_RECORD(foundMetaSetTempoEvent, MetaSetTempoEvent)
    ZOV_RECORD(foundMetaSMTPOffsetEvent, MetaSMTPOffsetEvent)
    ZOV_RECORD(foundMetaTimeSignatureEvent, MetaTimeSignatureEvent)
    ZOV_RECORD(foundMetaKeySignatureEvent, MetaKeySignatureEvent)
    ZOV_RECORD(foundMetaSequencerSpecificEvent, MetaSequencerSpecificEvent)
    ZOV_RECORD(foundMetaUnknownEvent, MetaUnknownEvent)
    ZOV_RECORD(foundUserEvent, UserEvent)
    ZOV_RECORD(foundExtendedNoteEvent, AExtendedNoteOnEvent)
    ZOV_RECORD(foundUnknownEvent, UnknownEvent)
#undef ZOV_RECORD
};

// A sequence made as users make it, with a recording delegate, the lines of
// its making taken, and every fault cleared when the test ends.
struct SequenceFixture : ::testing::Test {
    // Members are built from top to bottom and destroyed in reverse, so the log capture and the
    // fault scope exist before the sequence is made and outlast it. Moving the sequence above them
    // would change that.
    PrintedLines lines;
    platform::musicsequence::faults::FaultScope faults;
    // The fixture does not hand the recorder to the sequence; a test that expects callbacks has to
    // pass it on itself.
    std::shared_ptr<RecordingDelegate> recorder = std::make_shared<RecordingDelegate>();
    std::shared_ptr<MIDISequence> sequence = MIDISequence::make();

    // A sequence logs as it goes (it empties its tracks): those lines
    // belong to this test.
    ~SequenceFixture() override {
        // Dropped here and not left to member destruction, which runs after this body and thus
        // after the take() below. A test that keeps another shared pointer to the sequence delays
        // its end, and with it these lines.
        sequence.reset();
        lines.take();
    }

    // Music track `index` of the sequence.
    platform::musicsequence::MusicTrack track(std::uint32_t index) const {
        platform::musicsequence::MusicTrack found;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so compiles
        // only in functions returning void. After a failure the caller gets the handle as the call
        // left it.
        EXPECT_EQ(platform::musicsequence::MusicSequenceGetIndTrack(sequence->getMusicSequence(), index, &found),
                  platform::musicsequence::noErr);
        return found;
    }
    platform::musicsequence::MusicTrack tempoTrack() const {
        platform::musicsequence::MusicTrack found;
        // The tempo track has a lookup of its own and is not fetched by an index as in track().
        EXPECT_EQ(platform::musicsequence::MusicSequenceGetTempoTrack(sequence->getMusicSequence(), &found),
                  platform::musicsequence::noErr);
        return found;
    }
    // The events of track node `index`.
    const PatternNode::Events& nodesOf(std::uint16_t index) const {
        // Hands out a reference into the node tree, so it is good only while that track node
        // lives. Fetch it again after a step that may rebuild the tree.
        return sequence->getSequenceNode()->tracks().at(index)->events();
    }
};

// Events put straight into a music track, as the platform keeps them.
inline void addNote(const platform::musicsequence::MusicTrack& track, double time, std::uint8_t channel,
                    std::uint8_t note, std::uint8_t velocity = 100, float duration = 1.0f,
                    std::uint8_t releaseVelocity = 0) {
    const platform::midi::MIDINoteMessage message{.channel = channel,
                                                  .note = note,
                                                  .velocity = velocity,
                                                  .releaseVelocity = releaseVelocity,
                                                  .duration = duration};
    // A failed ASSERT leaves this helper only, not the test that called it, so follow-up failures
    // in the test may stem from here. The same holds for the other add functions.
    ASSERT_EQ(platform::musicsequence::MusicTrackNewMIDINoteEvent(track, time, &message),
              platform::musicsequence::noErr);
}

inline void addChannelMessage(const platform::musicsequence::MusicTrack& track, double time, std::uint8_t status,
                              std::uint8_t data1 = 0, std::uint8_t data2 = 0) {
    // The status byte is passed whole, with the kind in the upper four bits and the channel in the
    // lower four: 0xB0, 7, 1 is controller 7 with value 1 on channel 0. For kinds with fewer data
    // bytes the defaults leave the rest at 0.
    const platform::midi::MIDIChannelMessage message{.status = status, .data1 = data1, .data2 = data2};
    ASSERT_EQ(platform::musicsequence::faults::addEventOfAnyType(
                  track, time, platform::musicsequence::kMusicEventType_MIDIChannelMessage, &message, sizeof message),
              platform::musicsequence::noErr);
}

inline void addMeta(const platform::musicsequence::MusicTrack& track, double time, std::uint8_t type,
                    const Bytes& payload) {
    // The record ends in a payload of variable length, so it is built as a byte block and viewed
    // through the platform's type. The block is a named local because the pointer must stay valid
    // throughout the call.
    const Bytes block = metaEventBlock(type, payload);
    ASSERT_EQ(platform::musicsequence::MusicTrackNewMetaEvent(
                  track, time, reinterpret_cast<const platform::midi::MIDIMetaEvent*>(block.data()), block.size()),
              platform::musicsequence::noErr);
}

inline void addRawData(const platform::musicsequence::MusicTrack& track, double time, const Bytes& payload) {
    const Bytes block = rawDataBlock(payload);
    ASSERT_EQ(platform::musicsequence::MusicTrackNewMIDIRawDataEvent(
                  track, time, reinterpret_cast<const platform::midi::MIDIRawData*>(block.data()), block.size()),
              platform::musicsequence::noErr);
}

inline void addUserData(const platform::musicsequence::MusicTrack& track, double time, const Bytes& payload) {
    // The raw data block serves here too, since both records are a length followed by that many
    // bytes.
    const Bytes block = rawDataBlock(payload);
    ASSERT_EQ(platform::musicsequence::MusicTrackNewUserEvent(
                  track, time, reinterpret_cast<const platform::midi::MusicEventUserData*>(block.data()), block.size()),
              platform::musicsequence::noErr);
}

// `count` bytes 0, 1, 2 ... wrapping at 256.
inline Bytes countingBytes(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The cast keeps the low eight bits: for a count of 258 the last three bytes are 255, 0
        // and 1. Neighbouring bytes always differ, so a shifted or cut payload is noticed.
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}

// Messages as the line sink prints them: a message of several lines (a
// "\n" inside) becomes that many lines.
inline Lines printed(const Lines& messages) {
    Lines result;
    for (const std::string& message : messages) {
        std::size_t start = 0;
        // For "ab\ncd" the break is found at 2, "ab" is stored and the search resumes at 3; the
        // rest, "cd", is stored after the loop. A space before the break stays on the first line.
        for (std::size_t end; (end = message.find('\n', start)) != std::string::npos; start = end + 1) {
            result.push_back(message.substr(start, end - start));
        }
        // Runs for every message, so an empty message gives one empty line and a trailing break
        // gives an empty last line. In that last case start equals the size, which substr permits.
        result.push_back(message.substr(start));
    }
    return result;
}

// Compares the lines printed since the last take() of the fixture's `lines`
// with the messages given.
#define EXPECT_LINES(...) EXPECT_EQ(lines.take(), ::zov::test::printed(__VA_ARGS__))

// `head` followed by `tail`.
inline Lines concat(Lines head, const Lines& tail) {
    // The head is taken by value, so the caller's list stays as it was and calls can be nested.
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The three lines of the status report for `status`.
inline Lines statusReport(int status, const std::string& meaning) {
    // The meaning is supplied by the caller, so each test spells out the text it expects for a
    // status. The apostrophe is the typographic one, U+2019; a plain one would not match.
    return {"Fehler: " + std::to_string(status),
            "The operation couldn\u2019t be completed. (OSStatus error " + std::to_string(status) + ".)", meaning};
}

// The printed lines of a writer that finds no music track at its track
// index: the lookup's failure (which follows from the platform's
// track index status), its status report, then `writerLine`.
inline Lines missingTrack(const std::string& writerLine) {
    // Six lines in all: two from the message with its break, three from the report, and the
    // writer's own.
    return concat(concat(printed({"MIDISequence::Fehler: -10859. \nFür den Index konnte keine Spur gefunden werden."}),
                         statusReport(-10859, "Falscher Spur Index.")),
                  {writerLine});
}

}  // namespace zov::test
