#pragma once

// Render events as short texts for tests: "time: status data1 data2", the
// three inline bytes in hexadecimal.

#include "platform/audiounit/render_event.h"

#include <cstdio>
#include <string>
#include <vector>

namespace zov::test {

inline std::string text(const platform::audiounit::AUMIDIEvent& event) {
    char bytes[16];
    std::snprintf(bytes, sizeof bytes, "%02X %02X %02X", event.data[0], event.data[1], event.data[2]);
    return std::to_string(event.eventSampleTime) + ": " + bytes;
}

inline std::vector<std::string> texts(const std::vector<platform::audiounit::AUMIDIEvent>& events) {
    std::vector<std::string> result;
    for (const auto& event : events) {
        result.push_back(text(event));
    }
    return result;
}

// The MIDI records of a render-event list, in list order.
inline std::vector<platform::audiounit::AUMIDIEvent> records(const platform::audiounit::AURenderEvent* head) {
    std::vector<platform::audiounit::AUMIDIEvent> result;
    for (const auto* event = head; event != nullptr; event = event->head.next) {
        result.push_back(event->MIDI);
    }
    return result;
}

}  // namespace zov::test
