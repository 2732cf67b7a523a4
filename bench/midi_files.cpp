// Reading and writing standard MIDI files: a song of 16 tracks of 2000 notes
// each, with a tempo change every bar.
#include "platform/musicsequence/music_sequence.h"
#include "platform/musicsequence/music_sequence_file.h"
#include "platform/musicsequence/music_track.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace platform::musicsequence;

std::vector<std::uint8_t> song() {
    constexpr int kNotes = 2000;
    MusicSequence sequence;
    NewMusicSequence(&sequence);
    MusicTrack tempo;
    MusicSequenceGetTempoTrack(sequence, &tempo);
    for (int bar = 0; bar < kNotes / 4; ++bar) {
        MusicTrackNewExtendedTempoEvent(tempo, 4.0 * bar, 120.0 + bar % 100);
    }
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        MusicTrack track;
        MusicSequenceNewTrack(sequence, &track);
        for (int i = 0; i < kNotes; ++i) {
            const MIDINoteMessage note{channel, static_cast<std::uint8_t>(36 + (i * 7 + channel) % 48),
                                       100, 0, 1.0f};
            MusicTrackNewMIDINoteEvent(track, i, &note);
        }
    }
    std::vector<std::uint8_t> bytes;
    MusicSequenceFileCreateData(sequence, kMusicSequenceFile_MIDIType, 0, 0, &bytes);
    return bytes;
}

void readFile(benchmark::State& state) {
    const auto bytes = song();
    const auto flags = static_cast<MusicSequenceLoadFlags>(state.range(0));
    MusicSequence sequence;
    NewMusicSequence(&sequence);
    for (auto _ : state) {
        const OSStatus status =
            MusicSequenceFileLoadData(sequence, bytes, kMusicSequenceFile_MIDIType, flags);
        benchmark::DoNotOptimize(status);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(readFile)->Arg(kMusicSequenceLoadSMF_PreserveTracks)->Arg(kMusicSequenceLoadSMF_ChannelsToTracks);

void writeFile(benchmark::State& state) {
    const auto bytes = song();
    MusicSequence sequence;
    NewMusicSequence(&sequence);
    MusicSequenceFileLoadData(sequence, bytes, kMusicSequenceFile_MIDIType, 0);
    std::vector<std::uint8_t> written;
    for (auto _ : state) {
        const OSStatus status =
            MusicSequenceFileCreateData(sequence, kMusicSequenceFile_MIDIType, 0, 0, &written);
        benchmark::DoNotOptimize(status);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written.size()));
}
BENCHMARK(writeFile);

}  // namespace
