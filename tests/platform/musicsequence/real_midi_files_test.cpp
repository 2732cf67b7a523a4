// MIDI files no one here wrote: Debian's openttd-openmsx music (format 1,
// tempo changes, lyrics, markers, running status, both kinds of note-off,
// notes of one key overlapping). Each is read, written back and read again;
// the files written are read once more by an independent reader, mido.
#include "platform/midi/extended_tempo_event.h"
#include "platform/musicsequence/music_sequence_file.h"
#include "platform/musicsequence/smf_reader.h"
#include "tests/platform/musicsequence/real_midi_files.h"
#include "tests/platform/musicsequence/sequence_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

using namespace platform::musicsequence;
using platform::midi::ExtendedTempoEvent;
using zov::test::Bytes;
using zov::test::eventsOf;
using zov::test::hex;
using zov::test::SeenEvent;

// Takes real MIDI files through reading and writing and compares the results event by event or as
// sorted lines of text. load() fills a sequence from bytes and lists its events, and save() writes
// that same sequence back. contentOfFile() and contentOfSequence() describe the two sides and must
// spell their lines alike, since the text is all that is compared; expectedListing() must likewise
// match the listing made with mido. The tests are skipped when no files are installed.
Bytes contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A sequence with the events found in it. load() fills `tracks` and `division` once and nothing
// updates them later, while save() writes from `sequence` itself.
struct Loaded {
    MusicSequence sequence;
    std::vector<std::vector<SeenEvent>> tracks;  // the tempo track first
    // Ticks per beat, needed to turn the times of events, which are in beats, back into ticks.
    std::int16_t division = 0;
};

Loaded load(const Bytes& file) {
    Loaded loaded;
    // Failures are recorded with EXPECT, because gtest's ASSERT macros work only in functions that
    // return void. After a failure the caller goes on with whatever was loaded.
    EXPECT_EQ(NewMusicSequence(&loaded.sequence), noErr);
    EXPECT_EQ(MusicSequenceFileLoadData(loaded.sequence, file, kMusicSequenceFile_MIDIType,
                                        kMusicSequenceLoadSMF_PreserveTracks),
              noErr);
    MusicTrack tempo;
    // The tempo track has a call of its own and is not among the tracks counted below, so it is
    // added first by hand: tracks[0] is the tempo track and tracks[i + 1] is track i.
    MusicSequenceGetTempoTrack(loaded.sequence, &tempo);
    loaded.tracks.push_back(eventsOf(tempo));
    std::uint32_t count = 0;
    MusicSequenceGetTrackCount(loaded.sequence, &count);
    for (std::uint32_t i = 0; i < count; ++i) {
        MusicTrack track;
        MusicSequenceGetIndTrack(loaded.sequence, i, &track);
        loaded.tracks.push_back(eventsOf(track));
    }
    std::uint32_t size = sizeof loaded.division;
    MusicTrackGetProperty(tempo, kSequenceTrackProperty_TimeResolution, &loaded.division, &size);
    return loaded;
}

// The last number passed, 0, names no resolution; the first test expects the division to come back
// the same as it was.
Bytes save(const Loaded& loaded) {
    Bytes bytes;
    EXPECT_EQ(MusicSequenceFileCreateData(loaded.sequence, kMusicSequenceFile_MIDIType,
                                          kMusicSequenceFileFlags_EraseFile, 0, &bytes),
              noErr);
    return bytes;
}

// Rounds to the nearest tick, since a tick seldom makes an exact fraction of a beat: 160 / 480 is
// 1/3, and cutting off instead of rounding could give a tick too few.
long long ticks(double beats, int division) { return std::llround(beats * division); }

// The form in which a MIDI file stores a tempo: 120 bpm is 500000 microseconds per beat. Rounding
// restores the whole number when the bpm is inexact, as with 700000, which is 85.714... bpm.
std::uint32_t microseconds(double bpm) {
    return static_cast<std::uint32_t>(std::lround(60'000'000.0 / bpm));
}

// The content of a file as one line per thing, sorted, ignoring which track
// holds what: notes (by their note-on), tempos, meta events and the other
// channel messages.
std::vector<std::string> contentOfFile(const Bytes& bytes) {
    const auto read = smf::read(bytes);
    std::vector<std::string> lines;
    // Bytes the reader cannot parse fail the test and give an empty list, which then differs from
    // the other side as well.
    if (!read.file) {
        ADD_FAILURE() << read.error;
        return lines;
    }
    for (const auto& track : read.file->tracks) {
        for (const auto& event : track.events) {
            // An event refers to its data by offset and length, so the payload is cut from the
            // bytes of the file.
            const std::string at = std::to_string(event.tick) + " ";
            const Bytes payload(bytes.begin() + event.offset,
                                bytes.begin() + event.offset + event.length);
            if (event.kind == smf::EventKind::Meta) {
                // Meta event 0x51 is a tempo, three bytes with the highest first: 07 A1 20 is
                // 500000. One of any other length is listed as a plain meta event.
                if (event.status == 0x51 && payload.size() == 3) {
                    lines.push_back("tempo " + at +
                                    std::to_string(payload[0] << 16 | payload[1] << 8 | payload[2]));
                } else {
                    lines.push_back("meta " + at + hex({event.status}) + " " + hex(payload));
                }
            } else if (event.kind == smf::EventKind::Channel) {
                const int kind = event.status & 0xF0;
                // A note-on of velocity 0 means a note-off in MIDI, so neither it nor a 0x80
                // message gets a line. The lengths of notes are therefore not compared here; the
                // listing for mido covers them with its "off" lines.
                if (kind == 0x90 && event.data2 > 0) {
                    lines.push_back("note " + at + std::to_string(event.status & 0x0F) + " " +
                                    std::to_string(event.data1) + " " + std::to_string(event.data2));
                } else if (kind != 0x80 && kind != 0x90) {
                    lines.push_back("message " + at + std::to_string(event.status) + " " +
                                    std::to_string(event.data1) + " " + std::to_string(event.data2));
                }
            } else {
                ADD_FAILURE() << "system-exclusive data in a file that has none";
            }
        }
    }
    // The sequence may hold events on other tracks than the file does, so only a sorted list can
    // be compared. The order is that of text, with tick 100 before tick 20, which is fine as long
    // as both sides sort the same way.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The counterpart of contentOfFile(): a change to the words or to the order of the numbers in one
// has to be made in the other.
std::vector<std::string> contentOfSequence(const Loaded& loaded) {
    std::vector<std::string> lines;
    for (const auto& track : loaded.tracks) {
        for (const auto& event : track) {
            const std::string at = std::to_string(ticks(event.time, loaded.division)) + " ";
            switch (event.type) {
            case kMusicEventType_MIDINoteMessage: {
                const auto note = event.as<MIDINoteMessage>();
                lines.push_back("note " + at + std::to_string(note.channel) + " " +
                                std::to_string(note.note) + " " + std::to_string(note.velocity));
                break;
            }
            case kMusicEventType_MIDIChannelMessage: {
                const auto message = event.as<MIDIChannelMessage>();
                lines.push_back("message " + at + std::to_string(message.status) + " " +
                                std::to_string(message.data1) + " " + std::to_string(message.data2));
                break;
            }
            case kMusicEventType_ExtendedTempo:
                // The event holds beats per minute, so it is turned back into the whole number of
                // microseconds that the file's side prints.
                lines.push_back("tempo " + at +
                                std::to_string(microseconds(event.as<ExtendedTempoEvent>().bpm)));
                break;
            case kMusicEventType_Meta:
                // The first byte of the record is the type of the meta event, the value that the
                // file's side takes from `status`.
                lines.push_back("meta " + at + hex({event.record[0]}) + " " + hex(event.metaPayload()));
                break;
            default:
                // An event of any other type fails the test, so that it cannot drop out of the
                // comparison unnoticed.
                ADD_FAILURE() << "an event of type " << event.type;
            }
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// What a reader of the written file must find, in the listing form of
// mido_listing.py: MTrk 0 is the tempo track, MTrk i + 1 track i.
std::vector<std::string> expectedListing(const Loaded& loaded) {
    std::vector<std::string> lines;
    for (std::size_t number = 0; number < loaded.tracks.size(); ++number) {
        // Unlike the content lists, these lines begin with the number of the track, so an event
        // written to the wrong track shows up as a difference.
        const std::string track = std::to_string(number) + " ";
        for (const auto& event : loaded.tracks[number]) {
            const std::string at = std::to_string(ticks(event.time, loaded.division));
            switch (event.type) {
            case kMusicEventType_MIDINoteMessage: {
                const auto note = event.as<MIDINoteMessage>();
                const std::string key =
                    " " + std::to_string(note.channel) + " " + std::to_string(note.note) + " ";
                lines.push_back(track + "on " + at + key + std::to_string(note.velocity));
                // The length is in single precision, so the end in beats can fall slightly beside
                // its tick; ticks() rounds the sum back onto it.
                lines.push_back(track + "off " +
                                std::to_string(ticks(event.time + note.duration, loaded.division)) +
                                key + std::to_string(note.releaseVelocity));
                break;
            }
            case kMusicEventType_MIDIChannelMessage: {
                const auto message = event.as<MIDIChannelMessage>();
                Bytes bytes{message.status, message.data1, message.data2};
                // Program change (0xC0) and channel pressure (0xD0) have one data byte, and the
                // mask 0xE0 brings both to 0xC0. Status 0xC3 gives two bytes in all, whereas 0xB0
                // masks to 0xA0 and keeps three.
                bytes.resize(1 + ((message.status & 0xE0) == 0xC0 ? 1 : 2));
                lines.push_back(track + "message " + at + " " + hex(bytes));
                break;
            }
            case kMusicEventType_ExtendedTempo:
                lines.push_back(track + "tempo " + at + " " +
                                std::to_string(microseconds(event.as<ExtendedTempoEvent>().bpm)));
                break;
            case kMusicEventType_Meta:
                lines.push_back(track + "meta " + at + " " + hex({event.record[0]}) + " " +
                                hex(event.metaPayload()));
                break;
            default:
                ADD_FAILURE() << "an event of type " << event.type;
            }
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

class RealMidiFiles : public testing::Test {
protected:
    // A skip in SetUp also keeps the test's body from running, so the tests need not handle an
    // empty list.
    void SetUp() override {
        files_ = zov::test::realMidiFiles();
        if (files_.empty()) {
            GTEST_SKIP() << "No MIDI files in " << zov::test::kRealMidiFolder
                         << ": install Debian's openttd-openmsx (scripts/install-deps lists it).";
        }
    }
    std::vector<std::filesystem::path> files_;
};

TEST_F(RealMidiFiles, SurviveBeingReadWrittenAndReadAgain) {
    // A wrong count is reported but does not stop the test; the files that were found are still
    // checked.
    EXPECT_EQ(files_.size(), 31u);
    for (const auto& path : files_) {
        SCOPED_TRACE(path.filename().string());
        const Bytes original = contents(path);
        const Loaded first = load(original);
        // Everything the file holds is in the sequence, if not always on the
        // track it came from.
        EXPECT_EQ(contentOfSequence(first), contentOfFile(original));

        const Bytes written = save(first);
        const Loaded second = load(written);
        // The sizes are asserted, here and for each track, because the loops index `second` by the
        // sizes of `first` and would read past the end of a shorter list.
        ASSERT_EQ(second.tracks.size(), first.tracks.size());
        EXPECT_EQ(second.division, first.division);
        for (std::size_t t = 0; t < first.tracks.size(); ++t) {
            ASSERT_EQ(second.tracks[t].size(), first.tracks[t].size()) << "track " << t;
            for (std::size_t i = 0; i < first.tracks[t].size(); ++i) {
                // Times are compared without a tolerance: the same tick and the same division must
                // give the same double.
                EXPECT_EQ(second.tracks[t][i].time, first.tracks[t][i].time);
                EXPECT_EQ(second.tracks[t][i].type, first.tracks[t][i].type);
                EXPECT_EQ(second.tracks[t][i].record, first.tracks[t][i].record);
            }
        }
        // A second writing must give the same bytes. The first is not held against the original
        // file, which may encode the same events differently, for example with running status.
        EXPECT_EQ(save(second), written);
    }
}

TEST_F(RealMidiFiles, ChannelsToTracksKeepsEveryNoteOnItsChannelsTrack) {
    for (const auto& path : files_) {
        SCOPED_TRACE(path.filename().string());
        const Bytes original = contents(path);
        MusicSequence sequence;
        NewMusicSequence(&sequence);
        ASSERT_EQ(MusicSequenceFileLoadData(sequence, original, kMusicSequenceFile_MIDIType,
                                            kMusicSequenceLoadSMF_ChannelsToTracks),
                  noErr);
        std::uint32_t count = 0;
        MusicSequenceGetTrackCount(sequence, &count);
        std::size_t notes = 0;
        int lastChannel = -1;
        for (std::uint32_t i = 0; i < count; ++i) {
            MusicTrack track;
            MusicSequenceGetIndTrack(sequence, i, &track);
            int channel = -1;
            for (const auto& event : eventsOf(track)) {
                if (event.type == kMusicEventType_MIDINoteMessage) {
                    const int noteChannel = event.as<MIDINoteMessage>().channel;
                    // -1 means that no note has been seen on this track yet; the first one sets
                    // the channel that the others must share.
                    EXPECT_TRUE(channel == -1 || channel == noteChannel);
                    channel = noteChannel;
                    ++notes;
                }
            }
            if (channel != -1) {
                // Tracks with notes must come in rising order of channel. As equal is not enough,
                // this also rules out two tracks for one channel; tracks without notes are passed
                // over.
                EXPECT_GT(channel, lastChannel);
                lastChannel = channel;
            }
        }
        const auto content = contentOfFile(original);
        // The count must match the note-ons in the file itself, so a note that was lost or doubled
        // shows here even if its track is in order.
        EXPECT_EQ(notes, static_cast<std::size_t>(std::count_if(
                             content.begin(), content.end(),
                             [](const std::string& line) { return line.rfind("note ", 0) == 0; })));
    }
}

TEST_F(RealMidiFiles, WhatWeWriteAnIndependentReaderReadsAlike) {
    if (!zov::test::midoIsInstalled()) {
        GTEST_SKIP() << "Debian's python3-mido is not installed (scripts/install-deps lists it).";
    }
    zov::test::TempDir folder;
    std::map<std::string, std::vector<std::string>> expected;
    std::vector<std::string> written;
    for (const auto& path : files_) {
        const Loaded loaded = load(contents(path));
        const auto target = folder / path.filename().string();
        ASSERT_EQ(MusicSequenceFileCreate(loaded.sequence, platform::foundation::URL::fileURL(target.string()),
                                          kMusicSequenceFile_MIDIType, 0, 0),
                  noErr);
        // The key is the path exactly as it is handed to mido, because midoListing() files each
        // listing under the path it was given.
        expected[target.string()] = expectedListing(loaded);
        written.push_back(target.string());
    }
    // One run of the reader covers all the files, so they must all have been written by now.
    auto listed = zov::test::midoListing(written);
    ASSERT_EQ(listed.size(), expected.size());
    for (auto& [path, lines] : listed) {
        SCOPED_TRACE(path);
        // mido lists events in its own order, while expectedListing() returns sorted lines, so
        // these have to be sorted in the same way first.
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, expected[path]);
    }
}

}  // namespace
