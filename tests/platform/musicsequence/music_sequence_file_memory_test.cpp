// Loading and saving standard MIDI files with less memory than they need:
// the load answers with a status and leaves the sequence as it was, the save
// answers with a status and leaves the old file (or bytes) as they were.
#include "platform/musicsequence/music_sequence_file.h"
#include "tests/platform/musicsequence/sequence_fixtures.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace platform::musicsequence;
using zov::test::Bytes;
using zov::test::eventsOf;
using zov::test::noteRunFile;

// What a sequence holds, as the interface shows it.
struct Content {
    std::int16_t resolution = 0;
    std::vector<std::vector<zov::test::SeenEvent>> tracks;  // the tempo track first

    bool operator==(const Content& other) const {
        if (resolution != other.resolution || tracks.size() != other.tracks.size()) {
            return false;
        }
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            if (tracks[t].size() != other.tracks[t].size()) {
                return false;
            }
            for (std::size_t e = 0; e < tracks[t].size(); ++e) {
                const auto& a = tracks[t][e];
                const auto& b = other.tracks[t][e];
                if (a.time != b.time || a.type != b.type || a.record != b.record) {
                    return false;
                }
            }
        }
        return true;
    }
};

Content contentOf(const MusicSequence& sequence) {
    Content content;
    MusicTrack tempo;
    EXPECT_EQ(MusicSequenceGetTempoTrack(sequence, &tempo), noErr);
    std::uint32_t size = sizeof content.resolution;
    MusicTrackGetProperty(tempo, kSequenceTrackProperty_TimeResolution, &content.resolution, &size);
    content.tracks.push_back(eventsOf(tempo));
    std::uint32_t count = 0;
    EXPECT_EQ(MusicSequenceGetTrackCount(sequence, &count), noErr);
    for (std::uint32_t i = 0; i < count; ++i) {
        MusicTrack track;
        EXPECT_EQ(MusicSequenceGetIndTrack(sequence, i, &track), noErr);
        content.tracks.push_back(eventsOf(track));
    }
    return content;
}

// A sequence of two tracks with a note each, and a tempo.
MusicSequence heldSequence() {
    MusicSequence sequence;
    EXPECT_EQ(NewMusicSequence(&sequence), noErr);
    MusicTrack tempo;
    EXPECT_EQ(MusicSequenceGetTempoTrack(sequence, &tempo), noErr);
    EXPECT_EQ(MusicTrackNewExtendedTempoEvent(tempo, 0.0, 90.0), noErr);
    for (std::uint8_t key : {60, 64}) {
        MusicTrack track;
        EXPECT_EQ(MusicSequenceNewTrack(sequence, &track), noErr);
        const MIDINoteMessage note{0, key, 100, 0, 1.0f};
        EXPECT_EQ(MusicTrackNewMIDINoteEvent(track, 1.0, &note), noErr);
    }
    return sequence;
}

// With budgets from a few kilobytes up to what the load needs, each a
// quarter more than the one before, the load runs out of memory at every
// stage (the file's bytes, its events as read, its tracks, the sequence's),
// always with the status, the sequence as it was; then it loads whole.
TEST(MusicSequenceFileMemory, ALoadThatCannotGetItsMemoryFailsWithAStatusAndChangesNothing) {
    const Bytes file = noteRunFile(5000);
    zov::test::TempDir folder;
    const auto path = folder / "notes.mid";
    zov::test::writeFile(path, std::string(file.begin(), file.end()));
    const auto url = platform::foundation::URL::fileURL(path.string());

    for (const bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "from a file" : "from bytes");
        const MusicSequence sequence = heldSequence();
        const Content before = contentOf(sequence);
        int failures = 0;
        OSStatus status = kAudio_MemFullError;
        for (double budget = 4096; status == kAudio_MemFullError && budget < 1e9; budget *= 1.25) {
            {
                const zov::test::HeapBudget heap(static_cast<std::size_t>(budget));
                status = fromFile ? MusicSequenceFileLoad(sequence, url, kMusicSequenceFile_MIDIType, 0)
                                  : MusicSequenceFileLoadData(sequence, file, kMusicSequenceFile_MIDIType, 0);
            }
            if (status == kAudio_MemFullError) {
                ++failures;
                ASSERT_TRUE(contentOf(sequence) == before) << "within " << budget << " bytes";
            }
        }
        ASSERT_EQ(status, noErr);
        EXPECT_GE(failures, 20);
        const Content loaded = contentOf(sequence);
        ASSERT_EQ(loaded.tracks.size(), 2u);
        EXPECT_EQ(loaded.tracks[1].size(), 5000u);
    }
}

// The same budgets for writing a sequence of 5,000 notes, as a file over an
// old one and as bytes: each time short the status, the old file whole and
// nothing beside it, the bytes as they were; then the file as written freely.
TEST(MusicSequenceFileMemory, ASaveThatCannotGetItsMemoryFailsWithAStatusAndKeepsTheOldFile) {
    zov::test::TempDir folder;
    const auto path = folder / "notes.mid";
    const Bytes file = noteRunFile(5000);
    zov::test::writeFile(path, std::string(file.begin(), file.end()));
    const auto url = platform::foundation::URL::fileURL(path.string());
    MusicSequence sequence;
    ASSERT_EQ(NewMusicSequence(&sequence), noErr);
    ASSERT_EQ(MusicSequenceFileLoad(sequence, url, kMusicSequenceFile_MIDIType, 0), noErr);
    std::vector<std::uint8_t> written;
    ASSERT_EQ(MusicSequenceFileCreateData(sequence, kMusicSequenceFile_MIDIType, 0, 480, &written), noErr);
    const Bytes old{'o', 'l', 'd'};
    const auto readBack = [&path] {
        std::ifstream in(path, std::ios::binary);
        return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };

    for (const bool toFile : {true, false}) {
        SCOPED_TRACE(toFile ? "to a file" : "to bytes");
        zov::test::writeFile(path, std::string(old.begin(), old.end()));
        int failures = 0;
        OSStatus status = kAudio_MemFullError;
        std::vector<std::uint8_t> bytes = old;
        for (double budget = 4096; status == kAudio_MemFullError && budget < 1e9; budget *= 1.25) {
            {
                const zov::test::HeapBudget heap(static_cast<std::size_t>(budget));
                status = toFile ? MusicSequenceFileCreate(sequence, url, kMusicSequenceFile_MIDIType,
                                                          kMusicSequenceFileFlags_EraseFile, 480)
                                : MusicSequenceFileCreateData(sequence, kMusicSequenceFile_MIDIType, 0, 480, &bytes);
            }
            if (status == kAudio_MemFullError) {
                ++failures;
                ASSERT_EQ(toFile ? readBack() : bytes, old) << "within " << budget << " bytes";
                ASSERT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                                        std::filesystem::directory_iterator()),
                          1);
            }
        }
        ASSERT_EQ(status, noErr);
        EXPECT_GE(failures, 5);
        EXPECT_EQ(toFile ? readBack() : bytes, written);
    }
}

}  // namespace
