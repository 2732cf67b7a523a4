// Reading and writing standard MIDI files: a song of 16 tracks of 2000 notes
// each, with a tempo change every bar. And reading files into a pattern song:
// a hostile file, whose one tag names section 65279, beside a real song, each
// with the most heap memory one read held (`peak_heap`).
//
// How the cost grows with the events, at 1x, 10x and 100x of them, with the
// time per event and the growth fitted to them (a `_BigO` of N and a small
// `_RMS` mean linear): a file of tempo changes loaded into a sequence,
// imported into its node tree and exported back (which removes and writes
// every tempo event of the tempo track once), a pattern song whose
// patterns hold time signatures, which go to the tempo track, saved as a
// file, and notes of one key made into a render-event list, each note's end
// looked up against the next note of the key: a legato line, and notes that
// all begin together and last less than a beat's rounding there.
#include "bench/heap_peak.h"
#include "midi/model/event_nodes.h"
#include "midi/patterns/midi_pattern_sequence.h"
#include "platform/dispatch/run_loop.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/url.h"
#include "platform/line_sink.h"
#include "platform/musicsequence/music_sequence.h"
#include "platform/musicsequence/music_sequence_file.h"
#include "platform/musicsequence/music_track.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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
        benchmark::DoNotOptimize(MusicSequenceFileLoadData(sequence, bytes, kMusicSequenceFile_MIDIType, flags));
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
        benchmark::DoNotOptimize(MusicSequenceFileCreateData(sequence, kMusicSequenceFile_MIDIType, 0, 0, &written));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written.size()));
}
BENCHMARK(writeFile);

// 36 bytes: a format 0 file whose one track begins with a sequence-number
// tag of 0xFEFF, then a controller.
std::vector<std::uint8_t> hostileTag() {
    return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
            'M', 'T', 'r', 'k', 0, 0, 0, 14,
            0x00, 0xFF, 0x00, 0x02, 0xFE, 0xFF,
            0x00, 0xB0, 0x07, 0x64,
            0x00, 0xFF, 0x2F, 0x00};
}

// The largest of Debian's openttd-openmsx songs (53 kB, 12 tracks), or the
// generated song where they are not installed.
std::vector<std::uint8_t> realSong() {
    std::ifstream in("/usr/share/games/openttd/baseset/openmsx/keep_on_rolling.mid", std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return bytes.empty() ? song() : bytes;
}

// A file beside the benchmark's program, removed when it goes.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& name)
        : path_(std::filesystem::path(platform::foundation::FileManager::defaultManager().temporaryDirectory().path()) /
                ("bench_midi_files_" + std::to_string(::getpid()) + "_" + name + ".mid")) {}
    ~TemporaryFile() { std::filesystem::remove(path_); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void write(const std::vector<std::uint8_t>& bytes) const {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    platform::foundation::URL url() const { return platform::foundation::URL::fileURL(path_.string()); }

private:
    std::filesystem::path path_;
};

void readPatternSong(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
    const TemporaryFile file(std::to_string(bytes.size()));
    file.write(bytes);
    const auto url = file.url();
    platform::LineCapture lines;  // a read prints its banners
    const auto patternSong = zov::MIDISequence::make<zov::MIDIPatternSequence>();
    std::size_t peak = 0;
    for (auto _ : state) {
        const zov::bench::HeapPeak heap;
        patternSong->loadFromFile(url);
        peak = std::max(peak, heap.bytes());
        state.PauseTiming();
        platform::dispatch::RunLoop::main().runUntilIdle();
        lines.clear();
        state.ResumeTiming();
    }
    state.counters["sections"] = static_cast<double>(patternSong->sections().size());
    state.counters["peak_heap"] =
        benchmark::Counter(static_cast<double>(peak), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}
BENCHMARK_CAPTURE(readPatternSong, hostile_tag, hostileTag())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(readPatternSong, real_song, realSong())->Unit(benchmark::kMicrosecond);

// The seconds per event, and the events for the fitted growth.
void countEvents(benchmark::State& state, std::int64_t events) {
    state.SetComplexityN(events);
    state.counters["per_event"] = benchmark::Counter(static_cast<double>(events),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// Lines the sequence prints (one for each tempo event it removes), printed
// away from the clock.
void drainLines(platform::LineCapture& lines) {
    platform::dispatch::RunLoop::main().runUntilIdle();
    lines.clear();
}
void drainLines(benchmark::State& state, platform::LineCapture& lines) {
    state.PauseTiming();
    drainLines(lines);
    state.ResumeTiming();
}

// A file of one note and a tempo change every beat.
std::vector<std::uint8_t> tempoChanges(std::int64_t count) {
    MusicSequence sequence;
    NewMusicSequence(&sequence);
    MusicTrack tempo;
    MusicSequenceGetTempoTrack(sequence, &tempo);
    for (std::int64_t beat = 0; beat < count; ++beat) {
        MusicTrackNewExtendedTempoEvent(tempo, static_cast<double>(beat), 60.0 + static_cast<double>(beat % 120));
    }
    MusicTrack track;
    MusicSequenceNewTrack(sequence, &track);
    const MIDINoteMessage note{0, 60, 100, 0, 1.0f};
    MusicTrackNewMIDINoteEvent(track, 0.0, &note);
    std::vector<std::uint8_t> bytes;
    MusicSequenceFileCreateData(sequence, kMusicSequenceFile_MIDIType, 0, 0, &bytes);
    return bytes;
}

void loadImportExport(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    const TemporaryFile file("tempo_" + std::to_string(count));
    file.write(tempoChanges(count));
    platform::LineCapture lines;
    for (auto _ : state) {
        const auto sequence = zov::MIDISequence::make();
        sequence->loadFromFile(file.url());
        sequence->musicSequenceToSequenceNode();
        sequence->sequenceNodeToMusicSequence();
        drainLines(state, lines);
    }
    countEvents(state, count);
}
BENCHMARK(loadImportExport)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN)->Unit(
    benchmark::kMillisecond);

// A song of 16 sections, each first pattern with a note and a time signature
// every beat: the time signatures go to the tempo track, each behind its
// two tags, beside those of the other sections.
void savePatternSong(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    const TemporaryFile file("song_" + std::to_string(count));
    platform::LineCapture lines;
    const auto song = zov::MIDISequence::make<zov::MIDIPatternSequence>();
    constexpr std::uint16_t kSections = 16;
    const std::int64_t perSection = count / (2 * kSections);
    for (std::uint16_t section = 0; section < kSections; ++section) {
        const auto pattern = song->getPattern(section, 0);
        for (std::int64_t beat = 0; beat < perSection; ++beat) {
            const auto time = static_cast<double>(beat);
            pattern->addEvent(std::make_shared<zov::MidiNoteEvent>(time, 0.5f, 0, 60, 100, 0));
            pattern->addEvent(std::make_shared<zov::MetaTimeSignatureEvent>(
                time, static_cast<std::uint8_t>(2 + beat % 6), 2, 24, 8));
        }
    }
    drainLines(lines);
    for (auto _ : state) {
        song->saveToFile(file.url());
        drainLines(state, lines);
    }
    countEvents(state, count);
}
BENCHMARK(savePatternSong)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN)->Unit(
    benchmark::kMillisecond);

void renderEventsOfOneKey(benchmark::State& state, bool together) {
    const std::int64_t count = state.range(0);
    platform::LineCapture lines;
    const auto sequence = zov::MIDISequence::make();
    zov::PatternNode::Events notes;
    for (std::int64_t n = 0; n < count; ++n) {
        const double position = together ? 1000.0 : static_cast<double>(n) * 7.0 / 480.0;
        const float length = together ? 1e-13f : 7.0f / 480.0f;
        notes.push_back(std::make_shared<zov::MidiNoteEvent>(position, length, 0, 60, 100, 0));
    }
    sequence->getSequenceNode()->tracks().at(0)->setEvents(std::move(notes));
    drainLines(lines);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sequence->nodesToAUMIDIEventRecords(48000.0));
    }
    countEvents(state, count);
}
BENCHMARK_CAPTURE(renderEventsOfOneKey, legato, false)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderEventsOfOneKey, together, true)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
