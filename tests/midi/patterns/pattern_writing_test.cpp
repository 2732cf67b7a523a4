// Patterns written into music tracks of their own, tagged with their channel
// and section.
#include "platform/musicsequence/music_sequence_file.h"
#include "tests/midi/patterns/pattern_test_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace zov {
namespace {

using namespace platform::musicsequence;
using test::Bytes;
using test::Lines;

using PatternWriting = test::SongFixture;

// A track's events as (type, time, the bytes that tell them apart).
std::vector<std::string> contents(const MusicTrack& track) {
    // Each event becomes one comparable string. A meta event gives its type number from record[0]
    // and its payload apart, so a wrong tag type and a wrong tag value both show in a failed
    // comparison. Other events are hexed with their whole record.
    std::vector<std::string> described;
    for (const auto& event : test::eventsOf(track)) {
        std::string text = std::to_string(event.type) + "@" + std::to_string(event.time) + ":";
        text += event.type == kMusicEventType_Meta
                    ? std::to_string(event.record[0]) + "/" + test::hex(event.metaPayload())
                    : test::hex(event.record);
        described.push_back(text);
    }
    return described;
}

// Builds the string contents() gives for a meta event at time 0.0, through the same std::to_string
// calls, so comparing with it also pins the tag to the start of the track. The payload is given as
// raw bytes.
std::string tag(std::uint8_t type, const Bytes& payload) {
    return std::to_string(kMusicEventType_Meta) + "@" + std::to_string(0.0) + ":" + std::to_string(type) + "/" +
           test::hex(payload);
}

// Adds events to two patterns of section 3 and writes that section alone. Checks the tags both in
// the pattern's own events and in its music track, then that patterns without events got no track.
TEST_F(PatternWriting, EachPatternWithEventsGetsATaggedTrackOfItsOwn) {
    const auto five = song->getPattern(3, 5);
    five->addEvent(test::controller(1.0, 5, 7, 100));
    song->getPattern(3, 0)->addEvent(test::controller(2.0, 0, 1, 2));
    lines.take();
    song->updateSection(3);

    ASSERT_EQ(tracks().size(), 3u);  // section 0's first pattern, and these two
    EXPECT_EQ(five->channel(), 5);
    // Section 3 starts at 12.0, which is 3 sections of 4.0 each.
    EXPECT_EQ(five->offset(), 12.0);
    // The write puts the tags into the pattern itself, ahead of the controller at 1.0: channel
    // prefix, sequence number, controller.
    const auto events = five->events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(std::dynamic_pointer_cast<MetaChannelPrefixEvent>(events[0])->getPrefix(), 5);
    EXPECT_EQ(std::dynamic_pointer_cast<MetaSequenceNumberEvent>(events[1])->getSequenceNumber(), 3);
    const auto written = contents(test::linkOf(*five));
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0], tag(META_CHANNELPREFIX, {5}));
    // A sequence number is two bytes with the high one first, so section 3 is {0, 3}.
    EXPECT_EQ(written[1], tag(META_SEQUENCENUMBER, {0, 3}));
    // Channel 0 is left out of this sample because it was given an event above. The others hold
    // nothing, so they stay without a link to a track.
    for (const std::uint8_t channel : {1, 2, 3, 4, 6, 15}) {
        EXPECT_TRUE(pattern(3, channel)->isEmpty());
        EXPECT_FALSE(pattern(3, channel)->link().has_value());
    }
    // Asking for patterns of section 3 made the song grow to sections 0 to 3. Section 4 is one
    // past the last and is refused with a line.
    song->updateSection(4);
    EXPECT_TRUE(test::hasLine(lines.take(), "Fehler: Mit der Anzahl der Sektionen stimmt etwas nicht."));
}

// A pattern's events follow the pattern, not the channel in their own bytes: a controller for
// channel 9 and a system exclusive event, which has no channel, both stay in the track of channel
// 2. Its four events are the two tags and these two.
TEST_F(PatternWriting, EveryEventOfAPatternLandsInItsOwnTrackWhateverItsChannel) {
    const auto two = pattern(0, 2);
    two->addEvent(test::controller(1.0, 9, 7, 1));
    auto sysex = test::nodeAt<SystemExclusiveEvent>(2.0);
    // The length comes first and must match the bytes: F0 opens the message, 7E is its one data
    // byte and F7 closes it.
    sysex->setData(3, {0xF0, 0x7E, 0xF7});
    two->addEvent(sysex);
    song->updateSequence();
    ASSERT_EQ(tracks().size(), 2u);
    EXPECT_EQ(contents(test::linkOf(*two)).size(), 4u);
    EXPECT_EQ(contents(test::linkOf(*pattern(0, 0))).size(), 3u);  // its tags and name only
}

// A full write replaces what an earlier one left. The pattern keeps its two tags and its name,
// while its music track is made anew, so a MusicTrack taken before updateSequence() must be
// fetched again from the pattern's link.
TEST_F(PatternWriting, WritingAgainKeepsOnePairOfTagsAndOneTrackPerPattern) {
    const auto first = pattern(0, 0);
    const auto track = test::linkOf(*first);
    song->updateSequence();
    song->updateSequence();
    // Appending tags on each write would have raised the count from 3 to 7 after these two.
    EXPECT_EQ(first->getEventCount(), 3);
    ASSERT_EQ(tracks().size(), 1u);
    // The old handle is compared and not used further: the pattern now points to another track.
    EXPECT_NE(tracks()[0], track);
    EXPECT_EQ(test::linkOf(*first), tracks()[0]);
    const auto written = contents(tracks()[0]);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0], tag(META_CHANNELPREFIX, {0}));
    EXPECT_EQ(written[1], tag(META_SEQUENCENUMBER, {0, 0}));
}

// updateTrack() writes a channel in both sections although its patterns are empty, where
// updateSection() and updateSequence() pass empty patterns over.
TEST_F(PatternWriting, AChannelIsWrittenInEverySectionEmptyOrNot) {
    song->createSection();
    song->updateTrack(3);
    // Section 0's first pattern already had its track, and channel 3 adds one for each of the two
    // sections. Section 1's first pattern gets its own with the full write below.
    ASSERT_EQ(tracks().size(), 3u);
    for (const std::uint16_t section : {0, 1}) {
        const auto three = pattern(section, 3);
        EXPECT_EQ(three->getEventCount(), 2);
        EXPECT_EQ(contents(test::linkOf(*three)).size(), 2u);
    }
    // Channels run from 0 to 15, so 16 is the first one refused.
    song->updateTrack(16);
    EXPECT_EQ(lines.take(), Lines{"Fehler: Mit dem Pattern Index (Kanal) stimmt etwas nicht."});
    // Tags alone are nothing to write: the next full write gives those
    // patterns up, and their tracks; the sections' named first patterns
    // stay.
    song->updateSequence();
    EXPECT_EQ(tracks().size(), 2u);
    EXPECT_TRUE(pattern(1, 3)->isEmpty());
    EXPECT_FALSE(pattern(1, 3)->link().has_value());
}

// patternNodeToMusicTrack() adds to the target track without emptying it, and each missing part
// (source, target, sequence) has a line of its own.
TEST_F(PatternWriting, WritingOnePatternNamesWhatIsMissingAndEmptiesNothing) {
    const MusicTrack target = tracks()[0];
    song->patternNodeToMusicTrack(nullptr, target);
    song->patternNodeToMusicTrack(pattern(0, 0), nullptr);
    EXPECT_EQ(lines.take(),
              (Lines{"Fehler: Das Quell Pattern ist undefiniert.", "Fehler: Die Ziel Spur ist undefiniert."}));
    // This pattern was made outside the song, so a copy needs no place in a section. Its one
    // controller joins the three events the track had, which makes four.
    const auto extra = std::make_shared<PatternNode>();
    extra->addEvent(test::controller(3.0, 0, 1, 1));
    song->patternNodeToMusicTrack(extra, target);
    EXPECT_EQ(contents(target).size(), 4u);

    // Converting the song's own node leaves the pattern tracks as they are: still four events,
    // neither emptied nor written twice.
    song->sequenceNodeToMusicSequence();
    EXPECT_EQ(contents(target).size(), 4u);

    // The target handle is still not null here, so it is the missing sequence that stops the copy.
    // Taking the lines first drops whatever the reset printed.
    song->setMusicSequence(nullptr);
    lines.take();
    song->patternNodeToMusicTrack(extra, target);
    EXPECT_EQ(lines.take(), Lines{"Fehler: Die Ziel Sequenz ist undefiniert."});
}

// No update is called between adding the event and saving, so the second track in the file shows
// that saveToFile() writes the patterns out itself.
TEST_F(PatternWriting, SavingWritesTheSongFirst) {
    test::TempDir folder;
    const auto url = platform::foundation::URL::fileURL((folder / "song.mid").string());
    pattern(0, 1)->addEvent(test::controller(1.5, 1, 10, 64));
    song->saveToFile(url);
    MusicSequence read;
    ASSERT_EQ(NewMusicSequence(&read), noErr);
    // Preserving the tracks keeps them in the order of the file, so index 1 is the pattern of
    // channel 1.
    ASSERT_EQ(MusicSequenceFileLoad(read, url, kMusicSequenceFile_MIDIType, kMusicSequenceLoadSMF_PreserveTracks),
              noErr);
    const auto saved = test::tracksOf(read);
    ASSERT_EQ(saved.size(), 2u);
    const auto second = test::eventsOf(saved[1]);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[2].time, 1.5);
    // The first three bytes are the message: B1 is a control change on channel 1, 0A is controller
    // 10 and 40 is value 64.
    EXPECT_EQ(test::hex(Bytes(second[2].record.begin(), second[2].record.begin() + 3)), "B10A40");
}

// A time signature in a pattern also puts a claim into the tempo track: a channel prefix, a
// sequence number and the signature, in that order. Writing a section or a channel again must
// replace its own claims and leave those of the others.
TEST_F(PatternWriting, WritingASectionOrAChannelRenewsItsClaimsInTheTempoTrack) {
    // The claims in the tempo track, as (time, channel, section).
    const auto claims = [&] {
        std::vector<std::string> found;
        const auto events = test::eventsOf(song->getTempoTrack());
        // Starts at 2 because the two events before a signature name its channel and section, and
        // are read as i - 2 and i - 1.
        for (std::size_t i = 2; i < events.size(); ++i) {
            if (events[i].type == kMusicEventType_Meta && events[i].record[0] == META_TIMESIGNATURE) {
                found.push_back(describe(events[i].time) + " " + test::hex(events[i - 2].metaPayload()) + " " +
                                test::hex(events[i - 1].metaPayload()));
            }
        }
        return found;
    };
    // The numbers are those of a MIDI file's time signature. The denominator is stored as a power
    // of two, so 3 and 2 mean 3/4.
    const auto signature = [](double at) { return std::make_shared<MetaTimeSignatureEvent>(at, 3, 2, 24, 8); };
    pattern(0, 2)->addEvent(signature(3.0));
    song->getPattern(1, 2)->addEvent(signature(1.0));
    song->getPattern(1, 3)->addEvent(signature(2.0));
    song->updateSequence();
    // Claims carry the event's time within its pattern, without the section's offset, so those of
    // section 1 at 1.0 and 2.0 come before that of section 0 at 3.0.
    ASSERT_EQ(claims(), (std::vector<std::string>{"1.0 02 0001", "2.0 03 0001", "3.0 02 0000"}));

    // A pattern cleared on its own keeps its claim until its section is
    // written again; its section's other claims are renewed, not doubled.
    song->clearPattern(1, 3);
    EXPECT_EQ(claims().size(), 3u);
    song->updateSection(1);
    EXPECT_EQ(claims(), (std::vector<std::string>{"1.0 02 0001", "3.0 02 0000"}));
    // Channel 2 has a claim in each section, so this renews both at once.
    song->updateTrack(2);
    EXPECT_EQ(claims(), (std::vector<std::string>{"1.0 02 0001", "3.0 02 0000"}));
    // Channel 5 has no claims to renew, and section 0 has one. Neither write may touch the claim
    // of section 1.
    song->updateTrack(5);
    song->updateSection(0);
    EXPECT_EQ(claims(), (std::vector<std::string>{"1.0 02 0001", "3.0 02 0000"}));
}

}  // namespace
}  // namespace zov
