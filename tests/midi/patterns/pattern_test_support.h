#pragma once

// Shared helpers of the pattern tests: a song made as users make it, a
// delegate that records what it is told of sections, and looks into music
// tracks and patterns.

#include "midi/patterns/midi_pattern_sequence.h"
#include "tests/midi/sequence/sequence_test_support.h"

#include <algorithm>
#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zov::test {

class RecordingSections : public PatternSequenceDelegate {
public:
    std::vector<std::uint16_t> created;
    std::vector<std::uint16_t> deleted;
    void sectionCreated(std::uint16_t count) override { created.push_back(count); }
    void sectionDeleted(std::uint16_t index) override { deleted.push_back(index); }
};

// The music track a pattern was written into, or null.
inline platform::musicsequence::MusicTrack linkOf(const PatternNode& pattern) {
    const auto* track = std::any_cast<platform::musicsequence::MusicTrack>(&pattern.link());
    return track != nullptr ? *track : nullptr;
}

// The ordinary tracks of a music sequence.
inline std::vector<platform::musicsequence::MusicTrack> tracksOf(
    const platform::musicsequence::MusicSequence& sequence) {
    using namespace platform::musicsequence;
    std::uint32_t count = 0;
    EXPECT_EQ(MusicSequenceGetTrackCount(sequence, &count), noErr);
    std::vector<MusicTrack> tracks(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(MusicSequenceGetIndTrack(sequence, i, &tracks[i]), noErr);
    }
    return tracks;
}

inline bool hasLine(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A node of class T at `position`, made by its plain initialiser.
template <typename T>
std::shared_ptr<T> nodeAt(double position) {
    auto node = std::make_shared<T>();
    node->setPosition(position);
    return node;
}

inline std::shared_ptr<MidiControllerEvent> controller(double position, std::uint8_t channel, std::uint8_t number,
                                                       std::uint8_t value) {
    auto node = nodeAt<MidiControllerEvent>(position);
    node->setChannel(channel);
    node->setNumber(number);
    node->setValue(value);
    return node;
}

// What a test can compare of a pattern's events: class, position and the
// bytes that stand for them, in order of time (a track keeps events of equal
// times in the order they came).
inline std::vector<std::string> describeEvents(const PatternNode& pattern) {
    PatternNode::Events events = pattern.events();
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a->position() < b->position(); });
    std::vector<std::string> described;
    for (const auto& node : events) {
        const auto& event = *node;
        std::string text = typeid(event).name() + std::string(" @") + std::to_string(node->position());
        if (const auto user = std::dynamic_pointer_cast<UserEvent>(node)) {
            text += " " + hex(user->data());
        }
        described.push_back(text);
    }
    return described;
}

// A pattern song made as users make it, with a recording delegate for its
// sections, the lines of its making taken, and every fault cleared when the
// test ends.
struct SongFixture : ::testing::Test {
    PrintedLines lines;
    platform::musicsequence::faults::FaultScope faults;
    std::shared_ptr<RecordingSections> sections = std::make_shared<RecordingSections>();
    std::shared_ptr<RecordingDelegate> recorder = std::make_shared<RecordingDelegate>();
    std::shared_ptr<MIDIPatternSequence> song = MIDISequence::make<MIDIPatternSequence>();

    SongFixture() { lines.take(); }
    ~SongFixture() override {
        song.reset();
        lines.take();
    }

    std::vector<platform::musicsequence::MusicTrack> tracks() const { return tracksOf(song->getMusicSequence()); }
    std::shared_ptr<PatternNode> pattern(std::uint16_t section, std::uint8_t channel) const {
        return song->sections().at(section)->patterns().at(channel);
    }
};

}  // namespace zov::test
