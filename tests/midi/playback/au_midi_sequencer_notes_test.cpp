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
