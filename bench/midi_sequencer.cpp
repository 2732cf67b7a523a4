// Cost of one 512-frame render cycle at 48 kHz (budget: 10.67 ms) of the
// MIDI sequencer playing a dense song on all 16 channels, beside one cycle
// of the chorus module with 8 voices, the effect it would drive.
#include "bench/chorus_run.h"
#include "midi/playback/au_midi_sequencer.h"
#include "platform/line_sink.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using zov::AUMIDISequencer;

constexpr std::int64_t kFrames = 512;

// Sixteenth notes on every channel for 64 beats, each channel with a
// controller move per beat: 64 events of 16 channels per beat, about 700
// per second at 120 beats per minute.
std::shared_ptr<AUMIDISequencer> denseSequencer() {
    auto song = zov::MIDISequence::make<zov::MIDISequence16>();
    for (int step = 0; step < 64 * 4; ++step) {
        for (std::uint8_t channel = 0; channel < 16; ++channel) {
            song->createNoteEvent(step / 4.0, channel, static_cast<std::uint8_t>(36 + channel + step % 24), 100, 0,
                                  0.2f);
            if (step % 4 == 0) {
                song->createControllerEvent(step / 4.0, channel, 74, static_cast<std::uint8_t>(step % 128));
            }
        }
    }
    auto sequencer = zov::AUMIDIMonitor::create<AUMIDISequencer>();
    sequencer->loadSequence(song->getMusicSequence());
    sequencer->setIsLooping(true);
    sequencer->start(kFrames);
    return sequencer;
}

void BM_SequencerCycle(benchmark::State& state) {
    platform::LineCapture lines;  // the sequencer's lines, dropped
    auto sequencer = denseSequencer();
    std::int64_t time = kFrames;
    std::int64_t events = 0;
    for (auto _ : state) {
        for (auto* event = sequencer->process(time, kFrames); event != nullptr; event = event->head.next) {
            ++events;
        }
        time += kFrames;
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["events/cycle"] = benchmark::Counter(static_cast<double>(events) / state.iterations());
}
BENCHMARK(BM_SequencerCycle);

void BM_ChorusCycle(benchmark::State& state) {
    zov::bench::chorus_run chorus(8, kFrames);
    for (auto _ : state) {
        chorus();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ChorusCycle);

}  // namespace
