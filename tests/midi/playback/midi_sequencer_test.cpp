// The engine MIDI file player: loading and routing, transport and the end
// of the file, program numbers, and real files played through a test
// instrument in an engine that renders offline.
#include "midi/playback/midi_sequencer.h"

#include "platform/audioengine/av_audio_mixer_node.h"
#include "platform/audiounit/av_audio_format.h"
#include "platform/musicsequence/fault_injection.h"
#include "platform/musicsequence/music_sequence_file.h"
#include "platform/musicsequence/music_track.h"
#include "platform/plist/value.h"
#include "tests/platform/musicsequence/note_lines.h"
#include "tests/platform/musicsequence/real_midi_files.h"
#include "tests/platform/musicsequence/sequence_fixtures.h"
#include "tests/support/audio_files.h"
#include "tests/support/printed_lines.h"
#include "tests/support/recording_synth.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace zov {
namespace {

namespace ae = platform::audioengine;
namespace ms = platform::musicsequence;
using Lines = std::vector<std::string>;
using platform::audiounit::AVAudioFormat;
using platform::foundation::URL;
using test::RecordingSynth;
using test::TimedNote;

constexpr double kRate = 48000.0;

// A synth on the engine's main mixer, and the node that plays it.
struct Instrument {
    std::shared_ptr<RecordingSynth> synth = std::make_shared<RecordingSynth>();
    std::shared_ptr<ae::AVAudioUnit> node = std::make_shared<ae::AVAudioUnit>(synth);

    // Note-ons as "<frame> <channel> <key>".
    Lines noteOns() const {
        Lines ons;
        for (const auto& r : synth->received()) {
            if (r.isNoteOn()) {
                ons.push_back(std::to_string(r.sampleTime) + " " + std::to_string(r.bytes[0] & 0x0F) + " " +
                              std::to_string(r.bytes[1]));
            }
        }
        return ons;
    }
};

// An engine rendering offline at 48 kHz in cycles of 512 frames, a player
// connected to it, and one instrument connected as the player's unit.
struct EngineMIDIFilePlayer : ::testing::Test {
    test::PrintedLines lines;
    test::TempDir dir;
    std::shared_ptr<ae::AVAudioEngine> engine = std::make_shared<ae::AVAudioEngine>();
    Instrument instrument;
    MIDISequencer player;

    EngineMIDIFilePlayer() {
        EXPECT_TRUE(engine->enableManualRenderingMode(ae::AVAudioEngineManualRenderingMode::offline,
                                                      *AVAudioFormat::standardFormat(kRate, 2), 512));
        add(instrument);
        EXPECT_TRUE(engine->startAndReturnError());
        player.connect(engine);
        player.connect(instrument.node);
        lines.take();
    }

    void add(const Instrument& more) {
        engine->attach(more.node);
        engine->connect(more.node, engine->mainMixerNode(), std::nullopt);
    }

    void render(double seconds) { test::renderOfflineSamples(*engine, std::llround(seconds * kRate)); }

    // `tracks` of notes (and program changes) at 120 beats a minute, saved as a file.
    URL file(const char* name, const std::vector<std::vector<TimedNote>>& tracks,
             const std::vector<std::pair<std::uint8_t, std::uint8_t>>& programs = {}) {
        return fileWithTempi(name, {{0.0, 120.0}}, tracks, programs);
    }

    // The same with the tempo map `tempi` (beat, beats a minute), the first at beat 0.
    URL fileWithTempi(const char* name, const std::vector<std::pair<double, double>>& tempi,
                      const std::vector<std::vector<TimedNote>>& tracks,
                      const std::vector<std::pair<std::uint8_t, std::uint8_t>>& programs = {}) {
        const ms::MusicSequence sequence = test::sequenceWithNotes(tempi.front().second, tracks);
        ms::MusicTrack tempoTrack;
        ms::MusicSequenceGetTempoTrack(sequence, &tempoTrack);
        for (std::size_t change = 1; change < tempi.size(); ++change) {
            EXPECT_EQ(ms::MusicTrackNewExtendedTempoEvent(tempoTrack, tempi[change].first, tempi[change].second), ms::noErr);
        }
        ms::MusicTrack first;
        ms::MusicSequenceGetIndTrack(sequence, 0, &first);
        for (const auto& [channel, program] : programs) {
            const ms::MIDIChannelMessage change{static_cast<std::uint8_t>(0xC0 | channel), program, 0, 0};
            EXPECT_EQ(ms::MusicTrackNewMIDIChannelEvent(first, 0.0, &change), ms::noErr);
        }
        const URL url = URL::fileURL((dir / name).string());
        EXPECT_EQ(ms::MusicSequenceFileCreate(sequence, url, ms::kMusicSequenceFile_MIDIType,
                                              ms::kMusicSequenceFileFlags_EraseFile, 480),
                  ms::noErr);
        return url;
    }
};

// The note-ons an independent reader times in a real file from `fromSeconds`
// for `seconds`, on the frames of a player that starts at `fromSeconds`.
Lines expectedNoteOns(const std::string& path, double fromSeconds, double seconds) {
    Lines ons;
    for (const auto& on : test::midoTimedChannelEvents(path)) {
        const double frame = (on.seconds - fromSeconds) * kRate;
        if (!on.isProgramChange && frame >= 0.0 && frame < seconds * kRate - 0.5) {
            ons.push_back(std::to_string(std::llround(frame)) + " " + std::to_string(on.channel) + " " +
                          std::to_string(on.number));
        }
    }
    return ons;
}

// Note-ons compared as sets, each time allowed one frame of rounding.
void expectSameNoteOns(Lines heard, Lines expected) {
    ASSERT_GT(expected.size(), 50u);
    ASSERT_EQ(heard.size(), expected.size());
    const auto parse = [](const std::string& line) {
        std::istringstream in(line);
        long long frame = 0;
        int channel = 0;
        int key = 0;
        in >> frame >> channel >> key;
        return std::tuple(channel, key, frame);
    };
    std::vector<std::tuple<int, int, long long>> a;
    std::vector<std::tuple<int, int, long long>> b;
    std::transform(heard.begin(), heard.end(), std::back_inserter(a), parse);
    std::transform(expected.begin(), expected.end(), std::back_inserter(b), parse);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(heard[i]);
        EXPECT_EQ(std::get<0>(a[i]), std::get<0>(b[i]));
        EXPECT_EQ(std::get<1>(a[i]), std::get<1>(b[i]));
        EXPECT_NEAR(static_cast<double>(std::get<2>(a[i])), static_cast<double>(std::get<2>(b[i])), 1.0);
    }
}

TEST_F(EngineMIDIFilePlayer, ARealFilePlaysThroughTheUnitWhenAnIndependentReaderTimesIt) {
    const std::string path = std::string(test::kRealMidiFolder) + "/chemistry_lab.mid";
    if (test::midoTimedChannelEvents(path).empty()) {
        GTEST_SKIP() << "Debian's openttd-openmsx and python3-mido are needed (scripts/install-deps lists them).";
    }
    player.loadMIDIFile(URL::fileURL(path));
    const Lines logged = lines.take();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "MIDISequencer::loadMIDIFile() : The following file was loaded into the sequencer: " +
                            URL::fileURL(path).absoluteString()),
              logged.end());
    ASSERT_TRUE(player.start());
    render(12.0);
    expectSameNoteOns(instrument.noteOns(), expectedNoteOns(path, 0.0, 12.0));
    EXPECT_EQ(instrument.synth->misplaced(), 0u);
    EXPECT_NEAR(player.getTime(), 12.0, 1e-9);
}

// Debian's keep_on_rolling.mid holds 886 notes that begin where the note of
// their key before them ends. Played through the parse, as the player plays
// every file it parses, each of its notes is heard, none ended as it starts.
TEST_F(EngineMIDIFilePlayer, EveryNoteOfARealFileIsHeardWhereNotesOfOneKeyFollowEachOther) {
    const std::string path = std::string(test::kRealMidiFolder) + "/keep_on_rolling.mid";
    const auto heardByMido = test::midoTimedChannelEvents(path);
    if (heardByMido.empty()) {
        GTEST_SKIP() << "Debian's openttd-openmsx and python3-mido are needed (scripts/install-deps lists them).";
    }
    const auto notes = std::count_if(heardByMido.begin(), heardByMido.end(),
                                     [](const test::MidoChannelEvent& event) { return !event.isProgramChange; });
    player.loadMIDIFileAndParse(URL::fileURL(path));
    player.setTempo(8.0f);  // the whole file in less than half a minute
    ASSERT_TRUE(player.start());
    render(heardByMido.back().seconds / 8.0 + 0.5);
    std::vector<test::HeardMessage> messages;
    for (const auto& r : instrument.synth->received()) {
        messages.push_back({r.sampleTime, r.bytes[0], r.bytes[1]});
    }
    const auto heardFor = test::heardLengths(messages);
    EXPECT_EQ(static_cast<std::ptrdiff_t>(heardFor.size()), notes);
    // Its shortest notes, 39 ticks, last about 280 frames at this speed.
    EXPECT_EQ(std::count_if(heardFor.begin(), heardFor.end(), [](std::int64_t frames) { return frames < 200; }), 0);
    EXPECT_EQ(instrument.synth->misplaced(), 0u);
}

TEST_F(EngineMIDIFilePlayer, AParsedFilePlaysItsTempoChangesAndListsItsPrograms) {
    // Its tempo climbs a beat a minute every quarter beat from beat 80.25.
    const std::string path = std::string(test::kRealMidiFolder) + "/midnight_snow_run.mid";
    const auto heardByMido = test::midoTimedChannelEvents(path);
    if (heardByMido.empty()) {
        GTEST_SKIP() << "Debian's openttd-openmsx and python3-mido are needed (scripts/install-deps lists them).";
    }
    player.loadMIDIFileAndParse(URL::fileURL(path));
    // The parse walks the tracks of a load by channel, in channel order.
    std::vector<std::uint8_t> melodic{0};
    std::map<int, int> last;
    for (int channel = 0; channel < 16; ++channel) {
        for (const auto& change : heardByMido) {
            if (change.isProgramChange && change.channel == channel) {
                last[channel] = change.number;
                if (std::find(melodic.begin(), melodic.end(), change.number) == melodic.end()) {
                    melodic.push_back(static_cast<std::uint8_t>(change.number));
                }
            }
        }
    }
    EXPECT_EQ(player.getMelodicPatches(), melodic);
    EXPECT_EQ(player.getRhythmicPatches(), std::vector<std::uint8_t>{0});
    for (int channel = 0; channel < 16; ++channel) {
        EXPECT_EQ(player.getPatch(channel), last.contains(channel) ? last[channel] : 0) << channel;
    }

    // From beat 76 (where pause() and play() take it) for twenty seconds.
    player.setPosition(76.0f);
    player.pause();
    const double from = player.getTime();
    EXPECT_DOUBLE_EQ(from, 38.0);
    ASSERT_TRUE(player.play());
    render(20.0);
    // The engine, and with it the unit's time line, began where the player did.
    expectSameNoteOns(instrument.noteOns(), expectedNoteOns(path, from, 20.0));
}

TEST_F(EngineMIDIFilePlayer, ProgramsAreKeptPerChannelAndListedOnce) {
    EXPECT_EQ(player.getLength(), 1.0);
    EXPECT_EQ(player.getBeats(), 1.0);
    EXPECT_TRUE(player.getMelodicPatches().empty());
    EXPECT_TRUE(player.getRhythmicPatches().empty());

    player.loadMIDIFileAndParse(file("programs.mid", {{{0.0, 60, 1.0f, 0}, {0.0, 61, 1.0f, 1}, {0.0, 62, 1.0f, 2}}},
                                     {{0, 5}, {1, 5}, {2, 0}}));
    EXPECT_EQ(player.getMelodicPatches(), (std::vector<std::uint8_t>{0, 5}));
    EXPECT_EQ(player.getRhythmicPatches(), std::vector<std::uint8_t>{0});
    EXPECT_EQ(player.getPatch(0), 5);
    EXPECT_EQ(player.getPatch(1), 5);
    EXPECT_EQ(player.getPatch(2), 0);
    for (const std::int64_t outside : {std::int64_t{16}, std::int64_t{1000}, std::int64_t{-1}}) {
        EXPECT_EQ(player.getPatch(outside), 0) << outside;
    }

    // A load that fails still starts the lists over.
    player.loadMIDIFile(URL::fileURL((dir / "missing.mid").string()));
    EXPECT_EQ(player.getMelodicPatches(), std::vector<std::uint8_t>{0});
    EXPECT_EQ(player.getPatch(0), 0);
    const Lines logged = lines.take();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back().rfind("MIDISequencer::loadMIDIFile() : ERROR: The MIDI file could not be loaded: ", 0), 0u);
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(EngineMIDIFilePlayer, StartPauseContinueAndStop) {
    // Notes at beats 0, 1, 2 and 3: half a second apart.
    player.loadMIDIFile(file("four.mid", {{{0.0, 60, 0.5f}, {1.0, 62, 0.5f}, {2.0, 64, 0.5f}, {3.0, 65, 0.5f}}}));
    lines.take();
    EXPECT_FALSE(player.stop());
    EXPECT_TRUE(lines.take().empty()) << "stopping while stopped says nothing";

    ASSERT_TRUE(player.start());
    render(0.75);
    EXPECT_TRUE(player.pause());
    EXPECT_DOUBLE_EQ(player.getPosition(), 1.5) << "pause() holds the position";
    render(0.5);
    ASSERT_TRUE(player.play());
    render(1.0);  // from beat 1.5 on: the notes of beats 2 and 3
    EXPECT_TRUE(player.stop());
    EXPECT_EQ(player.getPosition(), 0.0) << "stop() rewinds";
    EXPECT_EQ(lines.take(), (Lines{"The sequencer is playing.", "The sequencer was paused.",
                                   "The sequencer is playing / continuing.", "The sequencer was stopped."}));
    EXPECT_EQ(instrument.noteOns(), (Lines{"0 0 60", "24000 0 62", "72000 0 64", "96000 0 65"}));

    // play() after stop() goes on from the last pause; start() from beat 0.
    instrument.synth->clear();
    ASSERT_TRUE(player.play());
    EXPECT_DOUBLE_EQ(player.getPosition(), 1.5);
    ASSERT_TRUE(player.start());
    EXPECT_EQ(player.getPosition(), 0.0);
    render(0.25);
    EXPECT_EQ(instrument.noteOns(), Lines{"108000 0 60"});

    // pause() while stopped still takes the position for play().
    player.stop();
    player.setPosition(3.0f);
    EXPECT_TRUE(player.pause());
    lines.take();
    // A play() that fails leaves the position at 0 and keeps the paused one.
    engine->stop();
    EXPECT_FALSE(player.play());
    EXPECT_EQ(player.getPosition(), 0.0);
    const Lines failed = lines.take();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].rfind("Error: The sequencer could not be started. Status: ", 0), 0u);
    EXPECT_FALSE(player.start());
    EXPECT_EQ(lines.take()[0].rfind("Error: The sequencer could not be started: ", 0), 0u);
    ASSERT_TRUE(engine->startAndReturnError());
    ASSERT_TRUE(player.play());
    EXPECT_DOUBLE_EQ(player.getPosition(), 3.0);

    // The rate scales time; one that is not above 0 is ignored.
    player.setTempo(0.0f);
    player.setTempo(NAN);
    player.setTempo(2.0f);
    render(0.25);
    EXPECT_DOUBLE_EQ(player.getPosition(), 4.0);
    EXPECT_EQ(player.getInfo().find("tempo")->asReal(), 120.0);
}

TEST_F(EngineMIDIFilePlayer, TheFileEndsFourSecondsAfterItsLongestTrack) {
    // A track ten seconds long.
    player.loadMIDIFile(file("ten.mid", {{{0.0, 60, 1.0f}, {19.0, 62, 1.0f}}}));
    EXPECT_EQ(player.getLength(), 10.0);
    EXPECT_EQ(player.getBeats(), 20.0);
    ASSERT_TRUE(player.start());
    lines.take();
    player.setPosition(28.0f);  // 14 s: not yet
    EXPECT_EQ(player.getPosition(), 28.0);
    EXPECT_TRUE(player.isPlaying());
    render(0.25);
    EXPECT_EQ(player.getPosition(), 0.0);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(lines.take(), (Lines{"The sequencer was stopped.", "The sequencer has been finished."}));

    // Without a unit nothing is routed or measured: the end comes after 5 s.
    MIDISequencer unrouted;
    unrouted.connect(engine);
    unrouted.loadMIDIFile(file("ten.mid", {{{0.0, 60, 1.0f}, {19.0, 62, 1.0f}}}));
    lines.take();
    EXPECT_EQ(unrouted.getLength(), 1.0);
    unrouted.setPosition(10.0f);
    EXPECT_EQ(unrouted.getPosition(), 10.0);
    unrouted.setPosition(10.5f);
    EXPECT_EQ(unrouted.getPosition(), 0.0);
    EXPECT_EQ(lines.take().back(), "The sequencer has been finished.");
}

TEST_F(EngineMIDIFilePlayer, TracksGoToTheUnitOfTheirChannelUntilAChannelHasNone) {
    std::vector<Instrument> units(4);
    for (const Instrument& unit : units) {
        add(unit);
    }
    MIDISequencer router;
    router.connect(engine);
    // Channels 0, 1 and 9; eight, twelve and two seconds long.
    router.loadMIDIFileAndParse(
        file("channels.mid", {{{0.0, 60, 16.0f, 0}}, {{0.0, 61, 24.0f, 1}}, {{0.0, 62, 4.0f, 9}}}));
    lines.take();
    std::vector<std::shared_ptr<ae::AVAudioUnit>> nodes;
    for (const Instrument& unit : units) {
        nodes.push_back(unit.node);
    }
    router.setTrackPorts(nodes);
    EXPECT_EQ(lines.take(), (Lines{"lengthInSeconds: 8.0, lengthInBeats: 16.0",
                                   "lengthInSeconds: 12.0, lengthInBeats: 24.0",
                                   "lengthInSeconds: 12.0, lengthInBeats: 24.0",
                                   "MIDISequencer::setTrackPorts() : ERROR: The unit count is smaller than the channel "
                                   "number."}));
    EXPECT_EQ(router.getLength(), 12.0);
    ASSERT_TRUE(router.start());
    render(0.1);
    EXPECT_EQ(units[0].noteOns(), Lines{"0 0 60"});
    EXPECT_EQ(units[1].noteOns(), Lines{"0 1 61"});
    EXPECT_TRUE(units[2].noteOns().empty());
    EXPECT_TRUE(units[3].noteOns().empty());
    EXPECT_TRUE(instrument.noteOns().empty()) << "the channel 9 track kept having no destination";
    router.stop();
    lines.take();

    router.setTrackPorts({});
    EXPECT_EQ(lines.take(), Lines{"MIDISequencer::setTrackPorts() : ERROR: There is no unit to route the tracks to."});
    player.setTrackPorts(nodes);
    EXPECT_EQ(lines.take(), Lines{"MIDISequencer::setTrackPorts() : ERROR: No MIDI file was parsed, so no track has a "
                                  "channel."});
}

TEST_F(EngineMIDIFilePlayer, AFileThatCannotBeReadStillLoadsThroughTheParseAsAnEmptySequence) {
    player.loadMIDIFileAndParse(URL::fileURL((dir / "missing.mid").string()));
    const Lines logged = lines.take();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "MIDISequencer::loadMIDIFileAndParse() : The external sequencer was loaded with data."),
              logged.end());
    EXPECT_TRUE(player.start()) << "an empty sequence plays";
    EXPECT_EQ(player.getMelodicPatches(), std::vector<std::uint8_t>{0});
}

TEST_F(EngineMIDIFilePlayer, WithoutAnEngineEveryOperationSaysSoAndDoesNothing) {
    MIDISequencer idle;
    lines.take();
    EXPECT_FALSE(idle.isPlaying());
    EXPECT_FALSE(idle.start());
    EXPECT_FALSE(idle.pause());
    EXPECT_FALSE(idle.play());
    EXPECT_FALSE(idle.stop());
    EXPECT_EQ(idle.getPosition(), 0.0);
    EXPECT_EQ(idle.getTime(), 0.0);
    EXPECT_TRUE(idle.getInfo().empty());
    idle.setTempo(2.0f);
    idle.setPosition(4.0f);
    idle.setTrackPorts({instrument.node});
    Lines expected;
    for (const char* operation : {"isPlaying", "start", "pause", "play", "stop", "getPosition", "getTime", "getInfo",
                                  "setTempo", "setPosition", "setTrackPorts"}) {
        expected.push_back(std::string("MIDISequencer::") + operation +
                           "() : ERROR: There is no sequencer: connect an engine first.");
    }
    EXPECT_EQ(lines.take(), expected);

    idle.loadMIDIFile(URL::fileURL((dir / "any.mid").string()));
    EXPECT_TRUE(lines.take().empty());
    EXPECT_EQ(idle.getRhythmicPatches(), std::vector<std::uint8_t>{0});
    idle.loadMIDIFileAndParse(URL::fileURL((dir / "any.mid").string()));
    EXPECT_EQ(lines.take(), Lines{"MIDISequencer::loadMIDIFileAndParse() : ERROR: sequencer is nil"});

    // The sequencer is made on the first engine and stays bound to it.
    auto other = std::make_shared<ae::AVAudioEngine>();
    player.connect(other);
    player.loadMIDIFile(file("one.mid", {{{0.0, 60, 0.5f}}}));
    EXPECT_TRUE(player.start()) << "the first engine runs, the second never did";
    render(0.1);
    EXPECT_EQ(instrument.noteOns(), Lines{"0 0 60"});
}

// Moving to a whole beat while playing plays every note that starts on it.
// The beat used to go to seconds and back, landing a hair after it (at 97
// beats a minute beat 15 came back as 15 + 2e-15), so the notes on it were
// passed over.
TEST_F(EngineMIDIFilePlayer, MovingToABeatWhilePlayingPlaysEveryNoteOnIt) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> tempi;
    };
    const Case cases[] = {
        {"97 a minute", {{0.0, 97.0}}},
        {"110 a minute", {{0.0, 110.0}}},
        {"133 from beat 4", {{0.0, 120.0}, {4.0, 133.0}}},
        {"89 from beat 4, 71 from beat 12", {{0.0, 120.0}, {4.0, 89.0}, {12.0, 71.0}}},
    };
    constexpr int kBeats = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A chord of four notes on four channels on every beat, its keys
        // naming the beat.
        std::vector<TimedNote> notes;
        for (int beat = 0; beat < kBeats; ++beat) {
            for (std::uint8_t channel = 0; channel < 4; ++channel) {
                notes.push_back({static_cast<double>(beat), static_cast<std::uint8_t>(40 + beat), 0.25f, channel});
            }
        }
        player.loadMIDIFile(fileWithTempi(c.name, c.tempi, {notes}));
        ASSERT_TRUE(player.start());
        render(0.1);
        for (int beat = kBeats - 1; beat >= 1; --beat) {
            SCOPED_TRACE(beat);
            player.setPosition(static_cast<float>(beat));
            instrument.synth->clear();
            render(512 / kRate);
            int onTheBeat = 0;
            for (const auto& r : instrument.synth->received()) {
                onTheBeat += r.isNoteOn() && r.bytes[1] == 40 + beat ? 1 : 0;
            }
            EXPECT_EQ(onTheBeat, 4);
        }
        player.stop();
        lines.take();
    }
}

// The frames of the notes of `path` on the engine's time line from beat 0,
// through the tempo map of the file as the platform reads it.
std::vector<std::pair<double, int>> noteFrames(const std::string& path) {
    ms::MusicSequence sequence;
    EXPECT_EQ(ms::NewMusicSequence(&sequence), ms::noErr);
    EXPECT_EQ(ms::MusicSequenceFileLoad(sequence, URL::fileURL(path), ms::kMusicSequenceFile_MIDIType,
                                        ms::kMusicSequenceLoadSMF_ChannelsToTracks),
              ms::noErr);
    std::vector<std::pair<double, int>> frames;
    ms::MusicTrack track;
    EXPECT_EQ(ms::MusicSequenceGetIndTrack(sequence, 0, &track), ms::noErr);
    for (const auto& event : test::eventsOf(track)) {
        if (event.type == ms::kMusicEventType_MIDINoteMessage) {
            double seconds = 0.0;
            ms::MusicSequenceGetSecondsForBeats(sequence, event.time, &seconds);
            frames.emplace_back(seconds * kRate, event.as<platform::midi::MIDINoteMessage>().note);
        }
    }
    return frames;
}

// Pausing and playing on loses nothing: a note that falls less than half a
// frame before the pause has its nearest frame after it, so it had not
// played, and it plays when playing goes on.
TEST_F(EngineMIDIFilePlayer, PausingAndPlayingOnLosesNoNote) {
    // 97 beats a minute: a tick is 61.86 frames, so notes fall between frames.
    std::vector<TimedNote> notes;
    for (int tick = 1; tick <= 120; ++tick) {
        notes.push_back({tick / 480.0, static_cast<std::uint8_t>(tick), 1.0f / 480.0f});
    }
    const URL url = fileWithTempi("between.mid", {{0.0, 97.0}}, {notes});
    player.loadMIDIFile(url);
    int cases = 0;
    for (const auto& [frame, key] : noteFrames(url.path())) {
        if (frame - std::floor(frame) <= 0.5) {
            continue;  // its nearest frame is at or before the one it falls after
        }
        SCOPED_TRACE(key);
        ++cases;
        // Paused on the frame after the note.
        const auto pauseAt = static_cast<std::int64_t>(std::ceil(frame));
        ASSERT_TRUE(player.start());
        instrument.synth->clear();
        test::renderOfflineSamples(*engine, pauseAt);
        ASSERT_TRUE(player.pause());
        render(0.01);
        ASSERT_TRUE(player.play());
        render(0.01);
        const auto& heard = instrument.synth->received();
        EXPECT_EQ(std::count_if(heard.begin(), heard.end(),
                                [key = key](const auto& r) { return r.isNoteOn() && r.bytes[1] == key; }),
                  1);
        player.stop();
    }
    EXPECT_GT(cases, 20);
    lines.take();
}

// Where Debian's MIDI files are installed: moving to each whole beat of the
// first minute of two of them while they play plays every note that an
// independent reader finds starting on it (beat 1 of chemistry_lab, beat 3
// of boogi_marabi's sixteen-note chord, among the ones that used to be lost).
TEST_F(EngineMIDIFilePlayer, MovingToEachBeatOfRealFilesPlaysEveryNoteOnIt) {
    for (const char* name : {"chemistry_lab.mid", "boogi_marabi_redfarn.mid"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(test::kRealMidiFolder) + "/" + name;
        if (!std::filesystem::exists(path) || !test::midoIsInstalled()) {
            GTEST_SKIP() << "Debian's openttd-openmsx and python3-mido are needed (scripts/install-deps lists them).";
        }
        const auto listing = test::midoListing({path});
        ASSERT_TRUE(listing.contains(path));
        const int ticks = test::ticksPerBeat(path);
        std::map<long, int> startingOn;  // whole beat -> notes that start on it
        for (const auto& on : test::noteOns(listing.at(path))) {
            if (on.tick % ticks == 0 && on.tick / ticks < 120) {
                ++startingOn[on.tick / ticks];
            }
        }
        ASSERT_GT(startingOn.size(), 20u);
        player.loadMIDIFile(URL::fileURL(path));
        ASSERT_TRUE(player.start());
        render(0.1);
        for (const auto& [beat, count] : startingOn) {
            SCOPED_TRACE(beat);
            player.setPosition(static_cast<float>(beat));
            instrument.synth->clear();
            render(512 / kRate);
            const auto& heard = instrument.synth->received();
            ASSERT_FALSE(heard.empty());
            const std::int64_t jumpedAt = heard.front().sampleTime;
            EXPECT_EQ(std::count_if(heard.begin(), heard.end(),
                                    [&](const auto& r) { return r.isNoteOn() && r.sampleTime == jumpedAt; }),
                      count);
        }
        player.stop();
        lines.take();
    }
}

// A load that fails leaves nothing to play: the file loaded before goes
// with its length, as an unreadable file loads as an empty sequence. (It
// used to stay loaded: start() played it while getLength() said 1.0.)
TEST_F(EngineMIDIFilePlayer, AFailedLoadAfterAGoodOneLeavesNothingToPlay) {
    const URL good = file("good.mid", {{{0.0, 60, 0.5f}, {1.0, 62, 0.5f}, {2.0, 64, 0.5f}, {3.0, 65, 0.5f}}});
    // A file timed in SMPTE frames, which the reader refuses.
    const URL smpte = URL::fileURL((dir / "smpte.mid").string());
    {
        const auto bytes = test::smfFile(0, 0xE728, {{0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00}});
        std::ofstream(smpte.path(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
    }
    struct Case {
        const char* name;
        std::function<void()> failedLoad;
        const char* line;
    };
    const Case cases[] = {
        {"a file the reader refuses", [&] { player.loadMIDIFile(smpte); },
         "MIDISequencer::loadMIDIFile() : ERROR: The MIDI file could not be loaded: "},
        {"a parsed file that cannot be written at 480 ticks",
         [&] {
             ms::faults::FaultScope faults;
             ms::faults::failNextCalls(ms::faults::Call::MusicSequenceFileCreateData, ms::kAudio_ParamError);
             player.loadMIDIFileAndParse(good);
         },
         "MIDISequencer::sequenceData() : Error: Could not convert music sequence to data. Status: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.loadMIDIFile(good);
        EXPECT_EQ(player.getLength(), 1.75);
        c.failedLoad();
        const Lines logged = lines.take();
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const std::string& line) { return line.starts_with(c.line); }));
        EXPECT_EQ(player.getLength(), 1.0) << "no length known";
        EXPECT_EQ(player.getBeats(), 1.0);
        instrument.synth->clear();
        player.start();
        render(3.0);
        EXPECT_TRUE(instrument.noteOns().empty()) << "nothing of the old file plays";
        player.stop();
        lines.take();
        // A good load after it plays as ever.
        player.loadMIDIFile(good);
        ASSERT_TRUE(player.start());
        render(0.1);
        EXPECT_EQ(instrument.noteOns().size(), 1u);
        player.stop();
        lines.take();
    }
}

TEST_F(EngineMIDIFilePlayer, StatusTextsNameTheAudioToolboxErrors) {
    struct Probe : MIDISequencer {
        using MIDISequencer::checkStatus;
    } probe;
    probe.checkStatus(-10858);
    probe.checkStatus(42);
    const Lines printed = lines.take();
    ASSERT_EQ(printed.size(), 6u);
    EXPECT_EQ(printed[0], "Error: -10858");
    EXPECT_EQ(printed[2], "kAudioToolboxErr_TrackNotFound");
    EXPECT_EQ(printed[3], "Error: 42");
    EXPECT_EQ(printed[5], "unknown error");
}

}  // namespace
}  // namespace zov
