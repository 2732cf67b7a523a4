// MIDI files loaded and saved again and again, through the node tree of a
// sequence and through the one-track pattern: from the first save on, every
// save gives the same bytes, and what the file holds is there once.
#include "midi/patterns/midi_pattern.h"
#include "platform/musicsequence/music_sequence_file.h"
#include "tests/midi/patterns/pattern_test_support.h"
#include "tests/platform/musicsequence/real_midi_files.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace zov {
namespace {

using namespace platform::musicsequence;
using test::Bytes;

Bytes fromHex(const std::string& digits) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// A file read and saved once through one path: the bytes saved.
using Path = std::function<Bytes(const Bytes&)>;

Bytes throughFile(const Bytes& bytes, const std::function<void(const platform::foundation::URL&)>& loadAndSave) {
    test::TempDir folder;
    const auto path = folder / "song.mid";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    loadAndSave(platform::foundation::URL::fileURL(path.string()));
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loaded, read into the node tree and the tree written back, then saved; a
// sequence of `tracks` tracks before the load.
Path treePath(std::uint16_t tracks) {
    return [tracks](const Bytes& bytes) {
        return throughFile(bytes, [&](const platform::foundation::URL& url) {
            const auto sequence = MIDISequence::make();
            sequence->create(tracks);
            sequence->loadFromFile(url);
            sequence->musicSequenceToSequenceNode();
            sequence->sequenceNodeToMusicSequence();
            sequence->saveToFile(url);
        });
    };
}

Bytes throughPattern(const Bytes& bytes) {
    return throughFile(bytes, [](const platform::foundation::URL& url) {
        const auto pattern = MIDISequence::make<MIDIPattern>();
        pattern->loadFromFile(url);
        pattern->saveToFile(url);
    });
}

MusicSequence loaded(const Bytes& file, MusicSequenceLoadFlags flags) {
    MusicSequence sequence;
    EXPECT_EQ(NewMusicSequence(&sequence), noErr);
    EXPECT_EQ(MusicSequenceFileLoadData(sequence, file, kMusicSequenceFile_MIDIType, flags), noErr);
    return sequence;
}

// The platform's own load and save, with a track for each channel.
Bytes loadedAndSaved(const Bytes& bytes) {
    const MusicSequence sequence = loaded(bytes, kMusicSequenceLoadSMF_ChannelsToTracks);
    Bytes saved;
    EXPECT_EQ(MusicSequenceFileCreateData(sequence, kMusicSequenceFile_MIDIType, 0, 0, &saved), noErr);
    return saved;
}

// What a file holds, track by track as it keeps them: meta events by type,
// notes by channel and key, and each track's length.
struct Held {
    std::map<std::uint8_t, int> metas;
    std::map<std::pair<int, int>, int> notes;
    std::vector<double> lengths;  // the tempo track's first
};

Held heldBy(const Bytes& file) {
    const MusicSequence sequence = loaded(file, kMusicSequenceLoadSMF_PreserveTracks);
    Held held;
    MusicTrack tempo;
    MusicSequenceGetTempoTrack(sequence, &tempo);
    std::vector<MusicTrack> tracks{tempo};
    for (const MusicTrack& track : test::tracksOf(sequence)) {
        tracks.push_back(track);
    }
    for (const MusicTrack& track : tracks) {
        for (const auto& event : test::eventsOf(track)) {
            if (event.type == kMusicEventType_Meta) {
                ++held.metas[event.record[0]];
            } else if (event.type == kMusicEventType_MIDINoteMessage) {
                const auto note = event.as<MIDINoteMessage>();
                ++held.notes[{note.channel, note.note}];
            }
        }
        double length = 0.0;
        std::uint32_t size = sizeof length;
        MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, &length, &size);
        held.lengths.push_back(length);
    }
    return held;
}

// A time signature and an SMPTE offset in the first track, one note in the
// second.
const Bytes kConductorAndNote = fromHex(
    "4d546864000000060001000201e04d54726b0000001500ff58040402180800ff5405600000000000ff2f00"
    "4d54726b0000000d00903c648360803c4000ff2f00");

// A first track with a time signature, a key signature, a track name and a
// text; notes on channels 0 and 9 in two tracks that end at different times.
const Bytes kTwoChannels = test::smfFile(
    1, 96,
    {{0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x59, 0x02, 0xFD, 0x00,
      0x00, 0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g', 0x00, 0xFF, 0x01, 0x02, 'h', 'i', 0x00, 0xFF, 0x2F, 0x00},
     {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 64, 0x81, 0x00, 0xFF, 0x2F, 0x00},
     {0x00, 0x99, 36, 100, 0x30, 0x89, 36, 64, 0x83, 0x00, 0xFF, 0x2F, 0x00}});

TEST(FilesSavedAgain, EveryPathGivesTheSameBytesFromTheFirstSaveOnWithEachEventOnce) {
    test::PrintedLines lines;
    const struct {
        const char* name;
        Path path;
    } paths[] = {
        {"the node tree of a sequence", treePath(1)},
        {"the node tree of a sixteen-track sequence", treePath(16)},
        {"the one-track pattern", throughPattern},
    };
    const struct {
        const char* name;
        Bytes file;
        std::map<std::uint8_t, int> metas;
        std::map<std::pair<int, int>, int> notes;
    } files[] = {
        {"a conductor and a note", kConductorAndNote, {{0x58, 1}, {0x54, 1}}, {{{0, 60}, 1}}},
        {"two channels", kTwoChannels, {{0x58, 1}, {0x59, 1}, {0x03, 1}, {0x01, 1}}, {{{0, 60}, 1}, {{9, 36}, 1}}},
    };
    for (const auto& path : paths) {
        for (const auto& file : files) {
            SCOPED_TRACE(std::string(path.name) + ", " + file.name);
            const Bytes first = path.path(file.file);
            const Held held = heldBy(first);
            EXPECT_EQ(held.metas, file.metas);
            EXPECT_EQ(held.notes, file.notes);
            const Bytes second = path.path(first);
            EXPECT_EQ(second, first);
            EXPECT_EQ(path.path(second), first);
            lines.take();
        }
    }
}

// A file gives each channel a track of its own, in channel order: the tracks
// of channels 0 and 9 are tracks 0 and 1, not 0 and 9. Written back from the
// tree, each channel's events go back into the track they came from, which
// keeps its own end.
TEST(FilesSavedAgain, TheTreeWrittenBackLeavesEachTrackItsEventsAndItsEnd) {
    test::PrintedLines lines;
    for (const std::uint16_t tracks : {1, 16}) {
        SCOPED_TRACE(tracks);
        const Bytes saved = treePath(tracks)(kTwoChannels);
        EXPECT_EQ(saved, loadedAndSaved(kTwoChannels));
        // The tempo track, the channels' two tracks, and the one of the
        // first track's meta events.
        EXPECT_EQ(heldBy(saved).lengths, (std::vector<double>{0.0, 224 / 96.0, 432 / 96.0, 0.0}));
        lines.take();
    }
}

// Debian's openttd-openmsx music through the one-track pattern: every track
// of a file merged into the pattern's one, nothing lost, and every save from
// the first on the same.
TEST(FilesSavedAgain, RealFilesThroughTheOneTrackPatternKeepEverythingAndSaveTheSameBytes) {
    const auto files = test::realMidiFiles();
    if (files.empty()) {
        GTEST_SKIP() << "No MIDI files in " << test::kRealMidiFolder
                     << ": install Debian's openttd-openmsx (scripts/install-deps lists it).";
    }
    test::PrintedLines lines;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::ifstream in(path, std::ios::binary);
        const Bytes original{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const Bytes first = throughPattern(original);
        const Held held = heldBy(first);
        const Held all = heldBy(loadedAndSaved(original));
        EXPECT_EQ(held.metas, all.metas);
        EXPECT_EQ(held.notes, all.notes);
        EXPECT_EQ(held.lengths.size(), 2u);  // the tempo track and the pattern's
        EXPECT_EQ(throughPattern(first), first);
        lines.take();
    }
}

}  // namespace
}  // namespace zov
