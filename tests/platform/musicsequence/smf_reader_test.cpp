// The reader of standard MIDI files on what it must refuse, and on the
// liberties real files take that it must read.
#include "platform/musicsequence/music_sequence_file.h"
#include "platform/musicsequence/smf_reader.h"
#include "tests/platform/musicsequence/sequence_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform::musicsequence;
using zov::test::Bytes;
using zov::test::mtrk;
using zov::test::smfFile;

// `a` comes in by value, so a caller can move a growing file in and take it back, as the liberties
// test does, without copying the bytes gathered so far.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Writes the four fields just as given and checks nothing, where `smfFile` always writes length 6
// and the true number of tracks. That lets a test declare a length or a track count the file does
// not honour. The result is 14 bytes whatever `length` says, so a length of 8 needs two more bytes
// appended.
Bytes header(std::uint32_t length, std::uint16_t format, std::uint16_t tracks, std::uint16_t division) {
    Bytes bytes{'M', 'T', 'h', 'd'};
    zov::test::appendBigEndian(bytes, length, 4);
    zov::test::appendBigEndian(bytes, format, 2);
    zov::test::appendBigEndian(bytes, tracks, 2);
    zov::test::appendBigEndian(bytes, division, 2);
    return bytes;
}

// Reads `file`, expects it to be refused and hands back the reason. The check is an EXPECT because
// ASSERT cannot be used in a function that returns a value: if a file is wrongly accepted, the
// failure is recorded and the caller still compares the text. The view outlives `result`, so the
// text must have storage of its own.
std::string_view refusal(const Bytes& file) {
    const auto result = smf::read(file);
    EXPECT_FALSE(result.file.has_value());
    return result.error;
}

TEST(SmfReader, RefusesWhatItCannotReadWholeAndSaysWhy) {
    // The smallest complete track: delta 0, then the end-of-track meta event. Rows that use it are
    // therefore wrong only in the respect their name gives.
    const Bytes endOfTrack{0x00, 0xFF, 0x2F, 0x00};
    Bytes cutChunk = smfFile(1, 96, {endOfTrack});
    // The chunk still declares 4 bytes, but only 3 are left in the file.
    cutChunk.pop_back();
    // One byte of data follows a declared length of 0xFFFFFFFF. The data starts at offset 22, so
    // an end worked out in 32 bits would wrap to 21 and seem to lie inside the file.
    Bytes hugeChunk = concat(header(6, 1, 1, 96), {'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0x00});
    // Some rows also fix which check wins. Format 0 with a count of 0 is reported as having no
    // track, not as having a wrong count for its format. Others sit right at a limit: the header
    // cut short is 13 bytes, one less than a header needs, and the delta of five bytes has four
    // continuation bytes before its last. Division 0xE728 has its top bit set, which marks SMPTE
    // timing.
    const struct {
        const char* name;
        Bytes file;
        // Compared in full, so rewording a message in the reader means changing it here too.
        std::string_view error;
    } cases[] = {
        {"empty", {}, "the file does not begin with a MIDI file header"},
        {"a RIFF wrapper", concat({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D'},
                                  smfFile(0, 96, {endOfTrack})),
         "the file does not begin with a MIDI file header"},
        {"a header cut short", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0},
         "the file does not begin with a MIDI file header"},
        {"a header length below 6", concat(header(5, 0, 1, 96), mtrk(endOfTrack)),
         "the file's header is too short"},
        {"a header length past the end", header(100, 0, 1, 96),
         "the file's header runs past the end of the file"},
        {"format 3", smfFile(3, 96, {endOfTrack}), "the file's format is not 0, 1 or 2"},
        {"division 0", smfFile(1, 0, {endOfTrack}), "the file's division is 0"},
        {"SMPTE timing", smfFile(1, 0xE728, {endOfTrack}), "the file is timed in SMPTE frames"},
        {"no track", header(6, 1, 0, 96), "the file has no track"},
        {"fewer tracks than declared", concat(header(6, 1, 3, 96), mtrk(endOfTrack)),
         "the file holds fewer tracks than its header declares"},
        {"65535 tracks declared, one there", concat(header(6, 1, 0xFFFF, 96), mtrk(endOfTrack)),
         "the file holds fewer tracks than its header declares"},
        {"format 0 with two tracks", smfFile(0, 96, {endOfTrack, endOfTrack}),
         "a format 0 file declares other than one track"},
        {"format 0 declaring no track", concat(header(6, 0, 0, 96), mtrk(endOfTrack)),
         "the file has no track"},
        {"a data byte after system exclusive",
         smfFile(0, 96, {{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x03, 0x43, 0x10, 0xF7, 0x60, 0x3C, 0x00}}),
         "a data byte stands where a status byte must"},
        {"a data byte after an escape",
         smfFile(0, 96, {{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF7, 0x01, 0xF8, 0x60, 0x3C, 0x00}}),
         "a data byte stands where a status byte must"},
        {"a track cut short", cutChunk, "a chunk runs past the end of the file"},
        {"a chunk length of 2^32 - 1", hugeChunk, "a chunk runs past the end of the file"},
        {"a delta of five bytes", smfFile(0, 96, {{0x80, 0x80, 0x80, 0x80, 0x00, 0xF8}}),
         "a variable-length quantity is longer than four bytes"},
        {"a delta cut off", smfFile(0, 96, {{0x00, 0xF8, 0x81}}),
         "a variable-length quantity is cut off"},
        {"a delta and no event", smfFile(0, 96, {{0x00, 0xF8, 0x10}}),
         "an event is missing after its delta time"},
        {"running status without a status", smfFile(0, 96, {{0x00, 0x3C, 0x40}}),
         "a data byte stands where a status byte must"},
        {"a status byte inside a message", smfFile(0, 96, {{0x00, 0x90, 0x3C, 0x90}}),
         "a message's data byte has its high bit set"},
        {"a message cut off", smfFile(0, 96, {{0x00, 0x90, 0x3C}}),
         "a message is cut off at the end of its track"},
        {"a meta event without a type", smfFile(0, 96, {{0x00, 0xFF}}), "a meta event has no type"},
        {"a meta event longer than its track", smfFile(0, 96, {{0x00, 0xFF, 0x01, 0x05, 'a'}}),
         "an event's data runs past the end of its track"},
        {"a meta length of 0x0FFFFFFF", smfFile(0, 96, {{0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F}}),
         "an event's data runs past the end of its track"},
        {"a meta length cut off", smfFile(0, 96, {{0x00, 0xFF, 0x01, 0x81}}),
         "a variable-length quantity is cut off"},
        {"system exclusive longer than its track", smfFile(0, 96, {{0x00, 0xF0, 0x05, 0x43, 0xF7}}),
         "an event's data runs past the end of its track"},
        {"an escape longer than its track", smfFile(0, 96, {{0x00, 0xF7, 0x02, 0xF8}}),
         "an event's data runs past the end of its track"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.file), c.error);
        // A new sequence for each row, so that no row's load can be affected by an earlier one.
        MusicSequence sequence;
        NewMusicSequence(&sequence);
        // The loader gives one status for every reason; the text that tells them apart comes only
        // from `smf::read`.
        EXPECT_EQ(MusicSequenceFileLoadData(sequence, c.file, kMusicSequenceFile_MIDIType, 0),
                  kAudioFileInvalidFileError);
    }
}

TEST(SmfReader, RefusesFilesBeyondItsCaps) {
    // These zeros are no MIDI header either, so the expected message also shows that size is
    // checked before the header.
    EXPECT_EQ(refusal(Bytes(kMusicSequenceFileMaximumBytes + 1, 0)), "the file is too large");

    // Three bytes an event under running status: a note-on at every tick.
    Bytes body{0x00, 0x90, 0x3C, 0x40};
    // The body already holds one event, so counting from 1 up to and including the cap makes
    // exactly one event too many.
    for (std::size_t i = 1; i <= kMusicSequenceFileMaximumEvents; ++i) {
        body.insert(body.end(), {0x00, 0x3C, 0x40});
    }
    // The file is 26 bytes plus three for each event up to the cap. It must stay within the byte
    // cap, or the size check would refuse it first with the other message.
    EXPECT_EQ(refusal(smfFile(0, 96, {body})), "the file has too many events");
}

TEST(SmfReader, ReadsTheLibertiesRealFilesTake) {
    // Two more header bytes than six, an unknown chunk, running status across
    // a meta event and a bare clock message, events after the end of track,
    // and a few stray bytes after the last chunk.
    Bytes file = header(8, 1, 1, 96);
    // Covered by the declared length of 8. A reader that assumed six bytes would look for the
    // first chunk at 0xAB.
    file.insert(file.end(), {0xAB, 0xCD});
    // Must be skipped by its own length and not counted as the one track the header declares.
    file = concat(std::move(file), {'X', 'F', 'I', 'H', 0, 0, 0, 2, 1, 2});
    file = concat(std::move(file), mtrk({0x00, 0x90, 0x3C, 0x40,        // note-on
                                         0x10, 0xFF, 0x01, 0x01, 'x',   // text
                                         0x00, 0x3E, 0x41,              // running status
                                         0x00, 0xF8,                    // clock
                                         0x08, 0x3C, 0x00,              // running status again
                                         0x20, 0xFF, 0x2F, 0x00,        // end of track at 56
                                         0x00, 0x90, 0x40, 0x40}));     // after the end
    // Three bytes are too few for a chunk header, which takes eight.
    file.insert(file.end(), {0, 0, 0});
    const auto result = smf::read(file);
    ASSERT_TRUE(result.file.has_value()) << result.error;
    ASSERT_EQ(result.file->tracks.size(), 1u);
    const auto& track = result.file->tracks[0];
    // The deltas add up: 0x10 + 0x08 + 0x20 = 16 + 8 + 32 = 56.
    EXPECT_EQ(track.endTick, 56u);
    // Two note-ons, the text, the clock and the closing note. The end-of-track event sets
    // `endTick` but is not stored, and the note after it is dropped.
    ASSERT_EQ(track.events.size(), 5u);
    EXPECT_EQ(track.events[1].kind, smf::EventKind::Meta);
    EXPECT_EQ(track.events[2].status, 0x90);
    EXPECT_EQ(track.events[2].data1, 0x3E);
    EXPECT_EQ(track.events[3].status, 0xF8);
    EXPECT_EQ(track.events[4].tick, 24u);
    // The status comes from the first note-on, carried past both the text and the clock. A note-on
    // of velocity 0 stays as it is and is not turned into a note-off.
    EXPECT_EQ(track.events[4].status, 0x90);
    EXPECT_EQ(track.events[4].data2, 0);
}

// Once the declared tracks are read, what follows is not examined, so an overlong chunk that would
// be refused among the tracks is harmless here.
TEST(SmfReader, ReadsTheTracksItsHeaderDeclaresAndNothingAfterThem) {
    const Bytes endOfTrack{0x00, 0xFF, 0x2F, 0x00};
    const Bytes note{0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    const struct {
        const char* name;
        Bytes after;
    } cases[] = {
        // What other programs append: a chunk header whose length runs past
        // the end, and padding.
        {"a chunk that runs past the end", {'X', 'Y', 'Z', 'W', 0x7F, 0xFF, 0xFF, 0xFF, 1, 2}},
        {"padding", Bytes(64, 0)},
        {"a track beyond the declared count", mtrk(note)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // `smfFile` writes a count of 2, so whatever `after` holds lies beyond the declared
        // tracks.
        const Bytes file = concat(smfFile(1, 96, {endOfTrack, note}), c.after);
        const auto result = smf::read(file);
        ASSERT_TRUE(result.file.has_value()) << result.error;
        ASSERT_EQ(result.file->tracks.size(), 2u);
        EXPECT_EQ(result.file->tracks[1].events.size(), 2u);
        MusicSequence sequence;
        NewMusicSequence(&sequence);
        ASSERT_EQ(MusicSequenceFileLoadData(sequence, file, kMusicSequenceFile_MIDIType, 0), noErr);
        std::uint32_t count = 0;
        MusicSequenceGetTrackCount(sequence, &count);
        // Two tracks are read but one is counted: the first track of a format 1 file is the tempo
        // track, which the count leaves out. Had the appended track been loaded, this would be 2.
        EXPECT_EQ(count, 1u);
    }
}

// The counterpart of the refused row with a data byte after system exclusive: here a new status
// byte follows it, so reading goes on.
TEST(SmfReader, RunningStatusEndsAtSystemExclusiveButNotAtAMetaEvent) {
    // A note-on, a meta event, running status; then system exclusive and a
    // note-on of its own status, whose note-off stands in running status again.
    const auto result = smf::read(smfFile(0, 96, {{0x00, 0x90, 0x3C, 0x40,
                                                   0x00, 0xFF, 0x01, 0x01, 'x',
                                                   0x10, 0x3C, 0x00,
                                                   0x00, 0xF0, 0x03, 0x43, 0x10, 0xF7,
                                                   0x00, 0x90, 0x3E, 0x40,
                                                   0x60, 0x3E, 0x00}}));
    ASSERT_TRUE(result.file.has_value()) << result.error;
    const auto& events = result.file->tracks[0].events;
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[2].status, 0x90);
    EXPECT_EQ(events[2].tick, 0x10u);
    EXPECT_EQ(events[3].kind, smf::EventKind::SystemExclusive);
    // Taken from the note-on after the system exclusive, the only status that can still be
    // running.
    EXPECT_EQ(events[5].status, 0x90);
    EXPECT_EQ(events[5].data1, 0x3E);
    // 0x10 from the first note-off plus 0x60; the events between have delta 0.
    EXPECT_EQ(events[5].tick, 0x70u);
}

// Program change takes one data byte. If the reader took two, 0x60 would be swallowed and the
// clock's delta lost. The second track is a chunk of length 0, which is valid and ends at tick 0.
TEST(SmfReader, ATrackWithoutEndOfTrackEndsAtItsLastEvent) {
    const auto result = smf::read(smfFile(1, 96, {{0x00, 0xC0, 0x05, 0x60, 0xF8}, {}}));
    ASSERT_TRUE(result.file.has_value()) << result.error;
    EXPECT_EQ(result.file->tracks[0].endTick, 0x60u);
    EXPECT_EQ(result.file->tracks[1].endTick, 0u);
    EXPECT_TRUE(result.file->tracks[1].events.empty());
}

}  // namespace
