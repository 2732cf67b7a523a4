// The sequencer on real MIDI files, and without allocating in its render
// cycle.
#include "midi/playback/au_midi_sequencer.h"

#include "tests/midi/playback/sequencer_test_support.h"
#include "tests/platform/musicsequence/real_midi_files.h"
#include "tests/support/alloc_counter.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace zov {
namespace {

using test::Texts;

// "channel key at <sample>" for every note-on of a render, in order of time
// and then of channel and key.
struct NoteStart {
    int channel;
    int key;
    std::int64_t time;
    auto operator<=>(const NoteStart&) const = default;
};

struct AUMIDISequencerRealTimeTest : test::SequencerFixture {};

// A real file rendered cycle by cycle at 48 kHz: every note starts at its
// position in beats at 24000 samples per beat after the start, as an
// independent reader finds the positions in the file.
TEST_F(AUMIDISequencerRealTimeTest, ARealFileIsPlayedAtItsBeatsCycleByCycle) {
    const auto files = test::realMidiFiles();
    if (files.empty() || !test::midoIsInstalled()) {
        GTEST_SKIP() << "Debian's openttd-openmsx and python3-mido are needed (scripts/install-deps lists them).";
    }
    const std::string path = files.front().string();
    sequencer->setSamplerate(48000.0);
    sequencer->loadMIDIFile(platform::foundation::URL::fileURL(path), true);
    constexpr AUEventSampleTime kStart = 4800;
    sequencer->start(kStart);

    std::vector<NoteStart> played;
    AUEventSampleTime time = kStart;
    for (int cycles = 0; sequencer->isPlaying() && cycles < 1'000'000; ++cycles, time += 512) {
        for (const AUMIDIEvent& event : test::records(sequencer->process(time, 512))) {
            ASSERT_GE(event.eventSampleTime, time);
            ASSERT_LE(event.eventSampleTime, time + 512);
            if ((event.data[0] & 0xF0) == 0x90 && event.data[2] > 0) {
                played.push_back({event.data[0] & 0x0F, event.data[1], event.eventSampleTime - kStart});
            }
        }
    }
    EXPECT_FALSE(sequencer->isPlaying());

    const double division = test::ticksPerBeat(path);
    std::vector<NoteStart> listed;
    for (const test::ListedNoteOn& note : test::noteOns(test::midoListing({path}).at(path))) {
        listed.push_back({note.channel, note.key, static_cast<std::int64_t>(note.tick / division * 24000.0)});
    }
    std::sort(played.begin(), played.end(), [](const NoteStart& a, const NoteStart& b) {
        return std::tie(a.time, a.channel, a.key) < std::tie(b.time, b.channel, b.key);
    });
    std::sort(listed.begin(), listed.end(), [](const NoteStart& a, const NoteStart& b) {
        return std::tie(a.time, a.channel, a.key) < std::tie(b.time, b.channel, b.key);
    });
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(played, listed);
}

// Once running, a cycle allocates nothing: not while playing, nor at a loop
// restart, a stop with its messages, timing corrections or kept markers.
TEST_F(AUMIDISequencerRealTimeTest, TheRenderCycleDoesNotAllocate) {
    test::Pattern dense;
    for (int beat = 0; beat < 8; ++beat) {
        for (std::uint8_t channel = 0; channel < 16; ++channel) {
            dense = dense + test::note(beat, channel, static_cast<std::uint8_t>(48 + channel), 0.5) +
                    test::controlChange(beat + 0.25, channel, 7, 100);
        }
        dense = dense + test::marker(beat + 0.5, "beat");
    }
    load(dense, 48000.0);
    sequencer->setDelegate({});  // the test's delegate notes its calls in strings
    sequencer->setIsLooping(true);
    sequencer->start(512);
    AUEventSampleTime time = 512;
    sequencer->process(time, 512);  // warm up
    lines.take();

    test::AllocationCounter counter;
    for (int cycle = 0; cycle < 2000; ++cycle) {
        time += 512;
        if (cycle == 700) {
            sequencer->seekToEvent(0);  // every event late: timing lines
        }
        sequencer->process(time, 512);
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_GE(sequencer->loopCount(), 2);
    EXPECT_GE(sequencer->specialEvents().size(), 16u);
}

}  // namespace
}  // namespace zov
