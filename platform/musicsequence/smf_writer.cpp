#include "platform/musicsequence/smf_writer.h"

#include "platform/midi/extended_tempo_event.h"
#include "platform/musicsequence/music_sequence_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace platform::musicsequence::smf {

namespace {

constexpr std::uint32_t kMaximumDelta = 0x0FFFFFFF;  // four bytes of seven bits
constexpr std::uint32_t kMaximumMicrosecondsPerBeat = 0xFFFFFF;  // three bytes

// Ticks for beats; times before 0 are written at 0. Absent where the value
// has no exact integer form.
std::optional<std::uint64_t> ticks(double beats, std::uint16_t division) {
    const double value = beats * division;
    if (!(value < 0x1p52)) {
        return std::nullopt;
    }
    return value <= 0.0 ? 0 : static_cast<std::uint64_t>(std::llround(value));
}

// The order of events of one tick: note-offs of notes that sound for a while
// first (so a note ending where the next of its key starts ends first), then
// everything in the track's order, then the note-offs of notes that begin and
// end in this tick, after their note-ons.
enum class Slot { EndingNote = 0, Event = 1, InstantNoteEnd = 2 };

struct Message {
    std::uint64_t tick = 0;
    Slot slot = Slot::Event;
    std::size_t order = 0;   // the event's index in its track
    std::size_t offset = 0;  // bytes in the track's pool
    std::size_t length = 0;
};

// `value` at most kMaximumDelta.
void appendQuantity(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t groups[4];
    int count = 0;
    do {
        groups[count++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    while (count > 1) {
        out.push_back(groups[--count] | 0x80);
    }
    out.push_back(groups[0]);
}

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

template <typename Record>
Record recordOf(const StoredEvent& event) {
    Record record;
    std::memcpy(&record, event.record.bytes.data(), sizeof record);
    return record;
}

// A variable-length record's payload, after `headerSize` bytes.
std::span<const std::uint8_t> payloadOf(const StoredEvent& event, std::size_t headerSize) {
    return std::span<const std::uint8_t>(event.record.bytes).subspan(headerSize,
                                                                     event.record.size - headerSize);
}

class TrackWriter {
public:
    TrackWriter(std::uint16_t division, LeftOut* leftOut) : division_(division), leftOut_(leftOut) {}

    // The MTrk chunk of `track`, or absent when a time cannot be written.
    std::optional<std::vector<std::uint8_t>> chunk(const OpaqueMusicTrack& track) {
        std::size_t order = 0;
        for (const StoredEvent& event : track.events) {
            if (!add(event, order++)) {
                return std::nullopt;
            }
        }
        std::stable_sort(messages_.begin(), messages_.end(), [](const Message& a, const Message& b) {
            if (a.tick != b.tick) {
                return a.tick < b.tick;
            }
            if (a.slot != b.slot) {
                return a.slot < b.slot;
            }
            return a.order < b.order;
        });
        const auto end = ticks(track.lengthInBeats(), division_);
        if (!end) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> body;
        std::uint64_t tick = 0;
        for (const Message& message : messages_) {
            if (message.tick - tick > kMaximumDelta) {
                return std::nullopt;
            }
            appendQuantity(body, static_cast<std::uint32_t>(message.tick - tick));
            body.insert(body.end(), pool_.begin() + static_cast<std::ptrdiff_t>(message.offset),
                        pool_.begin() + static_cast<std::ptrdiff_t>(message.offset + message.length));
            tick = message.tick;
        }
        const std::uint64_t endTick = std::max(*end, tick);
        if (endTick - tick > kMaximumDelta) {
            return std::nullopt;
        }
        appendQuantity(body, static_cast<std::uint32_t>(endTick - tick));
        body.insert(body.end(), {0xFF, 0x2F, 0x00});
        if (body.size() > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> chunk{'M', 'T', 'r', 'k'};
        appendBigEndian(chunk, static_cast<std::uint32_t>(body.size()), 4);
        chunk.insert(chunk.end(), body.begin(), body.end());
        return chunk;
    }

private:
    // Adds the messages of one event; false when its time or its length cannot
    // be written.
    bool add(const StoredEvent& event, std::size_t order) {
        const auto tick = ticks(event.key.time, division_);
        if (!tick) {
            return false;
        }
        switch (event.record.type) {
        case kMusicEventType_MIDINoteMessage:
            return addNote(recordOf<MIDINoteMessage>(event), event.key.time, *tick, order);
        case kMusicEventType_MIDIChannelMessage:
            addChannelMessage(recordOf<MIDIChannelMessage>(event), *tick, order);
            return true;
        case kMusicEventType_MIDIRawData: {
            const auto bytes = payloadOf(event, offsetof(MIDIRawData, data));
            if (bytes.size() > kMaximumDelta) {
                return false;
            }
            begin(*tick, Slot::Event, order);
            if (!bytes.empty() && bytes[0] == 0xF0) {
                pool_.push_back(0xF0);
                appendLengthAndBytes(bytes.subspan(1));
            } else {
                pool_.push_back(0xF7);
                appendLengthAndBytes(bytes);
            }
            finish();
            return true;
        }
        case kMusicEventType_Meta: {
            const auto type = event.record.bytes[0];
            if (type == 0x2F) {
                ++leftOut_->endOfTrackEvents;  // every track gets exactly one, at its end
                return true;
            }
            const auto bytes = payloadOf(event, offsetof(MIDIMetaEvent, data));
            if (bytes.size() > kMaximumDelta) {
                return false;
            }
            if (!metaDataFitsType(type, bytes)) {
                ++leftOut_->unfitMetaEvents[type];
                return true;
            }
            begin(*tick, Slot::Event, order);
            pool_.insert(pool_.end(), {0xFF, type});
            appendLengthAndBytes(bytes);
            finish();
            return true;
        }
        case kMusicEventType_ExtendedTempo: {
            const double bpm = recordOf<platform::midi::ExtendedTempoEvent>(event).bpm;
            const double microseconds = std::clamp(std::round(60'000'000.0 / bpm), 1.0,
                                                   double{kMaximumMicrosecondsPerBeat});
            begin(*tick, Slot::Event, order);
            pool_.insert(pool_.end(), {0xFF, 0x51, 0x03});
            appendBigEndian(pool_, static_cast<std::uint32_t>(microseconds), 3);
            finish();
            return true;
        }
        default:
            return true;  // not MIDI: user, extended note, parameter and preset events
        }
    }

    bool addNote(const MIDINoteMessage& note, MusicTimeStamp time, std::uint64_t onTick,
                 std::size_t order) {
        if (note.velocity == 0) {
            return true;  // a file would read its note-on as a note-off
        }
        const auto offTick = ticks(time + static_cast<double>(note.duration), division_);
        if (!offTick) {
            return false;
        }
        begin(onTick, Slot::Event, order);
        pool_.insert(pool_.end(), {static_cast<std::uint8_t>(0x90 | note.channel), note.note,
                                   note.velocity});
        finish();
        begin(*offTick, *offTick > onTick ? Slot::EndingNote : Slot::InstantNoteEnd, order);
        pool_.insert(pool_.end(), {static_cast<std::uint8_t>(0x80 | note.channel), note.note,
                                   note.releaseVelocity});
        finish();
        return true;
    }

    void addChannelMessage(const MIDIChannelMessage& message, std::uint64_t tick,
                           std::size_t order) {
        const std::uint8_t data[] = {message.data1, message.data2};
        const auto count = static_cast<std::size_t>(detail::dataByteCount(message.status));
        begin(tick, Slot::Event, order);
        if (message.status < 0xF0) {
            pool_.push_back(message.status);
            pool_.insert(pool_.end(), data, data + count);
        } else {
            // A system message stands in a file only inside an escape: bare,
            // 0xFF would read as the start of a meta event.
            pool_.push_back(0xF7);
            appendQuantity(pool_, static_cast<std::uint32_t>(1 + count));
            pool_.push_back(message.status);
            pool_.insert(pool_.end(), data, data + count);
        }
        finish();
    }

    void appendLengthAndBytes(std::span<const std::uint8_t> bytes) {
        appendQuantity(pool_, static_cast<std::uint32_t>(bytes.size()));
        pool_.insert(pool_.end(), bytes.begin(), bytes.end());
    }

    void begin(std::uint64_t tick, Slot slot, std::size_t order) {
        messages_.push_back({tick, slot, order, pool_.size(), 0});
    }
    void finish() { messages_.back().length = pool_.size() - messages_.back().offset; }

    std::uint16_t division_;
    LeftOut* leftOut_;
    std::vector<Message> messages_;
    std::vector<std::uint8_t> pool_;
};

}  // namespace

bool metaDataFitsType(std::uint8_t type, std::span<const std::uint8_t> data) {
    switch (type) {
    case 0x00:  // sequence number; readers take the short form without one
        return data.empty() || data.size() == 2;
    case 0x20:  // channel prefix
        return data.size() == 1;
    case 0x21:  // port; readers take the short form without one
        return data.size() <= 1;
    case 0x51:  // set tempo: microseconds per beat
        return data.size() == 3;
    case 0x54:  // SMPTE offset: hours with the frame rate, minutes, seconds, frames, hundredths
        return data.size() == 5 && data[1] <= 59 && data[2] <= 59 && data[4] <= 99;
    case 0x58:  // time signature
        return data.size() == 4;
    case 0x59: {  // key signature: sharps (flats below 0), then major or minor
        if (data.size() != 2) {
            return false;
        }
        const auto sharps = static_cast<std::int8_t>(data[0]);
        return sharps >= -7 && sharps <= 7 && data[1] <= 1;
    }
    default:
        return true;
    }
}

OSStatus write(const OpaqueMusicSequence& sequence, std::uint16_t division,
               std::vector<std::uint8_t>* out, LeftOut* leftOut) {
    const std::size_t trackCount = 1 + sequence.tracks.size();
    if (division == 0 || division > 0x7FFF || trackCount > kMusicSequenceFileMaximumTracks) {
        return kAudio_ParamError;
    }
    std::vector<std::uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    appendBigEndian(file, static_cast<std::uint32_t>(trackCount), 2);
    appendBigEndian(file, division, 2);
    LeftOut left;
    auto appendTrack = [&](const OpaqueMusicTrack& track) {
        auto chunk = TrackWriter(division, &left).chunk(track);
        if (!chunk) {
            return false;
        }
        file.insert(file.end(), chunk->begin(), chunk->end());
        return true;
    };
    if (!appendTrack(*sequence.tempoTrack)) {
        return kAudio_ParamError;
    }
    for (const MusicTrack& track : sequence.tracks) {
        if (!appendTrack(*track)) {
            return kAudio_ParamError;
        }
    }
    *out = std::move(file);
    *leftOut = std::move(left);
    return noErr;
}

}  // namespace platform::musicsequence::smf
