// Pattern songs as MIDI files: saved, loaded and saved again unchanged, and
// read by an independent reader.
#include "tests/midi/patterns/pattern_test_support.h"
#include "tests/platform/musicsequence/real_midi_files.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace zov {
namespace {

using namespace platform::musicsequence;
using test::Bytes;
using test::Lines;

using PatternFiles = test::SongFixture;

Bytes fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <typename T>
std::shared_ptr<T> channelNode(double position, std::uint8_t channel) {
    auto node = test::nodeAt<T>(position);
    node->setChannel(channel);
    return node;
}

// A song of three sections over several channels, of every kind of event a
// pattern keeps.
void compose(MIDIPatternSequence& song) {
    auto program = channelNode<MidiProgramChangeEvent>(0.0, 0);
    program->setValue(5);
    song.getPattern(0, 0)->addEvent(program);
    song.getPattern(0, 0)->addEvent(test::controller(1.5, 0, 7, 100));
    auto bend = channelNode<MidiPitchBendEvent>(2.0, 5);
    bend->bend()->msb = 0x40;
    bend->bend()->lsb = 0x01;
    song.getPattern(0, 5)->addEvent(bend);
    song.getPattern(0, 5)->addEvent(std::make_shared<MetaTextEvent>(0.0, "intro"));
    song.getPattern(1, 0)->addEvent(test::controller(0.25, 0, 10, 64));
    auto sysex = test::nodeAt<SystemExclusiveEvent>(1.0);
    sysex->setData(6, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    song.getPattern(1, 0)->addEvent(sysex);
    auto pressure = channelNode<MidiChannelPressureEvent>(3.0, 9);
    pressure->setValue(33);
    song.getPattern(1, 9)->addEvent(pressure);
    auto poly = channelNode<MidiPolyPressureEvent>(3.5, 9);
    poly->setNumber(60);
    poly->setValue(20);
    song.getPattern(1, 9)->addEvent(poly);
    song.getPattern(2, 15)->addEvent(std::make_shared<MetaMarkerEvent>(0.0, "end"));
    auto last = channelNode<MidiProgramChangeEvent>(0.0, 15);
    last->setValue(9);
    song.getPattern(2, 15)->addEvent(last);
}

TEST_F(PatternFiles, SavingWhatWasLoadedGivesTheSameFile) {
    test::TempDir folder;
    const auto url = [&](const std::string& name) {
        return platform::foundation::URL::fileURL((folder / name).string());
    };
    compose(*song);
    song->saveToFile(url("first.mid"));
    const Bytes first = fileBytes(folder / "first.mid");
    ASSERT_FALSE(first.empty());

    const auto loaded = MIDISequence::make<MIDIPatternSequence>();
    loaded->loadFromFile(url("first.mid"));
    loaded->saveToFile(url("second.mid"));
    EXPECT_EQ(fileBytes(folder / "second.mid"), first);

    const auto again = MIDISequence::make<MIDIPatternSequence>();
    again->loadFromFile(url("second.mid"));
    again->saveToFile(url("third.mid"));
    EXPECT_EQ(fileBytes(folder / "third.mid"), first);

    // The song read back is the song written.
    ASSERT_EQ(again->sections().size(), song->sections().size());
    for (std::size_t section = 0; section < song->sections().size(); ++section) {
        for (std::uint8_t channel = 0; channel < 16; ++channel) {
            SCOPED_TRACE(std::to_string(section) + "/" + std::to_string(channel));
            EXPECT_EQ(test::describeEvents(*again->sections()[section]->patterns()[channel]),
                      test::describeEvents(*pattern(static_cast<std::uint16_t>(section), channel)));
        }
    }
    lines.take();
}

// Every pattern's events as fieldsOf() words them, in no order: a file keeps
// the order of events of one time only within a track.
std::vector<std::string> fieldsOfPattern(const PatternNode& pattern) {
    std::vector<std::string> fields;
    for (const auto& node : pattern.events()) {
        fields.push_back(test::fieldsOf(*node));
    }
    std::sort(fields.begin(), fields.end());
    return fields;
}

std::vector<std::vector<std::string>> fieldsOfSong(const MIDIPatternSequence& song) {
    std::vector<std::vector<std::string>> fields;
    for (const auto& section : song.sections()) {
        for (const auto& pattern : section->patterns()) {
            fields.push_back(fieldsOfPattern(*pattern));
        }
    }
    return fields;
}

template <typename T, typename... Args>
std::shared_ptr<EventNode> node(Args&&... args) {
    return std::make_shared<T>(std::forward<Args>(args)...);
}

// A song of four sections, of every kind of event a pattern holds that a
// MIDI file can carry, the kinds a file's reader files in the tempo track
// among them; its third section holds nothing.
void composeEveryKind(MIDIPatternSequence& song) {
    auto bend = std::make_shared<MidiPitchBendEvent>();
    bend->setPosition(2.0);
    bend->setChannel(5);
    bend->bend()->msb = 0x40;
    bend->bend()->lsb = 0x01;
    auto sysex = test::nodeAt<SystemExclusiveEvent>(1.0);
    sysex->setData(6, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    auto unknown = std::make_shared<MetaUnknownEvent>(2.5, 2, Bytes{0x12, 0x34});
    unknown->setFileType(0x4B);
    auto tempo = test::nodeAt<TempoEvent>(3.0);
    tempo->setValue(90.0);
    const struct {
        std::uint16_t section;
        std::uint8_t channel;
        std::shared_ptr<EventNode> event;
    } placed[] = {
        {0, 0, node<MidiNoteEvent>(0.0, 1.5f, 0, 60, 100, 64)},
        {0, 0, node<MidiNoteEvent>(1.5, 0.5f, 0, 62, 90, 0)},
        {0, 0, node<MidiProgramChangeEvent>(0.0, 0, 5)},
        {0, 0, test::controller(1.5, 0, 7, 100)},
        {0, 0, node<MetaTimeSignatureEvent>(0.0, 3, 2, 24, 8)},
        {0, 5, bend},
        {0, 5, node<MetaTextEvent>(0.0, "intro")},
        {0, 5, node<MetaSMTPOffsetEvent>(0.0, 0x60, 1, 2, 3, 4)},
        {1, 0, node<MetaSetTempoEvent>(0.0, 0x07, 0xA1, 0x20)},
        {1, 0, sysex},
        {1, 2, node<MetaTimeSignatureEvent>(2.0, 6, 3, 36, 8)},
        {1, 9, node<MidiChannelPressureEvent>(3.0, 9, 33)},
        {1, 9, node<MidiPolyPressureEvent>(3.5, 9, 60, 20)},
        {1, 9, node<MidiNoteEvent>(3.5, 0.25f, 9, 36, 127, 0)},
        {1, 15, node<SystemTimeCodeEvent>(0.5, 0x35)},
        {1, 15, node<SystemSongPositionPointerEvent>(0.5, 0x01, 0x7F)},
        {1, 15, node<SystemSongSelectEvent>(0.5, 3)},
        {1, 15, node<SystemTuneRequestEvent>(0.5)},
        {1, 15, node<SystemClockEvent>(0.75)},
        {1, 15, node<SystemStartEvent>(0.75)},
        {1, 15, node<SystemContinueEvent>(0.75)},
        {1, 15, node<SystemStopEvent>(1.0)},
        {1, 15, node<SystemActiveSensingEvent>(1.0)},
        {1, 15, node<SystemResetEvent>(1.0)},
        {3, 1, node<MetaCopyrightEvent>(0.0, "(c)")},
        {3, 1, node<MetaInstrumentNameEvent>(0.0, "Oud")},
        {3, 1, node<MetaLyricsEvent>(1.0, "la")},
        {3, 1, node<MetaMarkerEvent>(1.0, "A")},
        {3, 1, node<MetaCuePointEvent>(1.0, "go")},
        {3, 1, node<MetaProgramNameEvent>(1.0, "P")},
        {3, 1, node<MetaDeviceNameEvent>(1.0, "D")},
        {3, 1, node<MetaMidiPortEvent>(2.0, 2)},
        {3, 1, node<MetaKeySignatureEvent>(2.0, 0xFD, 1)},
        {3, 1, node<MetaSequencerSpecificEvent>(2.0, 3, Bytes{0x00, 0x00, 0x41})},
        {3, 1, unknown},
        {3, 15, tempo},
    };
    for (const auto& one : placed) {
        song.getPattern(one.section, one.channel)->addEvent(one.event);
    }
    song.clearSection(2);
}

// The end of each track of a file, in beats, the tempo track's first.
std::vector<double> trackEnds(const Bytes& file) {
    MusicSequence sequence;
    EXPECT_EQ(NewMusicSequence(&sequence), noErr);
    EXPECT_EQ(MusicSequenceFileLoadData(sequence, file, kMusicSequenceFile_MIDIType,
                                        kMusicSequenceLoadSMF_PreserveTracks),
              noErr);
    MusicTrack tempo;
    EXPECT_EQ(MusicSequenceGetTempoTrack(sequence, &tempo), noErr);
    std::vector<MusicTrack> tracks{tempo};
    for (const MusicTrack& track : test::tracksOf(sequence)) {
        tracks.push_back(track);
    }
    std::vector<double> ends;
    for (const MusicTrack& track : tracks) {
        double end = 0.0;
        std::uint32_t size = sizeof end;
        EXPECT_EQ(MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, &end, &size), noErr);
        ends.push_back(end);
    }
    DisposeMusicSequence(sequence);
    return ends;
}

TEST_F(PatternFiles, ASongOfEveryKindComesBackWhereItWasWrittenAndSavesToTheSameBytes) {
    test::TempDir folder;
    const auto url = [&](int n) {
        return platform::foundation::URL::fileURL((folder / (std::to_string(n) + ".mid")).string());
    };
    composeEveryKind(*song);
    song->saveToFile(url(0));
    const Bytes first = fileBytes(folder / "0.mid");
    ASSERT_FALSE(first.empty());
    // A file holds a tempo change as a set-tempo event only: the pattern's
    // tempo event comes back as one.
    auto expected = fieldsOfSong(*song);
    TempoEvent tempo;
    tempo.setPosition(3.0);
    tempo.setValue(90.0);
    auto& lastPattern = expected[3 * 16 + 15];
    std::replace(lastPattern.begin(), lastPattern.end(), test::fieldsOf(tempo),
                 test::fieldsOf(MetaSetTempoEvent(3.0, 0x0A, 0x2C, 0x2B)));  // 666,667 µs a beat
    std::sort(lastPattern.begin(), lastPattern.end());

    std::shared_ptr<MIDIPatternSequence> loaded = song;
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE("read " + std::to_string(n));
        loaded = MIDISequence::make<MIDIPatternSequence>();
        loaded->loadFromFile(url(n - 1));
        ASSERT_EQ(loaded->sections().size(), 4u);
        EXPECT_EQ(fieldsOfSong(*loaded), expected);
        // Reading the music sequence the file gave once more gives the same.
        loaded->musicTrackToPatterns();
        EXPECT_EQ(fieldsOfSong(*loaded), expected);
        loaded->saveToFile(url(n));
        EXPECT_EQ(fileBytes(folder / (std::to_string(n) + ".mid")), first);
    }
    lines.take();
}

TEST_F(PatternFiles, ATimeSignatureOfALaterPatternStaysThereThroughSavesAndReads) {
    test::TempDir folder;
    const auto path = [&](int n) { return (folder / (std::to_string(n) + ".mid")).string(); };
    song->getPattern(1, 2)->addEvent(std::make_shared<MetaTimeSignatureEvent>(0.0, 3, 2, 24, 8));
    song->saveToFile(platform::foundation::URL::fileURL(path(0)));
    const std::size_t size = fileBytes(path(0)).size();
    if (test::midoIsInstalled()) {
        // In the tempo track, where every reader looks for it, behind the
        // tags that claim it for its pattern.
        const auto listing = test::midoListing({path(0)}).at(path(0));
        const std::vector<std::string> tempoTrack(listing.begin(),
                                                  std::find_if(listing.begin(), listing.end(), [](const auto& line) {
                                                      return !line.starts_with("0 ");
                                                  }));
        EXPECT_EQ(tempoTrack, (std::vector<std::string>{"0 meta 0 20 02", "0 meta 0 00 0001", "0 meta 0 58 03021808"}));
    }
    for (int n = 1; n <= 4; ++n) {
        const auto loaded = MIDISequence::make<MIDIPatternSequence>();
        loaded->loadFromFile(platform::foundation::URL::fileURL(path(n - 1)));
        const auto signatures = [&](std::uint16_t section, std::uint8_t channel) {
            return loaded->sections().at(section)->patterns().at(channel)->getElementsOfClass<MetaTimeSignatureEvent>().size();
        };
        EXPECT_EQ(signatures(1, 2), 1u);
        EXPECT_EQ(signatures(0, 0), 0u);
        loaded->saveToFile(platform::foundation::URL::fileURL(path(n)));
        EXPECT_EQ(fileBytes(path(n)).size(), size);
    }
    lines.take();
}

TEST_F(PatternFiles, WhatAFileCannotCarryIsLeftOutWithALine) {
    test::TempDir folder;
    const auto url = platform::foundation::URL::fileURL((folder / "song.mid").string());
    const auto pattern = song->getPattern(0, 3);
    pattern->addEvent(test::controller(0.0, 3, 1, 1));
    auto user = test::nodeAt<UserEvent>(1.0);
    user->setData(2, {1, 2});
    for (const auto& event : std::vector<std::shared_ptr<EventNode>>{
             user, test::nodeAt<AExtendedNoteOnEvent>(1.0), test::nodeAt<AParameterEvent>(1.0),
             test::nodeAt<AAUPresetEvent>(1.0), test::nodeAt<UnknownEvent>(1.0),
             std::make_shared<MetaEndOfTrackEvent>(2.0)}) {
        pattern->addEvent(event);
    }
    lines.take();
    song->saveToFile(url);
    const Lines printed = lines.take();
    EXPECT_TRUE(test::hasLine(printed, "MusicSequence: WARNING: 1 event of end of track not saved: a track of a MIDI "
                                       "file ends once, after its last event."));
    EXPECT_EQ(std::count(printed.begin(), printed.end(),
                         "MIDISequence::Warnung: Ein üngültiges META Element (0x00) wurde gefunden."),
              4);
    EXPECT_EQ(std::count(printed.begin(), printed.end(),
                         "MIDISequence::Warnung: Ein Element konnte der Sequenz nicht zugeordnet werden."),
              1);
    const auto loaded = MIDISequence::make<MIDIPatternSequence>();
    loaded->loadFromFile(url);
    const auto read = loaded->sections().at(0)->patterns().at(3);
    ASSERT_EQ(read->getEventCount(), 3);  // the tags and the controller
    EXPECT_NE(std::dynamic_pointer_cast<MidiControllerEvent>(read->events().back()), nullptr);
    lines.take();
}

TEST_F(PatternFiles, ASectionNumberPastTheFilesTracksCostsNoSections) {
    // 36 bytes: one track whose tag names section 65279, then a controller.
    const Bytes hostile = test::smfFile(0, 96, {{0x00, 0xFF, 0x00, 0x02, 0xFE, 0xFF,
                                                 0x00, 0xB0, 0x07, 0x64,
                                                 0x00, 0xFF, 0x2F, 0x00}});
    ASSERT_EQ(hostile.size(), 36u);
    test::TempDir folder;
    const auto path = folder / "hostile.mid";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(hostile.data()),
                                                static_cast<std::streamsize>(hostile.size()));
    song->setPattern_delegate(sections);
    lines.take();
    song->loadFromFile(platform::foundation::URL::fileURL(path.string()));
    EXPECT_TRUE(test::hasLine(lines.take(), "Fehler: Die Sektion 65279 liegt hinter den 1 Spuren der Sequenz; was "
                                             "ihr folgt, wird übergangen."));
    EXPECT_EQ(song->sections().size(), 1u);
    EXPECT_EQ(sections->created, std::vector<std::uint16_t>{1});
    // What follows the refused number has no section to go to.
    EXPECT_TRUE(pattern(0, 0)->getElementsOfClass<MidiControllerEvent>().empty());
}

// Each pattern that holds events is a track of the file: a song of 64
// sections of 16 such patterns is a file of 1025 tracks, the tempo track
// among them, and every one comes back; and so does one of 1023 empty
// sections and a note, each empty section a track of its tags.
TEST_F(PatternFiles, ASongOfMoreThanAThousandTracksComesBackWhole) {
    test::TempDir folder;
    const auto url = platform::foundation::URL::fileURL((folder / "large.mid").string());
    const struct {
        std::uint16_t sections;
        bool everyChannel;  // else only the last section's first pattern holds a note
    } cases[] = {{64, true}, {1024, false}};
    for (const auto& one : cases) {
        SCOPED_TRACE(one.sections);
        const auto large = MIDISequence::make<MIDIPatternSequence>();
        for (std::uint16_t section = 0; section < one.sections; ++section) {
            for (std::uint8_t channel = 0; channel < 16; ++channel) {
                if (one.everyChannel || (section == one.sections - 1 && channel == 0)) {
                    large->getPattern(section, channel)
                        ->addEvent(std::make_shared<MidiNoteEvent>(0.5, 1.0f, channel, 60 + channel, 100, 0));
                }
            }
        }
        large->saveToFile(url);
        const auto loaded = MIDISequence::make<MIDIPatternSequence>();
        loaded->loadFromFile(url);
        ASSERT_EQ(loaded->sections().size(), one.sections);
        std::size_t notes = 0;
        for (std::uint16_t section = 0; section < one.sections; ++section) {
            for (std::uint8_t channel = 0; channel < 16; ++channel) {
                const auto found = loaded->sections()[section]->patterns()[channel]->getNotes();
                notes += found.size();
                for (const auto& note : found) {
                    EXPECT_EQ(note->number(), 60 + channel);
                }
            }
        }
        EXPECT_EQ(notes, one.everyChannel ? 16u * one.sections : 1u);
        lines.take();
    }
}

// A read takes back no more tracks than maxTracks(): a song that needs more
// is not saved, and says so before anything is written.
TEST_F(PatternFiles, ASongOfMoreTracksThanAReadTakesBackIsNotSaved) {
    test::TempDir folder;
    const auto path = folder / "song.mid";
    std::ofstream(path) << "as it was";
    compose(*song);  // six patterns that hold events
    song->setMaxTracks(5);
    const auto before = tracks();
    lines.take();
    song->saveToFile(platform::foundation::URL::fileURL(path.string()));
    EXPECT_EQ(lines.take(), (Lines{"Fehler: Der Song braucht 6 Spuren, gelesen werden höchstens 5; die MIDI Datei "
                                   "wird nicht gespeichert."}));
    EXPECT_EQ(test::readFile(path), "as it was");
    EXPECT_EQ(tracks(), before);

    // At the limit, it is saved, and read back whole: saved again, the same.
    song->setMaxTracks(6);
    song->saveToFile(platform::foundation::URL::fileURL(path.string()));
    const Bytes saved = fileBytes(path);
    const auto loaded = MIDISequence::make<MIDIPatternSequence>();
    loaded->setMaxTracks(6);
    loaded->loadFromFile(platform::foundation::URL::fileURL(path.string()));
    loaded->saveToFile(platform::foundation::URL::fileURL(path.string()));
    EXPECT_EQ(fileBytes(path), saved);
    lines.take();
}

// A track of a file may end after its last event. The pattern it fills keeps
// that end through every save: a pattern of its own track, as the song
// writes them, and the one pattern of a file without tags, whose tracks all
// fill it, the longest end. Saved again, the file stays the same.
TEST_F(PatternFiles, APatternKeepsTheEndOfTheTrackItWasReadFrom) {
    const Bytes endOnly{0x00, 0xFF, 0x2F, 0x00};
    // A note of a beat (96 ticks) on `channel`, the track ending `rest` ticks later.
    const auto note = [](std::uint8_t channel, std::initializer_list<std::uint8_t> rest) {
        Bytes body{0x00, static_cast<std::uint8_t>(0x90 | channel), 60, 100, 0x60,
                   static_cast<std::uint8_t>(0x80 | channel), 60, 64};
        body.insert(body.end(), rest);
        body.insert(body.end(), {0xFF, 0x2F, 0x00});
        return body;
    };
    const auto tagged = [](std::uint8_t channel, std::uint8_t section, Bytes body) {
        body.insert(body.begin(), {0x00, 0xFF, 0x20, 0x01, channel, 0x00, 0xFF, 0x00, 0x02, 0x00, section});
        return body;
    };
    const struct {
        const char* name;
        Bytes file;
        std::vector<double> ends;  // of the saved file's tracks
    } cases[] = {
        {"a pattern song", test::smfFile(1, 96, {endOnly, tagged(0, 0, note(0, {0x82, 0x20})),
                                                 tagged(5, 1, note(5, {0x83, 0x60}))}),
         {0.0, 4.0, 6.0}},
        {"a file without tags", test::smfFile(1, 96, {endOnly, note(0, {0x83, 0x60}), note(1, {0x82, 0x20})}),
         {0.0, 6.0}},
    };
    test::TempDir folder;
    const auto url = platform::foundation::URL::fileURL((folder / "song.mid").string());
    const auto write = [&](const Bytes& file) {
        std::ofstream(folder / "song.mid", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    };
    const auto loadAndSave = [&] {
        const auto loaded = MIDISequence::make<MIDIPatternSequence>();
        loaded->loadFromFile(url);
        loaded->saveToFile(url);
        return fileBytes(folder / "song.mid");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.file);
        const Bytes saved = loadAndSave();
        EXPECT_EQ(trackEnds(saved), c.ends);
        EXPECT_EQ(loadAndSave(), saved);
    }

    // Debian's the_fast_route.mid ends three beats after its last event.
    const auto path = std::filesystem::path(test::kRealMidiFolder) / "the_fast_route.mid";
    if (std::filesystem::exists(path)) {
        SCOPED_TRACE(path.filename().string());
        const Bytes original = fileBytes(path);
        write(original);
        const auto originalEnds = trackEnds(original);
        const Bytes saved = loadAndSave();
        const auto savedEnds = trackEnds(saved);
        EXPECT_DOUBLE_EQ(*std::max_element(savedEnds.begin(), savedEnds.end()),
                         *std::max_element(originalEnds.begin(), originalEnds.end()));
        EXPECT_EQ(loadAndSave(), saved);
    }
    lines.take();
}

// A pattern the song finds empty when it writes has lost what it was read
// with, and with it the end of its track: the song saves as long as what it
// holds, and a pattern filled again ends where its new events end.
TEST_F(PatternFiles, APatternEmptiedForgetsTheEndOfTheTrackItWasReadFrom) {
    // A note of a beat (96 ticks), the track ending ten beats later.
    const Bytes file = test::smfFile(1, 96, {{0x00, 0xFF, 0x2F, 0x00},
                                             {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 64, 0x87, 0x40, 0xFF, 0x2F, 0x00}});
    test::TempDir folder;
    const auto path = folder / "song.mid";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    const auto url = platform::foundation::URL::fileURL(path.string());
    const auto song = MIDISequence::make<MIDIPatternSequence>();
    song->loadFromFile(url);
    song->saveToFile(url);
    EXPECT_EQ(trackEnds(fileBytes(path)), (std::vector<double>{0.0, 11.0}));

    song->getPattern(0, 0)->clearEvents();
    song->saveToFile(url);
    EXPECT_EQ(trackEnds(fileBytes(path)), (std::vector<double>{0.0, 0.0}));

    song->getPattern(0, 0)->addEvent(std::make_shared<MidiNoteEvent>(0.0, 1.0f, 0, 62, 100, 0));
    song->saveToFile(url);
    EXPECT_EQ(trackEnds(fileBytes(path)), (std::vector<double>{0.0, 1.0}));
    lines.take();
}

TEST_F(PatternFiles, AnIndependentReaderFindsEachPatternInATrackOfItsOwnBehindItsTags) {
    if (!test::midoIsInstalled()) {
        GTEST_SKIP() << "Debian's python3-mido is not installed";
    }
    test::TempDir folder;
    compose(*song);
    const std::string path = (folder / "song.mid").string();
    song->saveToFile(platform::foundation::URL::fileURL(path));
    const auto listing = test::midoListing({path}).at(path);
    std::string listed;
    for (const std::string& line : listing) {
        listed += line + "\n";
    }
    // Track 0 is the tempo track; the patterns follow in section and
    // channel order (every section's first pattern holds its name), each
    // beginning with its channel and section.
    const std::vector<std::pair<int, int>> written{{0, 0}, {0, 5}, {1, 0}, {1, 9}, {2, 0}, {2, 15}};
    for (std::size_t i = 0; i < written.size(); ++i) {
        const auto [section, channel] = written[i];
        const std::string track = std::to_string(i + 1);
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "%s meta 0 20 %02X", track.c_str(), channel);
        char number[32];
        std::snprintf(number, sizeof number, "%s meta 0 00 %04X", track.c_str(), section);
        EXPECT_TRUE(test::hasLine(listing, prefix)) << prefix << " in\n" << listed;
        EXPECT_TRUE(test::hasLine(listing, number)) << number << " in\n" << listed;
    }
    EXPECT_TRUE(test::hasLine(listing, "2 message 960 E54001"));  // the bend, 480 ticks a beat
    EXPECT_TRUE(test::hasLine(listing, "3 sysex 480 7E7F0901"));
    EXPECT_TRUE(test::hasLine(listing, "4 message 1680 A93C14"));
    lines.take();
}

// Loading lets go of the tracks of the sequence it replaces without a word:
// a load of a song's own file prints its banners and nothing that failed.
TEST_F(PatternFiles, ALoadSaysNothingFailedWhereNothingDid) {
    test::TempDir folder;
    const auto url = platform::foundation::URL::fileURL((folder / "song.mid").string());
    compose(*song);
    song->saveToFile(url);
    const auto loaded = MIDISequence::make<MIDIPatternSequence>();
    loaded->getPattern(1, 3)->addEvent(test::controller(0.0, 3, 1, 1));
    loaded->updateSequence();  // patterns with tracks of their own, which the load replaces
    lines.take();
    for (int load = 0; load < 2; ++load) {
        loaded->loadFromFile(url);
        for (const std::string& line : lines.take()) {
            EXPECT_EQ(line.find("Fehler"), std::string::npos) << line;
            EXPECT_EQ(line.find("Spur wurde nicht gefunden"), std::string::npos) << line;
        }
    }
}

TEST_F(PatternFiles, AFileThatIsNoMidiFileGivesOneFreshSection) {
    test::TempDir folder;
    { std::ofstream(folder / "notes.txt") << "no MIDI here"; }
    song->getPattern(2, 1)->addEvent(test::controller(0.0, 1, 1, 1));
    lines.take();
    song->loadFromFile(platform::foundation::URL::fileURL((folder / "notes.txt").string()));
    // The track of the written first pattern went with the sequence the load
    // replaced: the pattern lets it go, and nothing failed.
    EXPECT_FALSE(test::hasLine(lines.take(), "MIDISequence::Fehler: Die Spur konnte nicht gelöscht werden. : -10858"));
    ASSERT_EQ(song->sections().size(), 1u);
    ASSERT_EQ(pattern(0, 0)->getEventCount(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<MetaTrackNameEvent>(pattern(0, 0)->events()[0])->getText(), "New Pattern");
    EXPECT_EQ(tracks().size(), 16u);
    lines.take();
}

}  // namespace
}  // namespace zov
