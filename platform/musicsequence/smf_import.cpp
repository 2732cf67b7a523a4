#include "platform/musicsequence/smf_import.h"

#include "platform/midi/extended_tempo_event.h"

#include <algorithm>
#include <array>
#include <cstring>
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

// A note-on (with the place of its note in the track it landed in) or a
// note-off (with its velocity) of one key of one channel.
struct NoteEdge {
    std::uint64_t tick = 0;
    std::uint16_t key = 0;  // channel * 128 + key
    std::uint8_t velocity = 0;
    Destination* destination = nullptr;  // none for a note-off
    std::size_t index = 0;
};

// The note-ons of one key in the order they sounded; those from `first` on
// still sound.
struct Sounding {
    std::vector<NoteEdge> ons;
    std::size_t first = 0;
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
        for (std::size_t i = 0; i < file_.tracks.size(); ++i) {
            importTrack(i);
            if (!channelsToTracks_) {
                pairNotes();  // each track of the file is a track of its own
            }
        }
        if (channelsToTracks_) {
            // The tracks of the file feed the track of each channel: their
            // notes pair as one stream, as the one track they become will.
            pairNotes();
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

    void importTrack(std::size_t trackIndex) {
        const Track& track = file_.tracks[trackIndex];
        const std::uint64_t endTick = track.endTick;
        if (!channelsToTracks_) {
            perTrack_[trackIndex].reaches(endTick);
        }
        if (isConductor(trackIndex)) {
            tempo_.reaches(endTick);
        }
        for (const Event& event : track.events) {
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
    }

    // Gives the notes read since the last pairing their ends: in time order
    // (of one time, in the order they were read), a note-off ends the
    // earliest sounding note of its key and channel; a note-off without one
    // means nothing, and a note still sounding at the end ends where the
    // track it landed in ends.
    void pairNotes() {
        // Read track after track, the edges of several tracks stand in their
        // tracks' order; those of one track are in time order already.
        if (channelsToTracks_) {
            std::stable_sort(edges_.begin(), edges_.end(),
                             [](const NoteEdge& a, const NoteEdge& b) { return a.tick < b.tick; });
        }
        std::vector<Sounding> sounding(16 * 128);
        for (const NoteEdge& edge : edges_) {
            Sounding& notes = sounding[edge.key];
            if (edge.destination != nullptr) {
                notes.ons.push_back(edge);
            } else if (notes.first < notes.ons.size()) {
                closeNote(notes.ons[notes.first++], edge.tick, edge.velocity);
            }
        }
        for (const Sounding& notes : sounding) {
            for (std::size_t i = notes.first; i < notes.ons.size(); ++i) {
                closeNote(notes.ons[i], notes.ons[i].destination->track.endTick, 0);
            }
        }
        edges_.clear();
    }

    void importMessage(std::size_t trackIndex, const Event& event, std::uint64_t endTick) {
        if (event.status >= 0xF0) {
            add(systemDestination(trackIndex), event.tick,
                channelRecord(event.status, event.data1, event.data2), endTick);
            return;
        }
        const std::uint8_t kind = event.status & 0xF0;
        const std::uint8_t channel = event.status & 0x0F;
        const auto key = static_cast<std::uint16_t>(channel * 128 + event.data1);
        Destination& destination = channelDestination(trackIndex, channel);
        if (kind == 0x90 && event.data2 > 0) {
            const MIDINoteMessage note{channel, event.data1, event.data2, 0, 0.0f};
            const std::size_t index = destination.add(
                event.tick, detail::rawRecord(kMusicEventType_MIDINoteMessage,
                                              {reinterpret_cast<const std::uint8_t*>(&note),
                                               sizeof note},
                                              sizeof note));
            destination.reaches(endTick);
            edges_.push_back({event.tick, key, 0, &destination, index});
        } else if (kind == 0x80 || kind == 0x90) {
            edges_.push_back({event.tick, key, kind == 0x80 ? event.data2 : std::uint8_t{0}, nullptr, 0});
        } else {
            add(destination, event.tick, channelRecord(event.status, event.data1, event.data2),
                endTick);
        }
    }

    void closeNote(const NoteEdge& on, std::uint64_t offTick, std::uint8_t releaseVelocity) {
        EventRecord& record = on.destination->track.events[on.index].record;
        MIDINoteMessage note;
        std::memcpy(&note, record.bytes.data(), sizeof note);
        note.duration = static_cast<float>(static_cast<double>(offTick - on.tick) / file_.division);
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

    // The note-ons and note-offs read since the last pairing, in the order
    // read.
    std::vector<NoteEdge> edges_;
};

}  // namespace

ImportedSequence import(const File& file, std::span<const std::uint8_t> bytes,
                        MusicSequenceLoadFlags flags) {
    return Importer(file, bytes, flags).run();
}

}  // namespace platform::musicsequence::smf
