// The sequencer's render cycle playing notes of one key that follow each
// other without a gap: each reaches the unit for its whole length, none cut
// to a sample by the end of the note before it.
#include "midi/playback/au_midi_sequencer.h"

#include "tests/midi/playback/sequencer_test_support.h"
#include "tests/platform/musicsequence/note_lines.h"
#include "tests/platform/musicsequence/real_midi_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace zov {
namespace {

using platform::foundation::URL;

struct AUMIDISequencerNotesTest : test::SequencerFixture {
    static constexpr AUEventSampleTime kStart = 512;
    static constexpr std::int64_t kFrames = 4096;

    // Loads the file at `samplerate` and plays it from its start to its end;
    // what the cycles sent, as the unit gets it.
    std::vector<test::HeardMessage> playWhole(const URL& url, double samplerate) {
        sequencer->setSamplerate(samplerate);
        sequencer->loadMIDIFile(url, true);
        sequencer->start(kStart);
        std::vector<test::HeardMessage> sent;
        AUEventSampleTime time = kStart;
        for (int cycle = 0; sequencer->isPlaying() && cycle < 100000; ++cycle, time += kFrames) {
            for (const AUMIDIEvent& record : test::records(sequencer->process(time, kFrames))) {
                sent.push_back({record.eventSampleTime, record.data[0], record.data[1]});
            }
        }
        EXPECT_FALSE(sequencer->isPlaying()) << "the file ends";
        lines.take();
        return sent;
    }

    URL writeFile(const test::Bytes& file, const std::string& name) {
        const auto path = folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        return URL::fileURL(path.string());
    }
};

TEST_F(AUMIDISequencerNotesTest, NotesOfOneKeyThatFollowEachOtherAreEachPlayedWhole) {
    constexpr double kSamplesPerTick = 48000.0 / 2.0 / 480.0;
    for (const auto& line : test::backToBackLines()) {
        SCOPED_TRACE(line.name);
        const auto sent = playWhole(writeFile(test::backToBackFile(line), line.name + ".mid"), 48000.0);
        EXPECT_EQ(test::notesNotHeardWhole(test::heardLengths(sent), line, kSamplesPerTick), 0)
            << "notes not played for their length, of " << line.lengths.size();
    }
}

// With every channel played on one, notes of one key on two channels that
// follow each other are notes of one key to the unit: each still ends
// before the next begins, whichever track or channel either came from.
TEST_F(AUMIDISequencerNotesTest, NotesThatFollowEachOtherOnTwoChannelsArePlayedWholeOnOne) {
    constexpr double kSamplesPerTick = 48000.0 / 2.0 / 480.0;
    const test::NoteLine legato = test::backToBackLines()[1];
    // The legato line, its notes taking turns on channels 0 and 1 (tracks
    // 0 and 1 of the sequence it is read into).
    test::Bytes tempo{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00};
    test::Bytes notes;
    for (std::size_t n = 0; n < legato.lengths.size(); ++n) {
        const auto channel = static_cast<std::uint8_t>(n % 2);
        notes.insert(notes.end(), {0x00, static_cast<std::uint8_t>(0x90 | channel), 60, 100,
                                   static_cast<std::uint8_t>(legato.lengths[n]),
                                   static_cast<std::uint8_t>(0x80 | channel), 60, 64});
    }
    notes.insert(notes.end(), {0x00, 0xFF, 0x2F, 0x00});
    const URL url = writeFile(test::smfFile(1, 480, {tempo, notes}), "two_channels.mid");
    sequencer->setIsMultiChannel(false);
    sequencer->setCurrentChannel(3);
    const auto sent = playWhole(url, 48000.0);
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [](const test::HeardMessage& m) {
        return (m.status & 0xE0) != 0x80 || (m.status & 0x0F) == 3;
    })) << "every note on channel 3";
    EXPECT_EQ(test::notesNotHeardWhole(test::heardLengths(sent), legato, kSamplesPerTick), 0)
        << "notes not played for their length, of " << legato.lengths.size();
}

// Debian's keep_on_rolling.mid at 960 Hz, a sample a tick: its hi-hats that
// follow each other are played whole too.
TEST_F(AUMIDISequencerNotesTest, EveryNoteOfARealFileIsPlayedForItsLength) {
    const std::filesystem::path path = std::string(test::kRealMidiFolder) + "/keep_on_rolling.mid";
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << "No " << path << ": install Debian's openttd-openmsx (scripts/install-deps lists it).";
    }
    const auto heardFor = test::heardLengths(playWhole(URL::fileURL(path.string()), test::kTickRate));
    EXPECT_EQ(heardFor.size(), 6094u);
    // Its shortest notes last 39 ticks.
    EXPECT_EQ(std::count_if(heardFor.begin(), heardFor.end(), [](std::int64_t samples) { return samples < 38; }), 0);
}

}  // namespace
}  // namespace zov
