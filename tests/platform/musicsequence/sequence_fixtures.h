#pragma once

// Shared helpers of the music-sequence tests: building standard MIDI files
// byte by byte, and reading a track's events back through an iterator.

#include "platform/musicsequence/music_event_iterator.h"
#include "platform/musicsequence/music_sequence.h"
#include "platform/musicsequence/music_track.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace zov::test {

using Bytes = std::vector<std::uint8_t>;

inline void appendBigEndian(Bytes& out, std::uint32_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Bytes as upper-case hexadecimal digits, two per byte: "F043".
inline std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const auto byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// An MTrk chunk around `body` (delta times and events as they stand).
inline Bytes mtrk(const Bytes& body) {
    Bytes chunk{'M', 'T', 'r', 'k'};
    appendBigEndian(chunk, static_cast<std::uint32_t>(body.size()), 4);
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

// A whole file: the header, then one MTrk per body.
inline Bytes smfFile(std::uint16_t format, std::uint16_t division,
                     std::initializer_list<Bytes> trackBodies) {
    Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    appendBigEndian(file, format, 2);
    appendBigEndian(file, static_cast<std::uint32_t>(trackBodies.size()), 2);
    appendBigEndian(file, division, 2);
    for (const Bytes& body : trackBodies) {
        const Bytes chunk = mtrk(body);
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    return file;
}

// A format 0 file at 480 ticks a beat of `notes` notes of channel 0, one
// after the other, each a tick long, in running status: three bytes an event
// (a note-off is a note-on of velocity 0), twice as many events as notes.
inline Bytes noteRunFile(std::uint32_t notes) {
    Bytes body;
    body.reserve(notes * 6 + 8);
    for (std::uint32_t n = 0; n < notes; ++n) {
        const auto key = static_cast<std::uint8_t>(n % 128);
        if (n == 0) {
            body.insert(body.end(), {0x00, 0x90, key, 100, 0x01, key, 0x00});
        } else {
            body.insert(body.end(), {0x00, key, 100, 0x01, key, 0x00});
        }
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    return smfFile(0, 480, {body});
}

// One event of a track as an iterator hands it out.
struct SeenEvent {
    double time = 0.0;
    platform::musicsequence::MusicEventType type = 0;
    Bytes record;  // exactly the size the iterator reports

    template <typename Record>
    Record as() const {
        Record value{};
        std::memcpy(&value, record.data(), std::min(sizeof value, record.size()));
        return value;
    }
    // The payload of a meta event.
    Bytes metaPayload() const { return {record.begin() + 8, record.end()}; }
    // The bytes of raw data or user data.
    Bytes rawPayload() const { return {record.begin() + 4, record.end()}; }
};

inline std::vector<SeenEvent> eventsOf(const platform::musicsequence::MusicTrack& track) {
    using namespace platform::musicsequence;
    std::vector<SeenEvent> events;
    MusicEventIterator iterator;
    EXPECT_EQ(NewMusicEventIterator(track, &iterator), noErr);
    std::uint8_t hasCurrent = 0;
    while (MusicEventIteratorHasCurrentEvent(iterator, &hasCurrent) == noErr && hasCurrent) {
        SeenEvent event;
        const void* data = nullptr;
        std::uint32_t size = 0;
        EXPECT_EQ(MusicEventIteratorGetEventInfo(iterator, &event.time, &event.type, &data, &size),
                  noErr);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        event.record.assign(bytes, bytes + size);
        events.push_back(std::move(event));
        EXPECT_EQ(MusicEventIteratorNextEvent(iterator), noErr);
    }
    EXPECT_EQ(DisposeMusicEventIterator(iterator), noErr);
    return events;
}

// A meta event record of `type` with `payload`, as one block.
inline Bytes metaEventBlock(std::uint8_t type, const Bytes& payload) {
    Bytes block(8 + payload.size(), 0);
    block[0] = type;
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::memcpy(block.data() + 4, &length, 4);
    std::copy(payload.begin(), payload.end(), block.begin() + 8);
    return block;
}

// Raw data (or user data) of `payload`, as one block.
inline Bytes rawDataBlock(const Bytes& payload) {
    Bytes block(4 + payload.size(), 0);
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::memcpy(block.data(), &length, 4);
    std::copy(payload.begin(), payload.end(), block.begin() + 4);
    return block;
}

struct SequenceWithTracks {
    platform::musicsequence::MusicSequence sequence;
    std::vector<platform::musicsequence::MusicTrack> tracks;
};

inline SequenceWithTracks newSequence(int trackCount) {
    using namespace platform::musicsequence;
    SequenceWithTracks made;
    EXPECT_EQ(NewMusicSequence(&made.sequence), noErr);
    for (int i = 0; i < trackCount; ++i) {
        MusicTrack track;
        EXPECT_EQ(MusicSequenceNewTrack(made.sequence, &track), noErr);
        made.tracks.push_back(track);
    }
    return made;
}

// A note on a track: its beat, key, length in beats and channel.
struct TimedNote {
    double beat = 0.0;
    std::uint8_t key = 60;
    float duration = 1.0f;
    std::uint8_t channel = 0;
};

// A sequence at `bpm` beats a minute with one track per list of notes,
// every note of velocity 100.
inline platform::musicsequence::MusicSequence sequenceWithNotes(double bpm,
                                                                 const std::vector<std::vector<TimedNote>>& tracks) {
    using namespace platform::musicsequence;
    SequenceWithTracks made = newSequence(static_cast<int>(tracks.size()));
    MusicTrack tempo;
    EXPECT_EQ(MusicSequenceGetTempoTrack(made.sequence, &tempo), noErr);
    EXPECT_EQ(MusicTrackNewExtendedTempoEvent(tempo, 0.0, bpm), noErr);
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        for (const TimedNote& n : tracks[t]) {
            const platform::midi::MIDINoteMessage message{n.channel, n.key, 100, 0, n.duration};
            EXPECT_EQ(MusicTrackNewMIDINoteEvent(made.tracks[t], n.beat, &message), noErr);
        }
    }
    return made.sequence;
}

// A control change whose value names the event, so that order can be read.
inline void addMarker(const platform::musicsequence::MusicTrack& track, double time, std::uint8_t name) {
    using namespace platform::musicsequence;
    const MIDIChannelMessage message{0xB0, 1, name, 0};
    ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, time, &message), noErr);
}

}  // namespace zov::test
