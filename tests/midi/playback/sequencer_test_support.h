#pragma once

// Shared helpers of the sequencer tests: a sequencer with its printed lines
// and pattern files, render cycles read back as short texts, and a delegate
// that notes its calls.

#include "midi/playback/au_midi_sequencer.h"
#include "tests/midi/events/render_event_text.h"
#include "tests/midi/phrases/pattern_files.h"
#include "tests/support/printed_lines.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zov::test {

using Texts = std::vector<std::string>;

// The delegate's calls, as "end", "loop <count>" and "loaded".
struct RecordingDelegate : AUMIDISequencerDelegate {
    Texts calls;
    void onEndOfData() override { calls.push_back("end"); }
    void onLoopRestart(std::int64_t loopCount) override { calls.push_back("loop " + std::to_string(loopCount)); }
    void onSequenceLoaded() override { calls.push_back("loaded"); }
};

// 960 Hz makes one file sample per tick (480 per beat): pattern files then
// place events at any sample time.
inline constexpr double kTickRate = 960.0;

// A note event at file sample `time` (a tick at kTickRate) of a pattern.
inline Pattern noteOnAt(std::uint32_t time, std::uint8_t channel, std::uint8_t key, std::uint8_t velocity = 100) {
    return {{time / 480.0, {static_cast<std::uint8_t>(0x90 | channel), key, velocity}}};
}

inline Pattern controlAt(std::uint32_t time, std::uint8_t channel, std::uint8_t number, std::uint8_t value) {
    return controlChange(time / 480.0, channel, number, value);
}

struct SequencerFixture : ::testing::Test {
    PrintedLines lines;
    TempDir folder;
    std::shared_ptr<AUMIDISequencer> sequencer = AUMIDIMonitor::create<AUMIDISequencer>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

    SequencerFixture() { sequencer->setDelegate(delegate); }
    ~SequencerFixture() override { lines.take(); }

    // Writes `pattern` as a file of its own and loads it now at `samplerate`.
    platform::foundation::URL load(const Pattern& pattern, double samplerate = kTickRate) {
        sequencer->setSamplerate(samplerate);
        const auto url = write(pattern);
        sequencer->loadMIDIFile(url, true);
        return url;
    }

    platform::foundation::URL write(const Pattern& pattern) {
        return writePattern(folder, "file" + std::to_string(++files_) + ".mid", pattern);
    }

    // One render cycle, as texts.
    Texts cycle(AUEventSampleTime time, std::int64_t frames = 512) {
        return texts(records(sequencer->process(time, frames)));
    }

    // The file times of the event list.
    std::vector<AUEventSampleTime> listTimes() const {
        std::vector<AUEventSampleTime> times;
        for (const auto& event : sequencer->getEventList()) {
            times.push_back(event->event().eventSampleTime);
        }
        return times;
    }

private:
    int files_ = 0;
};

}  // namespace zov::test
