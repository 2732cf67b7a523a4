/*
 * Exercises how a sequence builds, numbers, finds, removes and clears its tracks, and which lines
 * it prints on the way. Most tests build a sequence through create, change it, then compare its
 * tracks with expected ones. Where output matters, a PrintedLines object is set up before the
 * sequence, and each take returns the lines printed since the previous take. Creating a sequence
 * also restarts counters that other sequences share, so the order in which a test creates
 * sequences and adds nodes decides the numbers it expects.
 */
#include "midi/model/sequence_node.h"

#include "midi/model/channel_voice_events.h"
#include "tests/midi/model/node_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace zov;
using zov::test::Lines;
using zov::test::PrintedLines;

// Both create and addTrack are expected to print this same line when a request goes past the
// limit.
const std::string kLimitLine = "Fehler: Die Anzahl der Spuren ist auf 1000 begrenzt";

// Lists the channels in track order, so one comparison covers the number of tracks, their order
// and their channels. The tempo track is not in tracks() and so does not appear here.
std::vector<int> channels(const SequenceNode& sequence) {
    std::vector<int> result;
    for (const auto& track : sequence.tracks()) {
        result.push_back(track->channel());
    }
    return result;
}

TEST(SequenceNodeTest, ANewSequenceHasATempoTrackAndOneTrack) {
    // Starting from 42 shows that create resets the counter: merely counting up would give 43, not
    // 1.
    SequenceNode::setCounter(42);
    const auto sequence = SequenceNode::create();
    EXPECT_EQ(SequenceNode::counter(), 1);
    EXPECT_EQ(sequence->numberOfTracks(), 1);
    EXPECT_EQ(channels(*sequence), std::vector<int>{0});
    const auto tempo = sequence->getTempoTrack();
    ASSERT_NE(tempo, nullptr);
    EXPECT_TRUE(tempo->isTempoTrack());
    // Channel 255 alone does not mark the tempo track, because the ordinary track with index 255
    // in a long sequence is on that channel too. isTempoTrack is what tells them apart.
    EXPECT_EQ(tempo->channel(), 255);
    EXPECT_EQ(tempo->sequence(), sequence);
    EXPECT_EQ(sequence->getTrack(0)->sequence(), sequence);
    EXPECT_FALSE(sequence->getTrack(0)->isTempoTrack());
    EXPECT_EQ(sequence->text(), "Song Beschreibung");
    EXPECT_EQ(sequence->maxTracks(), 1000);
}

TEST(SequenceNodeTest, TrackCountsGiveTracksOnTheirOwnChannels) {
    struct Case {
        std::uint16_t count;
        std::size_t tracks;
        bool limitLine;
    };
    // A count of 0 is raised to one track. A count above 1000 is not cut down to 1000 but falls
    // back to a single track and prints the limit line; 65535 is the largest count the 16-bit
    // parameter can carry.
    const Case cases[] = {{0, 1, false}, {1, 1, false}, {16, 16, false}, {1000, 1000, false}, {1001, 1, true},
                          {65535, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        PrintedLines printed;
        const auto sequence = SequenceNode::create(c.count);
        EXPECT_EQ(sequence->tracks().size(), c.tracks);
        EXPECT_EQ(sequence->numberOfTracks(), c.tracks);
        EXPECT_EQ(printed.take(), c.limitLine ? Lines{kLimitLine} : Lines{});
        for (std::size_t i = 0; i < sequence->tracks().size(); ++i) {
            // A channel holds 8 bits: track 256 is on channel 0 again.
            ASSERT_EQ(sequence->tracks()[i]->channel(), i % 256) << "track " << i;
            // ASSERT ends the test at the first wrong track, which keeps a broken sequence of 1000
            // tracks from reporting a failure for each one.
            ASSERT_EQ(sequence->tracks()[i]->sequence(), sequence);
        }
    }
}

TEST(SequenceNodeTest, AddTrackStopsAtTheLimit) {
    PrintedLines printed;
    const auto sequence = SequenceNode::create(999);
    // addTrack returns 0 here and again for the refused call below, so its result does not tell
    // success from refusal. The track count and the printed line do.
    EXPECT_EQ(sequence->addTrack(), 0);
    EXPECT_EQ(sequence->numberOfTracks(), 1000);
    // Numbering by position would have put index 999 on channel 231 (999 - 3 * 256). Channel 0
    // shows that addTrack does not continue the numbering used by create.
    EXPECT_EQ(sequence->tracks().back()->channel(), 0);
    EXPECT_EQ(printed.take(), Lines{});

    EXPECT_EQ(sequence->addTrack(), 0);
    EXPECT_EQ(sequence->numberOfTracks(), 1000);
    EXPECT_EQ(printed.take(), Lines{kLimitLine});
}

TEST(SequenceNodeTest, AnAddedTrackIsOnChannelZero) {
    const auto sequence = SequenceNode::create(16);
    sequence->addTrack();
    EXPECT_EQ(sequence->getTrackCount(), 17);
    EXPECT_EQ(sequence->getTrack(16)->channel(), 0);
    EXPECT_EQ(sequence->getTrack(15)->channel(), 15);
}

TEST(SequenceNodeTest, GetTrackClampsPastTheLastTrack) {
    PrintedLines printed;
    const auto sequence = SequenceNode::create(16);
    EXPECT_EQ(sequence->getTrack(15), sequence->tracks()[15]);
    EXPECT_EQ(printed.take(), Lines{});
    // Index 20 is past the last index, 15, so the last track is returned with a warning. child
    // gives the same track and the same warning.
    EXPECT_EQ(sequence->getTrack(20), sequence->tracks()[15]);
    EXPECT_EQ(sequence->child(65535), sequence->tracks()[15]);
    // The number in the warning is the track count, 16, not the index 15 that was used. The blank
    // at the end belongs to the text.
    EXPECT_EQ(printed.take(), (Lines{"Warnung: Der Spur Index wurde auf das Maximum (16) gesetzt. ",
                                     "Warnung: Der Spur Index wurde auf das Maximum (16) gesetzt. "}));
}

TEST(SequenceNodeTest, TracksAreFoundAndRemovedByTheirId) {
    const auto sequence = SequenceNode::create(3);
    // Copied before the removal, because afterwards tracks()[0] is a different track.
    const auto first = sequence->tracks()[0];
    // The argument is an id, not a position. No track has id 5, so nothing is removed.
    sequence->removeTrack(5);
    EXPECT_EQ(sequence->numberOfTracks(), 3);
    EXPECT_EQ(sequence->getrack(5), nullptr);

    // Every track has id 0, so id 0 means the first track.
    EXPECT_EQ(sequence->getrack(0), first);
    sequence->removeTrack(0);
    EXPECT_EQ(sequence->numberOfTracks(), 2);
    // The remaining tracks keep their channels 1 and 2; removal does not renumber them.
    EXPECT_EQ(channels(*sequence), (std::vector<int>{1, 2}));
    // A removed track still points back to its former sequence, so that link does not prove
    // membership.
    EXPECT_EQ(first->sequence(), sequence);
}

TEST(SequenceNodeTest, WithoutTracksLookupsAnswerNone) {
    PrintedLines printed;
    const auto sequence = SequenceNode::create(2);
    sequence->removeTrack(0);
    // The same id works twice because it finds whichever track is now first.
    sequence->removeTrack(0);
    EXPECT_EQ(sequence->numberOfTracks(), 0);
    // With no last track to clamp to, the lookup gives null, and the check of the printed lines
    // below shows that it does so without a warning.
    EXPECT_EQ(sequence->getTrack(0), nullptr);
    EXPECT_EQ(sequence->child(3), nullptr);
    EXPECT_TRUE(sequence->children().empty());
    EXPECT_NE(sequence->getTempoTrack(), nullptr);
    EXPECT_EQ(printed.take(), Lines{});
    // A track can be added again.
    sequence->addTrack();
    EXPECT_NE(sequence->getTrack(0), nullptr);
}

TEST(SequenceNodeTest, ClearEmptiesTheTracksAndKeepsCounting) {
    const auto sequence = SequenceNode::create(2);
    const auto tempoPattern = std::make_shared<PatternNode>();
    sequence->getTempoTrack()->addEvent(std::make_shared<TempoEvent>());
    sequence->getTempoTrack()->addPattern(tempoPattern);
    sequence->getTrack(1)->addEvent(std::make_shared<MidiNoteEvent>());
    sequence->getTrack(1)->addPattern(std::make_shared<PatternNode>());
    // Taken before clear so that the comparison afterwards proves the same track nodes are still
    // in place, emptied rather than replaced.
    const auto tracks = sequence->children();

    sequence->clear();
    EXPECT_EQ(sequence->children(), tracks);
    EXPECT_TRUE(sequence->getTempoTrack()->isEmpty());
    // The tempo track keeps its patterns.
    EXPECT_EQ(sequence->getTempoTrack()->patternChildren(), TrackNode::Patterns{tempoPattern});
    EXPECT_TRUE(sequence->getTrack(1)->isEmpty());
    EXPECT_EQ(sequence->getTrack(1)->getPatternCount(), 0);
    // The two events and two patterns added above used identifiers 1 to 4. Getting 5 shows that
    // patterns count too and that clear does not restart the numbering.
    EXPECT_EQ(sequence->getTrack(0)->addEvent(std::make_shared<EventNode>()), 5);
}

TEST(SequenceNodeTest, ANewSequenceRestartsTheIdentifiersOfEveryTree) {
    const auto older = SequenceNode::create();
    older->getTrack(0)->addEvent(std::make_shared<EventNode>());
    older->getTrack(0)->addEvent(std::make_shared<EventNode>());
    const auto newer = SequenceNode::create();
    // Both trees draw from one count, which creating newer set back. The third event of older
    // therefore gets 1, the number its first event had, and the first event of newer gets 2.
    EXPECT_EQ(older->getTrack(0)->addEvent(std::make_shared<EventNode>()), 1);
    EXPECT_EQ(newer->getTrack(0)->addEvent(std::make_shared<EventNode>()), 2);
}

TEST(SequenceNodeTest, DiagnosticsPrintTheTreeBetweenBanners) {
    PrintedLines printed;
    const auto sequence = SequenceNode::create(2);
    const auto note = std::make_shared<MidiNoteEvent>();
    sequence->getTrack(1)->addEvent(note);
    sequence->diagnostics();
    const Lines lines = printed.take();

    const std::string start = "\n\n" + std::string(37, '+') + " Sequence " + std::string(37, '+') + "START\n\n";
    // One more plus sign than in the start banner makes up for STOP being a letter shorter than
    // START, so both are 93 characters long.
    const std::string stop = "\n\n" + std::string(37, '+') + " Sequence " + std::string(38, '+') + "STOP\n\n";
    EXPECT_EQ(start.size(), 93u);
    EXPECT_EQ(stop.size(), 93u);

    // The start banner is "", "", the plus line, "", "" as lines.
    ASSERT_GE(lines.size(), 10u);
    // 89 is 93 less the two newlines at each end, which leaves the visible line alone.
    EXPECT_EQ(lines[2], start.substr(2, 89));
    EXPECT_EQ(lines[5], identityText(*sequence));
    EXPECT_EQ(lines[7], "\tTrack 0 / Tempo Track:");
    EXPECT_EQ(lines[8], "\tsequence: Optional(" + identityText(*sequence) + ").");
    EXPECT_EQ(lines[9], "\tisTempoTrack: true.");
    EXPECT_EQ(lines[10], "\tchannel: 255.");

    // Gives the index of the first equal line, or lines.size() when there is none.
    const auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    const auto count = at("Die Anzahl der (Music) Tracks ist 2.");
    EXPECT_EQ(lines[static_cast<std::size_t>(count) + 1], "Tracks:");
    const auto track0 = at("\tTrack " + identityText(*sequence->getTrack(0)) + ":");
    const auto track1 = at("\tTrack " + identityText(*sequence->getTrack(1)) + ":");
    EXPECT_LT(count, track0);
    EXPECT_LT(track0, track1);
    const auto banner = at(stop.substr(2, 89));
    EXPECT_LT(track1, banner);
    // Last the note's queued lines, after the stop banner.
    EXPECT_EQ(lines[static_cast<std::size_t>(banner) + 3],
              "\t\tpattern: nil.");
    EXPECT_EQ(lines.back(), "\t\treleaseVelocity: 0.");
    // The note's block is 11 lines long, and nothing may follow it.
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(banner) + 3 + 11);
}

}  // namespace
