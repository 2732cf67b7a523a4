#include "platform/musicsequence/smf_reader.h"

#include "platform/musicsequence/music_sequence_file.h"
#include "platform/musicsequence/sequence_model.h"

#include <algorithm>
#include <cstring>

namespace platform::musicsequence::smf {

namespace {

// With at most kMusicSequenceFileMaximumEvents deltas of at most 0x0FFFFFFF
// ticks, no tick comes near this; the check keeps it so should the caps grow.
constexpr std::uint64_t kMaximumTick = std::uint64_t{1} << 52;

std::uint32_t bigEndian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = (value << 8) | bytes[at + i];
    }
    return value;
}

// Reads one chunk's bytes from `position` up to `end`; every read is checked
// against `end` first.
class ChunkReader {
public:
    ChunkReader(std::span<const std::uint8_t> file, std::size_t begin, std::size_t end)
        : file_(file), position_(begin), end_(end) {}

    bool atEnd() const { return position_ >= end_; }
    std::size_t position() const { return position_; }
    std::size_t remaining() const { return end_ - position_; }

    std::optional<std::uint8_t> byte() {
        if (atEnd()) {
            return std::nullopt;
        }
        return file_[position_++];
    }
    std::optional<std::uint8_t> peek() const {
        if (atEnd()) {
            return std::nullopt;
        }
        return file_[position_];
    }

    // A variable-length quantity: seven bits a byte, high bit set on all but
    // the last, at most four bytes (so at most 0x0FFFFFFF).
    std::optional<std::uint32_t> quantity(std::string_view* error) {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const auto next = byte();
            if (!next) {
                *error = "a variable-length quantity is cut off";
                return std::nullopt;
            }
            value = (value << 7) | (*next & 0x7F);
            if ((*next & 0x80) == 0) {
                return value;
            }
        }
        *error = "a variable-length quantity is longer than four bytes";
        return std::nullopt;
    }

    void skip(std::size_t count) { position_ += count; }

private:
    std::span<const std::uint8_t> file_;
    std::size_t position_;
    std::size_t end_;
};

class TrackParser {
public:
    TrackParser(std::span<const std::uint8_t> file, std::size_t begin, std::size_t end,
                std::size_t* eventCount)
        : reader_(file, begin, end), eventCount_(eventCount) {}

    std::string_view parse(Track* track) {
        std::uint64_t tick = 0;
        while (!reader_.atEnd()) {
            const auto delta = reader_.quantity(&error_);
            if (!delta) {
                return error_;
            }
            tick += *delta;
            if (tick > kMaximumTick) {
                return "the track is too long";
            }
            const auto first = reader_.byte();
            if (!first) {
                return "an event is missing after its delta time";
            }
            if (++*eventCount_ > kMusicSequenceFileMaximumEvents) {
                return "the file has too many events";
            }
            Event event;
            event.tick = tick;
            bool endOfTrack = false;
            if (*first == 0xFF) {
                if (!readMeta(&event, &endOfTrack)) {
                    return error_;
                }
            } else if (*first == 0xF0 || *first == 0xF7) {
                event.kind = *first == 0xF0 ? EventKind::SystemExclusive : EventKind::Escape;
                event.status = *first;
                if (!readPayload(&event)) {
                    return error_;
                }
                // A system-exclusive event ends running status, as on the
                // wire; a meta event does not (see readMessage()).
                running_ = 0;
            } else if (!readMessage(*first, &event)) {
                return error_;
            }
            if (endOfTrack) {
                // What follows an end of track is not part of the track.
                track->endTick = tick;
                return {};
            }
            track->events.push_back(event);
            track->endTick = tick;
        }
        return {};
    }

private:
    bool fail(std::string_view error) {
        error_ = error;
        return false;
    }

    bool readPayload(Event* event) {
        const auto length = reader_.quantity(&error_);
        if (!length) {
            return false;
        }
        if (*length > reader_.remaining()) {
            return fail("an event's data runs past the end of its track");
        }
        event->offset = static_cast<std::uint32_t>(reader_.position());
        event->length = *length;
        reader_.skip(*length);
        return true;
    }

    bool readMeta(Event* event, bool* endOfTrack) {
        const auto type = reader_.byte();
        if (!type) {
            return fail("a meta event has no type");
        }
        event->kind = EventKind::Meta;
        event->status = *type;
        if (!readPayload(event)) {
            return false;
        }
        *endOfTrack = *type == 0x2F;
        return true;
    }

    bool readMessage(std::uint8_t first, Event* event) {
        std::uint8_t status = first;
        if (first < 0x80) {
            if (running_ == 0) {
                return fail("a data byte stands where a status byte must");
            }
            status = running_;
        } else if (first < 0xF0) {
            running_ = first;
        }
        // A bare system message (0xF1 to 0xFE) is kept as it stands and
        // leaves the running status alone, and so does a meta event: files
        // in the wild go on in running status across their text and tempo
        // events.
        event->kind = EventKind::Channel;
        event->status = status;
        const int count = detail::dataByteCount(status);
        std::uint8_t data[2] = {0, 0};
        for (int i = 0; i < count; ++i) {
            std::optional<std::uint8_t> byte;
            if (i == 0 && first < 0x80) {
                byte = first;  // running status: the first byte read was data
            } else {
                byte = reader_.byte();
            }
            if (!byte) {
                return fail("a message is cut off at the end of its track");
            }
            if (*byte >= 0x80) {
                return fail("a message's data byte has its high bit set");
            }
            data[i] = *byte;
        }
        event->data1 = data[0];
        event->data2 = data[1];
        return true;
    }

    ChunkReader reader_;
    std::size_t* eventCount_;
    std::uint8_t running_ = 0;
    std::string_view error_;
};

bool chunkIs(std::span<const std::uint8_t> bytes, std::size_t at, const char* id) {
    return std::memcmp(bytes.data() + at, id, 4) == 0;
}

}  // namespace

ReadResult read(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kMusicSequenceFileMaximumBytes) {
        return {std::nullopt, "the file is too large"};
    }
    if (bytes.size() < 14 || !chunkIs(bytes, 0, "MThd")) {
        return {std::nullopt, "the file does not begin with a MIDI file header"};
    }
    const std::size_t headerLength = bigEndian(bytes, 4, 4);
    if (headerLength < 6) {
        return {std::nullopt, "the file's header is too short"};
    }
    if (headerLength > bytes.size() - 8) {
        return {std::nullopt, "the file's header runs past the end of the file"};
    }
    File file;
    file.format = static_cast<std::uint16_t>(bigEndian(bytes, 8, 2));
    const std::size_t declaredTracks = bigEndian(bytes, 10, 2);
    file.division = static_cast<std::uint16_t>(bigEndian(bytes, 12, 2));
    if (file.format > 2) {
        return {std::nullopt, "the file's format is not 0, 1 or 2"};
    }
    if ((file.division & 0x8000) != 0) {
        return {std::nullopt, "the file is timed in SMPTE frames"};
    }
    if (file.division == 0) {
        return {std::nullopt, "the file's division is 0"};
    }
    if (declaredTracks == 0) {
        return {std::nullopt, "the file has no track"};
    }
    if (file.format == 0 && declaredTracks != 1) {
        return {std::nullopt, "a format 0 file declares other than one track"};
    }

    // The header's count of tracks is the file's, and every one is read: as
    // many as a writer may write. Chunks of other kinds
    // between them are skipped, and whatever follows the last track (padding,
    // or bytes other programs append) is not read.
    std::size_t eventCount = 0;
    std::size_t at = 8 + headerLength;
    while (file.tracks.size() < declaredTracks) {
        if (bytes.size() - at < 8) {
            return {std::nullopt, "the file holds fewer tracks than its header declares"};
        }
        const std::size_t length = bigEndian(bytes, at + 4, 4);
        const std::size_t begin = at + 8;
        if (length > bytes.size() - begin) {
            return {std::nullopt, "a chunk runs past the end of the file"};
        }
        if (chunkIs(bytes, at, "MTrk")) {
            Track track;
            TrackParser parser(bytes, begin, begin + length, &eventCount);
            if (const std::string_view error = parser.parse(&track); !error.empty()) {
                return {std::nullopt, error};
            }
            file.tracks.push_back(std::move(track));
        }
        at = begin + length;
    }
    return {std::move(file), {}};
}

}  // namespace platform::musicsequence::smf
