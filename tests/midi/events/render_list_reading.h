#pragma once

#include "platform/audiounit/render_event.h"

#include <cstdint>
#include <vector>

namespace zov::test {

// The MIDI views of a render event list, first to last.
inline std::vector<platform::audiounit::AUMIDIEvent> midiViews(const platform::audiounit::AURenderEvent* head) {
    std::vector<platform::audiounit::AUMIDIEvent> views;
    for (auto* record = head; record != nullptr; record = record->head.next) {
        views.push_back(platform::audiounit::midiView(*record));
    }
    return views;
}

inline std::vector<std::int64_t> sampleTimes(const platform::audiounit::AURenderEvent* head) {
    std::vector<std::int64_t> times;
    for (const auto& view : midiViews(head)) {
        times.push_back(view.eventSampleTime);
    }
    return times;
}

// The status byte and first data byte of each record, as one number
// (0x903C for a note-on of key 60): enough to tell the events of a test apart.
inline std::vector<int> statusAndKey(const platform::audiounit::AURenderEvent* head) {
    std::vector<int> result;
    for (const auto& view : midiViews(head)) {
        result.push_back(view.data[0] << 8 | view.data[1]);
    }
    return result;
}

// All `length` message bytes of a record, read in place.
inline std::vector<std::uint8_t> messageOf(const platform::audiounit::AURenderEvent& record) {
    const std::uint8_t* bytes = platform::audiounit::midiBytes(record);
    return {bytes, bytes + record.MIDI.length};
}

}  // namespace zov::test
