// Pattern songs as MIDI files: saved, loaded and saved again unchanged, and
// read by an independent reader.
#include "tests/midi/patterns/pattern_test_support.h"
#include "tests/platform/musicsequence/real_midi_files.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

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

TEST_F(PatternFiles, AFileThatIsNoMidiFileGivesOneFreshSection) {
    test::TempDir folder;
    { std::ofstream(folder / "notes.txt") << "no MIDI here"; }
    song->getPattern(2, 1)->addEvent(test::controller(0.0, 1, 1, 1));
    lines.take();
    song->loadFromFile(platform::foundation::URL::fileURL((folder / "notes.txt").string()));
    // The track of the written first pattern belongs to the sequence the
    // load replaced: the platform says so, and the pattern lets it go.
    EXPECT_TRUE(test::hasLine(lines.take(), "MIDISequence::Fehler: Die Spur konnte nicht gelöscht werden. : -10858"));
    ASSERT_EQ(song->sections().size(), 1u);
    ASSERT_EQ(pattern(0, 0)->getEventCount(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<MetaTrackNameEvent>(pattern(0, 0)->events()[0])->getText(), "New Pattern");
    EXPECT_EQ(tracks().size(), 16u);
    lines.take();
}

}  // namespace
}  // namespace zov
