#include "platform/audioengine/av_audio_sequencer.h"

#include "platform/audioengine/av_audio_engine.h"
#include "platform/audioengine/av_audio_mixer_node.h"
#include "platform/audioengine/av_audio_unit.h"
#include "platform/audiounit/av_audio_pcm_buffer.h"
#include "platform/musicsequence/fault_injection.h"
#include "platform/musicsequence/music_event_iterator.h"
#include "platform/musicsequence/music_sequence_file.h"
#include "platform/musicsequence/music_track.h"
#include "platform/plist/value.h"
#include "tests/platform/musicsequence/note_lines.h"
#include "tests/platform/musicsequence/real_midi_files.h"
#include "tests/platform/musicsequence/sequence_fixtures.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/audio_files.h"
#include "tests/support/recording_synth.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace ae = platform::audioengine;
namespace ms = platform::musicsequence;
using platform::audiounit::AVAudioFormat;
using platform::foundation::URL;
using zov::test::RecordingSynth;

constexpr double kRate = 48000.0;

// One MIDI message as the synth got it, or as the file says it should come.
using Heard = std::tuple<std::int64_t, int, int, int>;  // frame, status, data 1, data 2

Heard heard(const RecordingSynth::Received& r) { return {r.sampleTime, r.bytes[0], r.bytes[1], r.bytes[2]}; }

using Note = zov::test::TimedNote;

// A format 1 file at `bpm` with one track per list of notes, as bytes.
std::vector<std::uint8_t> fileWithNotes(double bpm, const std::vector<std::vector<Note>>& tracks) {
    std::vector<std::uint8_t> data;
    EXPECT_EQ(ms::MusicSequenceFileCreateData(zov::test::sequenceWithNotes(bpm, tracks), ms::kMusicSequenceFile_MIDIType,
                                              0, 480, &data),
              ms::noErr);
    return data;
}

// An engine rendering offline at 48 kHz, 512 frames a cycle, with the
// recording synth on the main mixer and a sequencer bound to it.
class Sequencing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine->enableManualRenderingMode(ae::AVAudioEngineManualRenderingMode::offline,
                                                      *AVAudioFormat::standardFormat(kRate, 2), 512));
        engine->attach(node);
        engine->connect(node, engine->mainMixerNode(), std::nullopt);
        ASSERT_TRUE(engine->startAndReturnError());
    }

    void load(const std::vector<std::uint8_t>& data, const std::shared_ptr<ae::AVAudioUnit>& to) {
        platform::Error error;
        ASSERT_TRUE(sequencer.loadFromData(data, ae::AVMusicSequenceLoadSMF_PreserveTracks, &error))
            << error.localizedDescription;
        for (const auto& track : sequencer.tracks()) {
            track->setDestinationAudioUnit(to);
        }
    }

    ae::AudioSamples render(double seconds) {
        return zov::test::renderOfflineSamples(*engine, std::llround(seconds * kRate));
    }

    std::vector<Heard> heardBy(const RecordingSynth& s) const {
        std::vector<Heard> out;
        for (const auto& r : s.received()) {
            out.push_back(heard(r));
        }
        return out;
    }

    std::shared_ptr<ae::AVAudioEngine> engine = std::make_shared<ae::AVAudioEngine>();
    std::shared_ptr<RecordingSynth> synth = std::make_shared<RecordingSynth>();
    std::shared_ptr<ae::AVAudioUnit> node = std::make_shared<ae::AVAudioUnit>(synth);
    ae::AVAudioSequencer sequencer{engine};
};

// What the file's tracks say should sound from `fromSeconds` for `frames`
// frames, on the frames its tempo map gives them: note-ons and channel
// messages exactly, note-offs as the frames they may come on.
struct Expected {
    std::multiset<Heard> onsAndMessages;
    std::set<Heard> offs;
};

Expected expectedFrom(const std::string& path, double fromSeconds, std::int64_t frames) {
    ms::MusicSequence sequence;
    EXPECT_EQ(ms::NewMusicSequence(&sequence), ms::noErr);
    EXPECT_EQ(ms::MusicSequenceFileLoad(sequence, URL::fileURL(path), ms::kMusicSequenceFile_MIDIType,
                                        ms::kMusicSequenceLoadSMF_PreserveTracks),
              ms::noErr);
    const auto frameAt = [&](double beat) {
        double seconds = 0.0;
        EXPECT_EQ(ms::MusicSequenceGetSecondsForBeats(sequence, beat, &seconds), ms::noErr);
        return std::llround((seconds - fromSeconds) * kRate);
    };
    Expected expected;
    std::uint32_t count = 0;
    ms::MusicSequenceGetTrackCount(sequence, &count);
    for (std::uint32_t t = 0; t < count; ++t) {
        ms::MusicTrack track;
        ms::MusicSequenceGetIndTrack(sequence, t, &track);
        ms::MusicEventIterator it;
        ms::NewMusicEventIterator(track, &it);
        std::uint8_t has = 0;
        for (; ms::MusicEventIteratorHasCurrentEvent(it, &has) == ms::noErr && has; ms::MusicEventIteratorNextEvent(it)) {
            double beat = 0.0;
            ms::MusicEventType type = 0;
            const void* data = nullptr;
            std::uint32_t size = 0;
            ms::MusicEventIteratorGetEventInfo(it, &beat, &type, &data, &size);
            const std::int64_t frame = frameAt(beat);
            const bool inside = frame >= 0 && frame < frames;
            if (type == ms::kMusicEventType_MIDINoteMessage) {
                const auto* n = static_cast<const ms::MIDINoteMessage*>(data);
                const std::int64_t off = frameAt(beat + n->duration);
                if (inside) {
                    expected.onsAndMessages.insert({frame, 0x90 | n->channel, n->note, n->velocity});
                }
                if (off >= 0 && off < frames) {
                    expected.offs.insert({off, 0x80 | n->channel, n->note, n->releaseVelocity});
                }
            } else if (type == ms::kMusicEventType_MIDIChannelMessage && inside) {
                const auto* m = static_cast<const ms::MIDIChannelMessage*>(data);
                const int length = platform::midi::dataByteCount(m->status);
                expected.onsAndMessages.insert({frame, m->status, length > 0 ? m->data1 : 0, length > 1 ? m->data2 : 0});
            }
        }
        ms::DisposeMusicEventIterator(it);
    }
    return expected;
}

TEST_F(Sequencing, ARealFilePlaysOnTheFramesOfItsTempoMap) {
    // The file changes its tempo every tenth of a second from 91.7 s to 95.1 s.
    const std::string path = std::string(zov::test::kRealMidiFolder) + "/midnight_snow_run.mid";
    platform::Error error;
    ASSERT_TRUE(sequencer.loadFromURL(URL::fileURL(path), ae::AVMusicSequenceLoadSMF_PreserveTracks, &error))
        << error.localizedDescription;
    ASSERT_EQ(sequencer.tracks().size(), 6u);
    for (const auto& track : sequencer.tracks()) {
        track->setDestinationAudioUnit(node);
    }
    sequencer.prepareToPlay();
    sequencer.setCurrentPositionInSeconds(88.0);
    ASSERT_TRUE(sequencer.startAndReturnError(&error)) << error.localizedDescription;
    const std::int64_t frames = 10 * 48000;
    const auto out = render(10.0);

    const Expected expected = expectedFrom(path, 88.0, frames);
    std::multiset<Heard> onsAndMessages;
    std::map<std::pair<int, int>, int> sounding;  // by status nibble and key
    for (const auto& r : synth->received()) {
        if (r.isNoteOff()) {
            EXPECT_TRUE(expected.offs.contains(heard(r))) << "a note-off where no note of the file ends, frame " << r.sampleTime;
            const std::pair<int, int> key{r.bytes[0] & 0x0F, r.bytes[1]};
            EXPECT_GT(sounding[key]--, 0) << "only notes that were started are ended";
        } else {
            onsAndMessages.insert(heard(r));
            if (r.isNoteOn()) {
                ++sounding[std::pair<int, int>{r.bytes[0] & 0x0F, r.bytes[1]}];
            }
        }
    }
    EXPECT_GT(expected.onsAndMessages.size(), 100u);
    EXPECT_EQ(onsAndMessages, expected.onsAndMessages);
    EXPECT_EQ(synth->misplaced(), 0u) << "each cycle's events in order and inside the cycle";
    EXPECT_NEAR(sequencer.currentPositionInSeconds(), 98.0, 1e-9);
    EXPECT_GT(zov::test::rms({out.channel(0), static_cast<std::size_t>(out.frames)}), 0.001) << "the notes sound";

    // Stopping ends every note still sounding, at the start of the next cycle.
    synth->clear();
    sequencer.stop();
    render(0.1);
    for (const auto& r : synth->received()) {
        EXPECT_TRUE(r.isNoteOff());
        EXPECT_EQ(r.sampleTime, frames);
        --sounding[std::pair<int, int>{r.bytes[0] & 0x0F, r.bytes[1]}];
    }
    for (const auto& [key, count] : sounding) {
        EXPECT_EQ(count, 0) << "channel " << key.first << " key " << key.second;
    }
    EXPECT_NEAR(sequencer.currentPositionInSeconds(), 98.0, 1e-9) << "stopping does not rewind";
}

TEST_F(Sequencing, NoteOnsComeWhenAnIndependentReaderTimesThem) {
    const std::string path = std::string(zov::test::kRealMidiFolder) + "/chuggachugga.mid";  // three tempo changes after 78 s
    const auto reference = zov::test::midoTimedChannelEvents(path);
    if (reference.empty()) {
        GTEST_SKIP() << "Debian's python3-mido is not installed (scripts/install-deps lists it).";
    }
    ASSERT_TRUE(sequencer.loadFromURL(URL::fileURL(path), ae::AVMusicSequenceLoadSMF_ChannelsToTracks));
    for (const auto& track : sequencer.tracks()) {
        track->setDestinationAudioUnit(node);
    }
    sequencer.setCurrentPositionInSeconds(76.0);
    ASSERT_TRUE(sequencer.startAndReturnError());
    render(6.0);
    std::vector<std::pair<std::int64_t, std::pair<int, int>>> expected;
    for (const auto& event : reference) {
        const double frame = (event.seconds - 76.0) * kRate;
        if (!event.isProgramChange && frame >= 0.5 && frame < 6 * kRate - 0.5) {
            expected.push_back({std::llround(frame), {event.channel, event.number}});
        }
    }
    std::vector<std::pair<std::int64_t, std::pair<int, int>>> ons;
    for (const auto& r : synth->received()) {
        if (r.isNoteOn() && r.sampleTime > 0) {
            ons.push_back({r.sampleTime, {r.bytes[0] & 0x0F, r.bytes[1]}});
        }
    }
    ASSERT_GT(expected.size(), 50u);
    ASSERT_EQ(ons.size(), expected.size());
    std::sort(ons.begin(), ons.end());
    std::sort(expected.begin(), expected.end());
    for (std::size_t i = 0; i < ons.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(static_cast<double>(ons[i].first), static_cast<double>(expected[i].first), 1.0);
        EXPECT_EQ(ons[i].second, expected[i].second);
    }
}

// Notes of one key that follow each other without a gap: the note-off of
// each comes before the note-on of the next, so each is heard for its whole
// length, never ended by the note before it as it starts.
TEST_F(Sequencing, NotesOfOneKeyThatFollowEachOtherAreEachHeardWhole) {
    // 1000 beats a minute: 60 ms a beat, 6 frames a tick.
    constexpr double kFramesPerTick = 0.06 / 480 * kRate;
    for (const auto& line : zov::test::backToBackLines()) {
        SCOPED_TRACE(line.name);
        synth->clear();
        load(zov::test::backToBackFile(line, 60000), node);
        ASSERT_TRUE(sequencer.startAndReturnError());
        render(static_cast<double>(line.ticks()) * kFramesPerTick / kRate + 0.05);
        std::vector<zov::test::HeardMessage> messages;
        for (const auto& r : synth->received()) {
            messages.push_back({r.sampleTime, r.bytes[0], r.bytes[1]});
        }
        EXPECT_EQ(zov::test::notesNotHeardWhole(zov::test::heardLengths(messages), line, kFramesPerTick), 0)
            << "notes not heard for their length, of " << line.lengths.size();
        EXPECT_EQ(synth->misplaced(), 0u);
    }
}

TEST_F(Sequencing, TheRateScalesTimeFromWhereItChanges) {
    // 120 beats a minute: a beat every half second as written.
    load(fileWithNotes(120.0, {{{0.0, 60, 0.5f}, {1.0, 62, 0.5f}, {2.0, 64, 0.5f}, {3.0, 65, 0.5f}}}), node);
    for (const float ignored : {0.0f, -1.0f, NAN, INFINITY}) {
        sequencer.setRate(ignored);
    }
    EXPECT_EQ(sequencer.rate(), 1.0f);
    sequencer.setRate(2.0f);
    ASSERT_TRUE(sequencer.startAndReturnError());
    render(0.5);  // beats 0 to 2 at twice the speed
    EXPECT_DOUBLE_EQ(sequencer.currentPositionInBeats(), 2.0);
    EXPECT_DOUBLE_EQ(sequencer.currentPositionInSeconds(), 1.0);
    sequencer.setRate(0.5f);
    render(2.0);  // beats 2 and 3 at half the speed
    EXPECT_EQ(heardBy(*synth), (std::vector<Heard>{{0, 0x90, 60, 100},
                                                    {6000, 0x80, 60, 0},
                                                    {12000, 0x90, 62, 100},
                                                    {18000, 0x80, 62, 0},
                                                    {24000, 0x90, 64, 100},
                                                    {48000, 0x80, 64, 0},
                                                    {72000, 0x90, 65, 100},
                                                    {96000, 0x80, 65, 0}}));
    EXPECT_EQ(sequencer.rate(), 0.5f);
}

TEST_F(Sequencing, StartGoesOnFromThePositionAndAJumpEndsTheNotesThatSound) {
    load(fileWithNotes(120.0, {{{0.0, 60, 3.0f}, {1.0, 62, 0.5f}, {4.0, 64, 0.5f}}}), node);
    ASSERT_TRUE(sequencer.startAndReturnError());
    render(0.75);
    sequencer.stop();
    EXPECT_FALSE(sequencer.isPlaying());
    render(0.5);  // stopped: the end of the long note, then nothing
    EXPECT_EQ(heardBy(*synth), (std::vector<Heard>{{0, 0x90, 60, 100},
                                                    {24000, 0x90, 62, 100},
                                                    {36000, 0x80, 60, 0},
                                                    {36000, 0x80, 62, 0}}));
    EXPECT_DOUBLE_EQ(sequencer.currentPositionInBeats(), 1.5);

    synth->clear();
    ASSERT_TRUE(sequencer.startAndReturnError());
    EXPECT_TRUE(sequencer.startAndReturnError()) << "starting while playing changes nothing";
    render(0.25);
    sequencer.setCurrentPositionInBeats(3.75);
    render(0.5);
    // The unit's time went on while the sequencer stood: the jump comes
    // 72000 frames in, and beat 4 lies an eighth of a second later.
    EXPECT_EQ(heardBy(*synth), (std::vector<Heard>{{78000, 0x90, 64, 100}, {90000, 0x80, 64, 0}}))
        << "no note of beats 2 to 3.75";
    EXPECT_DOUBLE_EQ(sequencer.currentPositionInBeats(), 4.75);

    for (const double ignored : {NAN, INFINITY, -INFINITY}) {
        sequencer.setCurrentPositionInSeconds(ignored);
    }
    EXPECT_DOUBLE_EQ(sequencer.currentPositionInBeats(), 4.75);
    sequencer.setCurrentPositionInBeats(-3.0);
    EXPECT_EQ(sequencer.currentPositionInSeconds(), 0.0);
}

TEST_F(Sequencing, ALoopRepeatsItsRangeEndingItsNotesThereThenTheTrackGoesOn) {
    // A 2-beat loop whose second note rings past the loop's end, then a note after it.
    load(fileWithNotes(120.0, {{{0.0, 60, 0.5f}, {1.0, 62, 1.5f}, {2.5, 64, 0.25f}}}), node);
    const auto& track = sequencer.tracks().front();
    EXPECT_DOUBLE_EQ(track->loopRange().length, 2.75);
    track->setLoopRange({0.0, 2.0});
    track->setNumberOfLoops(2);
    track->setLoopingEnabled(true);
    ASSERT_TRUE(sequencer.startAndReturnError());
    render(5.0);
    std::vector<Heard> expected;
    for (int pass = 0; pass < 3; ++pass) {
        const std::int64_t start = pass * 48000;  // a pass lasts 2 beats, 1 s
        expected.insert(expected.end(), {{start, 0x90, 60, 100},
                                         {start + 12000, 0x80, 60, 0},
                                         {start + 24000, 0x90, 62, 100},
                                         {start + 48000, 0x80, 62, 0}});  // ended where the pass ends
    }
    expected.insert(expected.end(), {{3 * 48000 + 12000, 0x90, 64, 100}, {3 * 48000 + 18000, 0x80, 64, 0}});
    EXPECT_EQ(heardBy(*synth), expected);

    // Forever, from the same place on the sequencer's time line.
    synth->clear();
    track->setNumberOfLoops(ae::AVMusicTrackLoopCountForever);
    sequencer.setCurrentPositionInSeconds(0.0);
    render(10.0);
    EXPECT_EQ(std::count_if(synth->received().begin(), synth->received().end(), [](const auto& r) { return r.isNoteOn(); }), 20);
    EXPECT_TRUE(std::none_of(synth->received().begin(), synth->received().end(),
                             [](const auto& r) { return r.bytes[1] == 64; }));

    // A range too short to loop plays the track once. The change ends the
    // note the last pass left sounding.
    synth->clear();
    track->setLoopRange({0.0, 0.001});
    sequencer.setCurrentPositionInSeconds(0.0);
    render(2.0);
    ASSERT_EQ(synth->received().size(), 7u);
    EXPECT_EQ(heard(synth->received().front()), (Heard{15 * 48000, 0x80, 62, 0}));
}

TEST_F(Sequencing, TracksGoToTheirOwnUnitsAndANewDestinationHearsNoOldNote) {
    auto otherSynth = std::make_shared<RecordingSynth>();
    auto other = std::make_shared<ae::AVAudioUnit>(otherSynth);
    engine->attach(other);
    engine->connect(other, engine->mainMixerNode(), std::nullopt);
    load(fileWithNotes(120.0, {{{0.0, 60, 2.0f}, {2.0, 61, 0.5f}}, {{0.5, 70, 0.5f, 3}}}), node);
    sequencer.tracks()[1]->setDestinationAudioUnit(other);
    sequencer.tempoTrack()->setDestinationAudioUnit(node);
    ASSERT_TRUE(sequencer.startAndReturnError());
    render(0.5);
    sequencer.tracks()[0]->setDestinationAudioUnit(other);
    render(1.0);
    EXPECT_EQ(heardBy(*synth), (std::vector<Heard>{{0, 0x90, 60, 100}, {24000, 0x80, 60, 0}}));
    EXPECT_EQ(heardBy(*otherSynth), (std::vector<Heard>{{12000, 0x93, 70, 100}, {24000, 0x83, 70, 0},
                                                         {48000, 0x90, 61, 100}, {60000, 0x80, 61, 0}}));
    EXPECT_EQ(synth->misplaced() + otherSynth->misplaced(), 0u);

    sequencer.tracks()[0]->setDestinationAudioUnit(nullptr);
    synth->clear();
    otherSynth->clear();
    sequencer.setCurrentPositionInSeconds(0.0);
    render(1.0);
    EXPECT_TRUE(synth->received().empty()) << "a track without a destination sounds nowhere";
    EXPECT_EQ(otherSynth->received().size(), 2u) << "while the others play on";
}

TEST_F(Sequencing, AUnitAtAnotherRateGetsEveryEventInOrderNearItsTime) {
    // The synth at 44.1 kHz: the mixer resamples it, reading ahead.
    engine->connect(node, engine->mainMixerNode(), *AVAudioFormat::standardFormat(44100.0, 2));
    std::vector<Note> notes;
    for (int n = 0; n < 16; ++n) {
        notes.push_back({0.25 * n, static_cast<std::uint8_t>(60 + n), 0.125f});
    }
    load(fileWithNotes(120.0, {notes}), node);
    ASSERT_TRUE(sequencer.startAndReturnError());
    render(2.5);
    ASSERT_EQ(synth->received().size(), 32u);
    EXPECT_EQ(synth->misplaced(), 0u);
    for (int n = 0; n < 16; ++n) {
        const auto& on = synth->received()[2 * n];
        EXPECT_EQ(on.bytes[1], 60 + n);
        // Late on the unit's time line by what the resampler has read ahead
        // (about one of its 512-frame reads), never more than two.
        EXPECT_NEAR(static_cast<double>(on.sampleTime), n * 0.125 * 44100.0, 1024.0) << n;
    }
}

TEST_F(Sequencing, LoadsAndStartsThatFailSayWhyAndChangeNothing) {
    platform::Error error;
    EXPECT_FALSE(sequencer.startAndReturnError(&error));
    EXPECT_EQ(error.code, ms::kAudioToolboxErr_NoSequence) << "nothing loaded yet";
    EXPECT_EQ(error.domain, "NSOSStatusErrorDomain");

    load(fileWithNotes(120.0, {{{0.0, 60, 0.5f}}}), node);
    zov::test::TempDir dir;
    struct Case {
        const char* what;
        std::function<bool()> load;
        ms::OSStatus status;
    };
    const std::vector<std::uint8_t> good = fileWithNotes(120.0, {{{0.0, 61, 0.5f}}, {{1.0, 62, 0.5f}}});
    const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() - 5));
    const Case cases[] = {
        {"a missing file",
         [&] { return sequencer.loadFromURL(URL::fileURL((dir / "none.mid").string()), {}, &error); },
         ms::kAudio_FileNotFoundError},
        {"no MIDI file",
         [&] {
             const std::vector<std::uint8_t> text{'h', 'e', 'l', 'l', 'o'};
             return sequencer.loadFromData(text, {}, &error);
         },
         ms::kAudioFileInvalidFileError},
        {"a cut-off file", [&] { return sequencer.loadFromData(truncated, {}, &error); }, ms::kAudioFileInvalidFileError},
        {"a reader that fails",
         [&] {
             ms::faults::FaultScope faults;
             ms::faults::failNextCalls(ms::faults::Call::MusicSequenceFileLoadData, ms::ioErr);
             return sequencer.loadFromData(good, {}, &error);
         },
         ms::ioErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        error = {};
        EXPECT_FALSE(c.load());
        EXPECT_EQ(error.code, c.status);
        EXPECT_FALSE(error.localizedDescription.empty());
        EXPECT_EQ(sequencer.tracks().size(), 1u) << "the loaded tracks stay";
    }

    ASSERT_TRUE(sequencer.startAndReturnError());
    render(0.5);
    EXPECT_EQ(synth->received().size(), 2u) << "and play";
    sequencer.stop();

    engine->stop();
    EXPECT_FALSE(sequencer.startAndReturnError(&error));
    EXPECT_EQ(error.code, ms::kAudioToolboxErr_InvalidPlayerState) << "the engine does not run";
    ae::AVAudioSequencer unbound(nullptr);
    EXPECT_TRUE(unbound.loadFromData(good, {}));
    EXPECT_FALSE(unbound.startAndReturnError(&error));
    EXPECT_EQ(error.code, ms::kAudioToolboxErr_InvalidPlayerState) << "no engine at all";
}

TEST_F(Sequencing, ALoadReplacesTheTracksStopsAndRewinds) {
    load(fileWithNotes(120.0, {{{0.0, 60, 8.0f}}}), node);
    const auto first = sequencer.tracks().front();
    ASSERT_TRUE(sequencer.startAndReturnError());
    render(1.0);
    load(fileWithNotes(60.0, {{{0.0, 62, 1.0f}}, {{1.0, 64, 3.0f}}}), node);
    EXPECT_FALSE(sequencer.isPlaying());
    EXPECT_EQ(sequencer.currentPositionInSeconds(), 0.0);
    first->setDestinationAudioUnit(nullptr);  // a track of the old load: no effect on playback
    ASSERT_TRUE(sequencer.startAndReturnError());
    render(2.0);
    EXPECT_EQ(heardBy(*synth), (std::vector<Heard>{{0, 0x90, 60, 100},
                                                    {48000, 0x80, 60, 0},  // the load ended the old note
                                                    {48000, 0x90, 62, 100},
                                                    {96000, 0x80, 62, 0},
                                                    {96000, 0x90, 64, 100}}));

    // Lengths through the tempo map (60 a minute: a beat a second), and what
    // the sequencer tells of the file.
    ASSERT_EQ(sequencer.tracks().size(), 2u);
    EXPECT_DOUBLE_EQ(sequencer.tracks()[1]->lengthInBeats(), 4.0);
    EXPECT_DOUBLE_EQ(sequencer.tracks()[1]->lengthInSeconds(), 4.0);
    EXPECT_DOUBLE_EQ(sequencer.secondsForBeats(2.5), 2.5);
    EXPECT_EQ(sequencer.userInfo().find("approximate duration in seconds")->asReal(), 4.0);
    EXPECT_EQ(sequencer.userInfo().find("tempo")->asReal(), 60.0);
}

// More messages than a unit's queue takes in one cycle (512 records): the
// rest wait for the next cycles, coming first there with their spacing
// kept, so every note is heard for its length, late rather than lost.
// 2,000 notes in a tenth of a second at cycles of 4,096 frames lost three
// quarters of their note-ons.
TEST(SequencingBursts, WhatAUnitsQueueCannotTakeComesInTheNextCycles) {
    constexpr std::uint32_t kCycle = 4096;
    auto engine = std::make_shared<ae::AVAudioEngine>();
    ASSERT_TRUE(engine->enableManualRenderingMode(ae::AVAudioEngineManualRenderingMode::offline,
                                                  *AVAudioFormat::standardFormat(kRate, 2), kCycle));
    auto synth = std::make_shared<RecordingSynth>();
    auto node = std::make_shared<ae::AVAudioUnit>(synth);
    engine->attach(node);
    engine->connect(node, engine->mainMixerNode(), std::nullopt);
    ASSERT_TRUE(engine->startAndReturnError());
    ae::AVAudioSequencer sequencer(engine);
    // 2,000 notes within a fifth of a beat (a tenth of a second), each of a
    // key and channel of its own.
    std::vector<Note> notes;
    for (int n = 0; n < 2000; ++n) {
        notes.push_back({0.0001 * n, static_cast<std::uint8_t>(n % 125), 0.1f, static_cast<std::uint8_t>(n / 125)});
    }
    ASSERT_TRUE(sequencer.loadFromData(fileWithNotes(120.0, {notes}), ae::AVMusicSequenceLoadSMF_ChannelsToTracks));
    for (const auto& track : sequencer.tracks()) {
        track->setDestinationAudioUnit(node);
    }
    ASSERT_TRUE(sequencer.startAndReturnError());
    zov::test::renderOfflineSamples(*engine, 12 * kCycle, kCycle);

    std::map<std::pair<int, int>, std::int64_t> began;  // by channel and key: the frame
    std::vector<std::int64_t> lengths;
    for (const auto& r : synth->received()) {
        const std::pair<int, int> key{r.bytes[0] & 0x0F, r.bytes[1]};
        if (r.isNoteOn()) {
            EXPECT_TRUE(began.emplace(key, r.sampleTime).second) << "each note once";
        } else if (r.isNoteOff()) {
            ASSERT_TRUE(began.contains(key)) << "a note ends after it began";
            lengths.push_back(r.sampleTime - began[key]);
        }
    }
    EXPECT_EQ(began.size(), 2000u);
    ASSERT_EQ(lengths.size(), 2000u);
    // A tenth of a beat is 2,400 frames: what waited keeps its spacing, so
    // no note is cut short (a note whose end waited longer than its start
    // sounds longer).
    EXPECT_EQ(*std::min_element(lengths.begin(), lengths.end()), 2400);
    EXPECT_EQ(synth->misplaced(), 0u) << "each cycle's events in order and inside the cycle";
}

// A unit that is not rendered takes nothing from its queue: the track that
// plays to it waits for its room no longer than a second, then drops what
// finds none, as the unit would not have heard it anyway, and keeps its
// time; once the unit is rendered again it hears the track on time. (The
// track used to wait for as long as the unit was out of the graph, and then
// played that far behind the song.)
TEST_F(Sequencing, ATrackWhoseUnitIsNotRenderedKeepsItsTime) {
    auto otherSynth = std::make_shared<RecordingSynth>();
    auto other = std::make_shared<ae::AVAudioUnit>(otherSynth);
    engine->attach(other);  // in the engine, connected to nothing
    // A note every 600 frames (12 ticks), 40 keys in turn, for 25 seconds.
    std::vector<Note> notes;
    for (int n = 0; n < 2000; ++n) {
        notes.push_back({0.025 * n, static_cast<std::uint8_t>(40 + n % 40), 0.0125f});
    }
    load(fileWithNotes(120.0, {notes}), other);
    ASSERT_TRUE(sequencer.startAndReturnError());
    render(10.0);
    EXPECT_TRUE(otherSynth->received().empty());
    engine->connect(other, engine->mainMixerNode(), std::nullopt);
    render(2.0);

    // What the unit's queue held from the start comes in its first cycle;
    // after it, each note at its time: ten seconds on, note n at 600 n.
    const std::int64_t connected = 10 * 48000;
    std::size_t onTime = 0;
    for (const auto& r : otherSynth->received()) {
        if (r.sampleTime < 512 || !r.isNoteOn()) {
            continue;
        }
        const std::int64_t frame = connected + r.sampleTime;
        EXPECT_EQ(frame % 600, 0) << r.sampleTime;
        EXPECT_EQ(r.bytes[1], 40 + (frame / 600) % 40) << r.sampleTime;
        ++onTime;
    }
    EXPECT_GT(onTime, 150u);
    EXPECT_EQ(otherSynth->misplaced(), 0u);
}

// Tracks moved to another unit end their notes at the old one as far as
// its queue has room; the ends it had no room for are not sent to the new
// unit, which never heard those notes (they could end notes of its own).
TEST_F(Sequencing, EndsTheOldUnitHadNoRoomForDoNotGoToTheNewOne) {
    auto otherSynth = std::make_shared<RecordingSynth>();
    auto other = std::make_shared<ae::AVAudioUnit>(otherSynth);
    engine->attach(other);
    engine->connect(other, engine->mainMixerNode(), std::nullopt);
    // 600 notes sounding at once, on two tracks, for four beats.
    std::vector<std::vector<Note>> tracks(2);
    for (int n = 0; n < 600; ++n) {
        tracks[n % 2].push_back({0.0, static_cast<std::uint8_t>(n % 120), 4.0f, static_cast<std::uint8_t>(n / 120)});
    }
    load(fileWithNotes(120.0, tracks), node);
    ASSERT_TRUE(sequencer.startAndReturnError());
    render(0.5);
    ASSERT_EQ(synth->received().size(), 600u);
    for (const auto& track : sequencer.tracks()) {
        track->setDestinationAudioUnit(other);
    }
    render(0.5);
    EXPECT_TRUE(otherSynth->received().empty()) << otherSynth->received().size() << " ends of notes it never heard";
    EXPECT_GE(synth->received().size(), 600u + 512u) << "the old unit's queue takes a cycle's worth of ends";
}

TEST_F(Sequencing, PlayingAllocatesNothingOnTheRenderThread) {
    std::vector<Note> notes;
    for (int n = 0; n < 64; ++n) {
        notes.push_back({0.125 * n, static_cast<std::uint8_t>(40 + n), 0.0625f, static_cast<std::uint8_t>(n % 16)});
    }
    load(fileWithNotes(120.0, {notes, notes}), node);
    sequencer.tracks()[1]->setLoopRange({0.0, 1.0});
    sequencer.tracks()[1]->setLoopingEnabled(true);
    ASSERT_TRUE(sequencer.startAndReturnError());
    auto buffer = platform::audiounit::AVAudioPCMBuffer::create(*AVAudioFormat::standardFormat(kRate, 2), 512);
    engine->renderOffline(512, *buffer);  // the first cycle may set things up
    const zov::test::AllocationCounter counter;
    for (int cycle = 0; cycle < 400; ++cycle) {
        ASSERT_EQ(engine->renderOffline(512, *buffer), ae::AVAudioEngineManualRenderingStatus::success);
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_GT(synth->received().size(), 200u);
}

}  // namespace
