#include "platform/musicsequence/smf_import.h"

#include "platform/midi/extended_tempo_event.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <optional>

namespace platform::musicsequence::smf {

namespace {

constexpr std::uint8_t kMetaSetTempo = 0x51;
constexpr std::uint8_t kMetaSMPTEOffset = 0x54;
constexpr std::uint8_t kMetaTimeSignature = 0x58;

// One destination track being filled.
struct Destination {
    ImportedTrack track;
    bool fed = false;

    // Where `record` lands: its index in the track.
    std::size_t add(std::uint64_t tick, EventRecord record) {
        fed = true;
        track.events.push_back({tick, std::move(record)});
        return track.events.size() - 1;
    }
    void reaches(std::uint64_t endTick) { track.endTick = std::max(track.endTick, endTick); }
};

struct OpenNote {
    Destination* destination = nullptr;
    std::size_t index = 0;
    std::uint64_t onTick = 0;
};

EventRecord channelRecord(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    const MIDIChannelMessage message{status, data1, data2, 0};
    return detail::rawRecord(kMusicEventType_MIDIChannelMessage,
                             {reinterpret_cast<const std::uint8_t*>(&message), sizeof message},
                             sizeof message);
}

// A header of `headerSize` bytes (a 32-bit length, or a meta type and length)
// followed by `prefix` and then `payload`.
EventRecord variableRecord(MusicEventType type, std::span<const std::uint8_t> header,
                           std::span<const std::uint8_t> prefix,
                           std::span<const std::uint8_t> payload, std::size_t declaredSize) {
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), prefix.begin(), prefix.end());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return detail::rawRecord(type, bytes, declaredSize);
}

EventRecord rawDataRecord(std::span<const std::uint8_t> prefix,
                          std::span<const std::uint8_t> payload) {
    const auto length = static_cast<std::uint32_t>(prefix.size() + payload.size());
    std::uint8_t header[4];
    std::memcpy(header, &length, sizeof header);
    return variableRecord(kMusicEventType_MIDIRawData, header, prefix, payload,
                          sizeof(MIDIRawData));
}

EventRecord metaRecord(std::uint8_t type, std::span<const std::uint8_t> payload) {
    std::uint8_t header[8] = {type, 0, 0, 0};
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::memcpy(header + 4, &length, sizeof length);
    return variableRecord(kMusicEventType_Meta, header, {}, payload, sizeof(MIDIMetaEvent));
}

EventRecord tempoRecord(std::uint32_t microsecondsPerBeat) {
    const platform::midi::ExtendedTempoEvent tempo{60'000'000.0 / microsecondsPerBeat};
    return detail::rawRecord(kMusicEventType_ExtendedTempo,
                             {reinterpret_cast<const std::uint8_t*>(&tempo), sizeof tempo},
                             sizeof tempo);
}

// An escape that carries exactly one whole system common or real-time
// message, as the writer stores one.
bool isSystemMessage(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes[0] < 0xF1 || bytes[0] == 0xF7) {
        return false;
    }
    if (bytes.size() != 1 + static_cast<std::size_t>(detail::dataByteCount(bytes[0]))) {
        return false;
    }
    return std::all_of(bytes.begin() + 1, bytes.end(), [](std::uint8_t b) { return b < 0x80; });
}

class Importer {
public:
    Importer(const File& file, std::span<const std::uint8_t> bytes, MusicSequenceLoadFlags flags)
        : file_(file), bytes_(bytes),
          channelsToTracks_((flags & kMusicSequenceLoadSMF_ChannelsToTracks) != 0),
          conductor_(file.format == 1 && !channelsToTracks_) {
        if (!channelsToTracks_) {
            perTrack_.resize(file.tracks.size());
        }
    }

    ImportedSequence run() {
        if (channelsToTracks_) {
            // Every track of the file feeds the tracks of its channels: their
            // events are read as one stream, in time order (of one time, in
            // the order of the file's tracks), so a note-off closes the
            // earliest note of its key that the track it lands in holds.
            std::vector<Place> stream;
            for (std::size_t i = 0; i < file_.tracks.size(); ++i) {
                for (std::size_t j = 0; j < file_.tracks[i].events.size(); ++j) {
                    stream.push_back({file_.tracks[i].events[j].tick, i, j});
                }
            }
            std::stable_sort(stream.begin(), stream.end(),
                             [](const Place& a, const Place& b) { return a.tick < b.tick; });
            importEvents(stream);
        } else {
            for (std::size_t i = 0; i < file_.tracks.size(); ++i) {
                std::vector<Place> stream;
                for (std::size_t j = 0; j < file_.tracks[i].events.size(); ++j) {
                    stream.push_back({file_.tracks[i].events[j].tick, i, j});
                }
                perTrack_[i].reaches(file_.tracks[i].endTick);
                if (isConductor(i)) {
                    tempo_.reaches(file_.tracks[i].endTick);
                }
                importEvents(stream);
            }
        }
        ImportedSequence sequence;
        sequence.timeResolution = static_cast<std::int16_t>(file_.division);
        sequence.tempoTrack = finish(tempo_);
        auto take = [&](Destination& destination) {
            sequence.tracks.push_back(finish(destination));
        };
        if (channelsToTracks_) {
            for (Destination& channel : channels_) {
                if (channel.fed) {
                    take(channel);
                }
            }
            if (system_.fed) {
                take(system_);
            }
        } else {
            if (conductor_ && conductorExtra_.fed) {
                take(conductorExtra_);
            }
            for (std::size_t i = conductor_ ? 1 : 0; i < perTrack_.size(); ++i) {
                take(perTrack_[i]);
            }
        }
        return sequence;
    }

private:
    static ImportedTrack finish(Destination& destination) {
        std::stable_sort(destination.track.events.begin(), destination.track.events.end(),
                         [](const ImportedTrack::Event& a, const ImportedTrack::Event& b) {
                             return a.tick < b.tick;
                         });
        return std::move(destination.track);
    }

    bool isConductor(std::size_t trackIndex) const { return conductor_ && trackIndex == 0; }

    Destination& channelDestination(std::size_t trackIndex, std::uint8_t channel) {
        if (channelsToTracks_) {
            return channels_[channel];
        }
        return isConductor(trackIndex) ? conductorExtra_ : perTrack_[trackIndex];
    }
    // System-exclusive and bare system messages.
    Destination& systemDestination(std::size_t trackIndex) {
        if (channelsToTracks_) {
            return system_;
        }
        return isConductor(trackIndex) ? conductorExtra_ : perTrack_[trackIndex];
    }
    Destination& metaDestination(std::size_t trackIndex, std::uint8_t type) {
        if (type == kMetaSetTempo || type == kMetaSMPTEOffset || type == kMetaTimeSignature ||
            isConductor(trackIndex)) {
            return tempo_;
        }
        return channelsToTracks_ ? system_ : perTrack_[trackIndex];
    }

    std::span<const std::uint8_t> payload(const Event& event) const {
        return bytes_.subspan(event.offset, event.length);
    }

    void add(Destination& destination, std::uint64_t tick, EventRecord record,
             std::uint64_t endTick) {
        destination.add(tick, std::move(record));
        destination.reaches(endTick);
    }

    // One event of the file: its tick, its track and its place in the track.
    struct Place {
        std::uint64_t tick = 0;
        std::size_t track = 0;
        std::size_t index = 0;
    };

    // Reads the events in the order given; the notes still sounding after
    // the last of them end where the track they landed in ends.
    void importEvents(const std::vector<Place>& stream) {
        open_.clear();
        for (const Place& place : stream) {
            const std::size_t trackIndex = place.track;
            const Event& event = file_.tracks[trackIndex].events[place.index];
            const std::uint64_t endTick = file_.tracks[trackIndex].endTick;
            switch (event.kind) {
            case EventKind::Channel:
                importMessage(trackIndex, event, endTick);
                break;
            case EventKind::SystemExclusive: {
                const std::uint8_t start[] = {0xF0};
                add(systemDestination(trackIndex), event.tick, rawDataRecord(start, payload(event)),
                    endTick);
                break;
            }
            case EventKind::Escape: {
                const auto bytes = payload(event);
                add(systemDestination(trackIndex), event.tick,
                    isSystemMessage(bytes)
                        ? channelRecord(bytes[0], bytes.size() > 1 ? bytes[1] : 0,
                                        bytes.size() > 2 ? bytes[2] : 0)
                        : rawDataRecord({}, bytes),
                    endTick);
                break;
            }
            case EventKind::Meta:
                importMeta(trackIndex, event, endTick);
                break;
            }
        }
        for (const auto& [key, queue] : open_) {
            for (const OpenNote& note : queue) {
                closeNote(note, note.destination->track.endTick, 0);
            }
        }
    }

    void importMessage(std::size_t trackIndex, const Event& event, std::uint64_t endTick) {
        if (event.status >= 0xF0) {
            add(systemDestination(trackIndex), event.tick,
                channelRecord(event.status, event.data1, event.data2), endTick);
            return;
        }
        const std::uint8_t kind = event.status & 0xF0;
        const std::uint8_t channel = event.status & 0x0F;
        auto& queue = open_[static_cast<std::uint16_t>(channel * 128 + event.data1)];
        Destination& destination = channelDestination(trackIndex, channel);
        if (kind == 0x90 && event.data2 > 0) {
            const MIDINoteMessage note{channel, event.data1, event.data2, 0, 0.0f};
            const std::size_t index = destination.add(
                event.tick, detail::rawRecord(kMusicEventType_MIDINoteMessage,
                                              {reinterpret_cast<const std::uint8_t*>(&note),
                                               sizeof note},
                                              sizeof note));
            destination.reaches(endTick);
            queue.push_back({&destination, index, event.tick});
        } else if (kind == 0x80 || kind == 0x90) {
            // A note-off closes the earliest open note of its key; one without
            // a note-on means nothing.
            if (!queue.empty()) {
                closeNote(queue.front(), event.tick, kind == 0x80 ? event.data2 : 0);
                queue.pop_front();
            }
        } else {
            add(destination, event.tick, channelRecord(event.status, event.data1, event.data2),
                endTick);
        }
    }

    void closeNote(const OpenNote& open, std::uint64_t offTick, std::uint8_t releaseVelocity) {
        EventRecord& record = open.destination->track.events[open.index].record;
        MIDINoteMessage note;
        std::memcpy(&note, record.bytes.data(), sizeof note);
        note.duration = static_cast<float>(static_cast<double>(offTick - open.onTick) /
                                           file_.division);
        note.releaseVelocity = releaseVelocity;
        std::memcpy(record.bytes.data(), &note, sizeof note);
    }

    void importMeta(std::size_t trackIndex, const Event& event, std::uint64_t endTick) {
        const auto bytes = payload(event);
        if (event.status == kMetaSetTempo && bytes.size() == 3) {
            const std::uint32_t microseconds =
                (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2];
            if (microseconds > 0) {
                add(tempo_, event.tick, tempoRecord(microseconds), endTick);
                return;
            }
        }
        // A set-tempo of another length or of 0 microseconds stays a meta event.
        add(metaDestination(trackIndex, event.status), event.tick,
            metaRecord(event.status, bytes), endTick);
    }

    const File& file_;
    std::span<const std::uint8_t> bytes_;
    bool channelsToTracks_;
    bool conductor_;  // the file's first track feeds the tempo track

    Destination tempo_;
    std::array<Destination, 16> channels_;  // channels to tracks
    Destination system_;                    // channels to tracks
    std::vector<Destination> perTrack_;     // tracks kept
    Destination conductorExtra_;            // tracks kept

    // The notes of the events being read that are still open, by channel
    // and key, earliest first.
    std::map<std::uint16_t, std::deque<OpenNote>> open_;
};

}  // namespace

ImportedSequence import(const File& file, std::span<const std::uint8_t> bytes,
                        MusicSequenceLoadFlags flags) {
    return Importer(file, bytes, flags).run();
}

}  // namespace platform::musicsequence::smf
