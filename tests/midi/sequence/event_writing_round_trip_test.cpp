// Every kind of event written by its builder, then read back: from the music
// track by the import, from a MIDI file saved and loaded again, and from
// that file by an independent reader.
#include "common/text_extensions.h"
#include "midi/model/node_text.h"
#include "midi/sequence/midi_sequence.h"
#include "tests/midi/sequence/sequence_test_support.h"
#include "tests/platform/musicsequence/real_midi_files.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <typeinfo>

namespace zov {
namespace {

using namespace platform::musicsequence;
using test::Bytes;
using test::hex;

// Where a kind comes back from as the very node it was written as.
enum class ComesBack { fromTrackAndFile, fromTrackOnly, asAnotherNode };

// One row of the table that drives all four tests. `write` takes the beat as a parameter because
// the tests place the same event differently: alone at beat 2.0, or in a row with the other kinds,
// one beat or 0.75 beats apart. `name` only labels a failure through SCOPED_TRACE.
struct Kind {
    const char* name;
    std::function<void(MIDISequence&, double)> write;
    // Each entry reads "<what> <tick> <rest>", and one event may give several, as a note gives an
    // "on" and an "off". An empty list is read together with `comesBack`: with fromTrackAndFile
    // the kind stays out of the file mido reads, with another value it is written and mido is
    // expected to list nothing for it, as for the end of track.
    std::vector<std::string> listed;  // what mido lists for it at tick 0; nothing for what it cannot read
    // The default suits kinds that survive both ways. Only the end of track, the set tempo and the
    // generic meta override it.
    ComesBack comesBack = ComesBack::fromTrackAndFile;
};

// Built once on the first call and shared by reference. The order of the rows matters, since two
// tests give each row the next free beat. The expected ticks count 480 to a beat: the note lasts
// 1.5 beats, so its "off" stands at 1.5 * 480 = 720 and carries the release velocity 64. The set
// tempo's bytes 07 A1 20 are the number 500000, microseconds per beat.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        {"note",
         [](MIDISequence& s, double at) { s.createNoteEvent(at, 2, 60, 100, 64, 1.5f); },
         {"on 0 2 60 100", "off 720 2 60 64"}},
        {"poly pressure",
         [](MIDISequence& s, double at) { s.createPolyphonicPressureEvent(at, 1, 60, 33); },
         {"message 0 A13C21"}},
        {"controller", [](MIDISequence& s, double at) { s.createControllerEvent(at, 3, 7, 90); }, {"message 0 B3075A"}},
        {"program change",
         [](MIDISequence& s, double at) { s.createProgramChangeEvent(at, 9, 5); },
         {"message 0 C905"}},
        {"channel pressure",
         [](MIDISequence& s, double at) { s.createAfterTouchEvent(at, 4, 77); },
         {"message 0 D44D"}},
        {"pitch bend",
         [](MIDISequence& s, double at) { s.createPitchWheelEvent(at, 0, 0x40, 0x01); },
         {"message 0 E04001"}},
        {"system exclusive",
         [](MIDISequence& s, double at) {
             // All five bytes go in, with F0 and F7 around them; mido lists only the three
             // between, 43 10 4C.
             s.createSysExEvent(at, 5, {0xF0, 0x43, 0x10, 0x4C, 0xF7});
         },
         {"sysex 0 43104C"}},
        {"time code", [](MIDISequence& s, double at) { s.createSystemTimeCodeEvent(at, 0x35); }, {}},
        {"song position",
         [](MIDISequence& s, double at) { s.createSystemSongPositionPointerEvent(at, 0x01, 0x7F); },
         {}},
        {"song select", [](MIDISequence& s, double at) { s.createSystemSongSelectEvent(at, 3); }, {}},
        {"tune request", [](MIDISequence& s, double at) { s.createSystemTuneRequestEvent(at); }, {}},
        {"clock", [](MIDISequence& s, double at) { s.createSystemTimingClockEvent(at); }, {}},
        {"start", [](MIDISequence& s, double at) { s.createSystemStartEvent(at); }, {}},
        {"continue", [](MIDISequence& s, double at) { s.createSystemContinueEvent(at); }, {}},
        {"stop", [](MIDISequence& s, double at) { s.createSystemStopEvent(at); }, {}},
        {"active sensing", [](MIDISequence& s, double at) { s.createSystemActiveSensingEvent(at); }, {}},
        {"reset", [](MIDISequence& s, double at) { s.createSystemResetEvent(at); }, {}},
        {"sequence number",
         [](MIDISequence& s, double at) { s.createMetaSequenceNumberEvent(at, 0x0102); },
         {"meta 0 00 0102"}},
        {"text", [](MIDISequence& s, double at) { s.createMetaTextEvent(at, "Grüße"); }, {"meta 0 01 4772C3BCC39F65"}},
        {"copyright", [](MIDISequence& s, double at) { s.createMetaCopyrightEvent(at, "(c)"); }, {"meta 0 02 286329"}},
        {"track name",
         [](MIDISequence& s, double at) { s.createMetaTrackNameEvent(at, "Bass"); },
         {"meta 0 03 42617373"}},
        {"instrument name",
         [](MIDISequence& s, double at) { s.createMetaInstrumentNameEvent(at, "Oud"); },
         {"meta 0 04 4F7564"}},
        {"lyrics", [](MIDISequence& s, double at) { s.createMetaLyricsEvent(at, "la"); }, {"meta 0 05 6C61"}},
        {"marker", [](MIDISequence& s, double at) { s.createMetaMarkerEvent(at, "A"); }, {"meta 0 06 41"}},
        {"cue point", [](MIDISequence& s, double at) { s.createMetaCuePointEvent(at, "go"); }, {"meta 0 07 676F"}},
        // mido 1.2.10 loses the delta time of a meta type it does not know,
        // as the program name.
        {"program name", [](MIDISequence& s, double at) { s.createMetaProgramNameEvent(at, "P"); }, {}},
        {"device name", [](MIDISequence& s, double at) { s.createMetaDeviceNameEvent(at, "D"); }, {"meta 0 09 44"}},
        {"channel prefix", [](MIDISequence& s, double at) { s.createMetaChannelPrefixEvent(at, 3); }, {"meta 0 20 03"}},
        {"port", [](MIDISequence& s, double at) { s.createMetaMidiPortEvent(at, 2); }, {"meta 0 21 02"}},
        // A MIDI file ends every track with an end of track of its own.
        {"end of track",
         [](MIDISequence& s, double at) { s.createMetaEndOfTrackEvent(at); },
         {},
         ComesBack::fromTrackOnly},
        // A file's set tempo comes back as a tempo event.
        {"set tempo",
         [](MIDISequence& s, double at) { s.createMetaSetTempoEvent(at, 0x07, 0xA1, 0x20); },
         {"tempo 0 500000"},
         ComesBack::fromTrackOnly},
        {"SMPTE offset",
         [](MIDISequence& s, double at) { s.createMetaSMTPOffsetEvent(at, 1, 2, 3, 4, 5); },
         {"meta 0 54 0102030405"}},
        {"time signature",
         [](MIDISequence& s, double at) { s.createMetaTimeSignatureEvent(at, 6, 3, 24, 8); },
         {"meta 0 58 06031808"}},
        {"key signature",
         [](MIDISequence& s, double at) { s.createMetaKeySignatureEvent(at, 0xFD, 1); },
         {"meta 0 59 FD01"}},
        {"sequencer specific",
         [](MIDISequence& s, double at) {
             // The listing is expected to hold just the three bytes handed over, although the
             // number before them is 10.
             s.createMetaSequencerSpecificEvent(at, 10, {1, 2, 3});
         },
         {"meta 0 7F 010203"}},
        // It comes back as the marker it is, without the three header bytes.
        {"generic meta",
         [](MIDISequence& s, double at) {
             // The length 6 covers three header bytes and three of text; 'c', 'u', 'e' are the 63
             // 75 65 that mido lists. This writer also prints its bytes, so a test that runs it
             // has to expect a META line.
             s.createMetaEvent(at, 6, {0xFD, 0x06, 0x00, 'c', 'u', 'e'}, META_MARKER);
         },
         {"meta 0 06 637565"},
         ComesBack::asAnotherNode},
    };
    return all;
}

// A sequence of sixteen tracks holding one event of `kind` at beat 2.0.
std::shared_ptr<MIDISequence> writtenSequence(const Kind& kind) {
    const auto sequence = MIDISequence::make();
    // Sixteen tracks give every channel its own. A channel without a track would get its node in
    // the tree but no event in the music track, and nothing could be read back.
    sequence->create(16);
    kind.write(*sequence, 2.0);
    return sequence;
}

// Flattens a tree into one text per event, the tempo track included, so that two trees can be
// compared with a plain ==.
std::vector<std::string> fieldsOfTree(const SequenceNode& tree) {
    std::vector<std::string> fields;
    for (const auto& event : tree.tempoTrack()->events()) {
        fields.push_back(test::fieldsOf(*event));
    }
    for (const auto& track : tree.tracks()) {
        for (const auto& event : track->events()) {
            fields.push_back(test::fieldsOf(*event));
        }
    }
    // Sorted because an import may meet the events in another order than they were written.
    // Duplicates stay in, so an event read twice still shows as a difference.
    std::sort(fields.begin(), fields.end());
    return fields;
}

// No file is involved here: a second MIDISequence is given the music sequence of the first and
// builds its own tree from it. A difference therefore comes from the writer or from the import,
// not from saving or loading.
TEST(EventWritingRoundTrip, EveryKindComesBackFromItsTrackAsTheSameNode) {
    test::PrintedLines lines;
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        // The generic meta is left out because it returns as a marker, whose node differs from the
        // one written.
        if (kind.comesBack == ComesBack::asAnotherNode) {
            continue;
        }
        const auto written = writtenSequence(kind);
        // A refused write would be logged, so silence is part of the result. The generic meta,
        // which prints even when it succeeds, was skipped above.
        EXPECT_TRUE(lines.take().empty());
        const auto readBack = MIDISequence::make();
        readBack->create(16);
        readBack->setMusicSequence(written->getMusicSequence());
        readBack->musicSequenceToSequenceNode();
        const auto expected = fieldsOfTree(*written->getSequenceNode());
        // Without this check two empty trees would compare equal and a writer that files nothing
        // would pass. Being an ASSERT, it ends the whole test, not just this kind.
        ASSERT_EQ(expected.size(), 1u);
        EXPECT_EQ(fieldsOfTree(*readBack->getSequenceNode()), expected);
        // Throws away what the import printed; otherwise the check for silence would fail for the
        // next kind.
        lines.take();
    }
}

// The kinds mido cannot read, such as the clock or the program name, are checked here too, since
// this test needs only the project's own reader.
TEST(EventWritingRoundTrip, EveryKindAMidiFileHoldsComesBackFromTheFile) {
    test::TempDir folder;
    test::PrintedLines lines;
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        if (kind.comesBack != ComesBack::fromTrackAndFile) {
            continue;
        }
        const auto written = writtenSequence(kind);
        // Each round uses the same path, so the load has to find the file just saved: one left
        // over from the kind before would not match.
        const auto url = platform::foundation::URL::fileURL((folder / "kind.mid").string());
        written->saveToFile(url);
        const auto readBack = MIDISequence::make();
        readBack->create(16);
        readBack->loadFromFile(url);
        readBack->musicSequenceToSequenceNode();
        EXPECT_EQ(fieldsOfTree(*readBack->getSequenceNode()), fieldsOfTree(*written->getSequenceNode()));
        lines.take();
    }
}

TEST(EventWritingRoundTrip, AnIndependentReaderReadsTheFileWritten) {
    // Without mido the test counts as skipped, not failed, so a green run on such a machine says
    // nothing about the independent reader.
    if (!test::midoIsInstalled()) {
        GTEST_SKIP() << "Debian's python3-mido is not installed (scripts/install-deps lists it).";
    }
    test::TempDir folder;
    test::PrintedLines lines;
    // All kinds it can read in one file, one beat apart; mido refuses system
    // messages in a MIDI file's escapes, so those stay out.
    const auto sequence = MIDISequence::make();
    sequence->create(16);
    std::vector<std::string> expected;
    double at = 0.0;
    for (const Kind& kind : kinds()) {
        // Leaves out the system messages and the program name. The end of track also has an empty
        // list but passes this condition: it is written on purpose, to see that the save drops it
        // with a warning.
        if (kind.listed.empty() && kind.comesBack == ComesBack::fromTrackAndFile) {
            continue;
        }
        kind.write(*sequence, at);
        for (const std::string& line : kind.listed) {
            // "<what> <tick> <rest>", the tick moved by the kind's beat.
            const auto first = line.find(' ');
            // For "off 720 2 60 64" the spaces are at 3 and 7, and the text between them is "720".
            // A poly pressure written at beat 1 turns "message 0 A13C21" into "message 480
            // A13C21"; the rest keeps its leading space.
            const auto second = line.find(' ', first + 1);
            const long tick = std::stol(line.substr(first + 1, second - first - 1)) + std::lround(at * 480);
            expected.push_back(line.substr(0, first) + " " + std::to_string(tick) + line.substr(second));
        }
        // Moves on only after a kind was written, so skipped kinds leave no gap.
        at += 1.0;
    }
    const auto path = (folder / "kinds.mid").string();
    sequence->saveToFile(platform::foundation::URL::fileURL(path));
    // Exactly two lines may appear, one for the end of track and one for the generic meta, whose
    // 253, 6, 0 is the header FD 06 00 and 99, 117, 101 the text "cue". A refused write would add
    // lines and fail here.
    EXPECT_EQ(lines.take(), (std::vector<std::string>{"MusicSequence: WARNING: 1 event of end of track not saved: a "
                                                      "track of a MIDI file ends once, after its last event.",
                                                      "META: length: 6, data : [253, 6, 0, 99, 117, 101]"}));

    std::vector<std::string> listed;
    const auto listings = test::midoListing({path});
    for (const std::string& line : listings.at(path)) {
        listed.push_back(line.substr(line.find(' ') + 1));  // without the track it came from
    }
    // Mido's lines come track by track, the expected ones in the order of the table; sorting both
    // as text makes them comparable.
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

TEST(EventWritingRoundTrip, ATreeExportedSavedAndImportedAgainIsTheSameTree) {
    test::TempDir folder;
    test::PrintedLines lines;
    const auto written = MIDISequence::make();
    written->create(16);
    double at = 0.0;
    for (const Kind& kind : kinds()) {
        // The other three kinds would make the trees differ: one is not saved, one returns as a
        // tempo event and one as a marker.
        if (kind.comesBack == ComesBack::fromTrackAndFile) {
            kind.write(*written, at);
            // Steps of 0.75 beats put events between the beats, yet 0.75 * 480 = 360 is a whole
            // number of ticks, so no position is rounded in the file.
            at += 0.75;
        }
    }
    // Refers to the tree `written` holds, so the tempo events added below are part of what the end
    // of the test compares with.
    const auto& tree = *written->getSequenceNode();
    // At 120 a beat lasts exactly 500000 microseconds. At 90 it lasts 666666.67, which a file can
    // hold only as a whole number, and the tempo must still compare equal.
    for (const auto& [position, bpm] : {std::pair{0.0, 120.0}, std::pair{8.0, 90.0}}) {
        auto tempo = std::make_shared<TempoEvent>();
        tempo->setPosition(position);
        tempo->setValue(bpm);
        // This puts the tempo into the tree only; it reaches the music sequence, and so the file,
        // through the export that follows.
        tree.tempoTrack()->addEvent(tempo);
    }
    // Whatever the writers put into the tracks is replaced from the tree.
    written->sequenceNodeToMusicSequence();
    const auto url = platform::foundation::URL::fileURL((folder / "tree.mid").string());
    written->saveToFile(url);

    const auto readBack = MIDISequence::make();
    readBack->create(16);
    readBack->loadFromFile(url);
    readBack->musicSequenceToSequenceNode();
    EXPECT_EQ(fieldsOfTree(*readBack->getSequenceNode()), fieldsOfTree(tree));
    lines.take();
}

}  // namespace
}  // namespace zov
