// Loading standard MIDI files with less memory than the load needs: the
// load answers with a status and leaves the sequence as it was.
#include "platform/musicsequence/music_sequence_file.h"
#include "tests/platform/musicsequence/sequence_fixtures.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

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

}  // namespace
