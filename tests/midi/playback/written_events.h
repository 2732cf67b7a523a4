#pragma once

// What a sequence holds in its music tracks, one line per event, so tests
// compare whole recordings at a glance:
//   "<track> <beats> note <channel> <key> <velocity> <release> <duration>"
//   "<track> <beats> message <status, data 1, data 2>"     (hex)
//   "<track> <beats> sysex <bytes>"                        (hex)
//   "<track> <beats> meta <type> <payload>"                (hex)

#include "common/text_extensions.h"
#include "midi/sequence/midi_sequence.h"
#include "tests/platform/musicsequence/sequence_fixtures.h"

#include <string>
#include <vector>

namespace zov::test {

inline std::vector<std::string> writtenEvents(MIDISequence& sequence) {
    using namespace platform::musicsequence;
    std::vector<std::string> lines;
    const std::int64_t count = sequence.getNumberOfTracks();
    for (std::int64_t index = 0; index < count; ++index) {
        for (const SeenEvent& event : eventsOf(sequence.getTrack(index))) {
            std::string line = std::to_string(index) + " " + describe(event.time) + " ";
            if (event.type == kMusicEventType_MIDINoteMessage) {
                const auto note = event.as<platform::midi::MIDINoteMessage>();
                line += "note " + std::to_string(note.channel) + " " + std::to_string(note.note) + " " +
                        std::to_string(note.velocity) + " " + std::to_string(note.releaseVelocity) + " " +
                        describe(note.duration);
            } else if (event.type == kMusicEventType_MIDIChannelMessage) {
                const auto message = event.as<platform::midi::MIDIChannelMessage>();
                line += "message " + hex({message.status, message.data1, message.data2});
            } else if (event.type == kMusicEventType_MIDIRawData) {
                line += "sysex " + hex(event.rawPayload());
            } else if (event.type == kMusicEventType_Meta) {
                line += "meta " + hex({event.record[0]}) + " " + hex(event.metaPayload());
            } else {
                line += "type " + std::to_string(event.type);
            }
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace zov::test
