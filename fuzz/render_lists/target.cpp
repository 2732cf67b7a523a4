// Random render event lists through the sorter, the mixer and the splitter
// together, with random channel filters, offsets, note filter and velocity
// table. Checks what each processor promises about its output and that the
// host's lists are never written; the sanitizers catch every read outside a
// record and every list that is not freed.
//
// Input: three 16-bit masks of passing channels (sorter, mixer, splitter),
// two 64-bit offsets, a flags byte (bit 0 note split, bit 1 free the lists
// between rounds), the note filter's step and first note (signed bytes), one
// velocity entry and its value, the splitter's instance, then records until
// the input ends (at most 64): a byte whose bit 0 picks the list and whose
// bits 1-3 pick the kind (parameter, ramp, MIDI, system exclusive, or a type
// byte that follows), a time (one byte, or 0x80 and eight bytes), a length
// byte (0xFF: a 16-bit length follows; 0xF0-0xFE: 40 bytes a step; else 0-3)
// and the message bytes.
#include "fuzz/fuzz_input.h"
#include "midi/events/au_midi_event_list_mixer.h"
#include "midi/events/au_midi_event_list_sorter.h"
#include "midi/events/au_midi_event_list_splitter.h"
#include "platform/audiounit/render_event_list.h"
#include "platform/dispatch/run_loop.h"
#include "platform/line_sink.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace platform::audiounit;
using namespace zov;
using zov::fuzz::Input;

void applyMask(ChannelFilter& filter, std::uint16_t mask) {
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        if ((mask & (1u << channel)) == 0) {
            filter.mute(channel);
        }
    }
}

void addRecord(Input& in, RenderEventList (&lists)[2]) {
    const std::uint8_t selector = in.byte();
    RenderEventList& list = lists[selector & 1];
    const int kind = (selector >> 1) & 7;
    const std::uint8_t timeByte = in.byte();
    const auto time = timeByte == 0x80 ? static_cast<std::int64_t>(in.bytes(8)) : static_cast<std::int8_t>(timeByte);
    if (kind < 2) {
        const std::uint8_t address = in.byte();
        const float value = static_cast<float>(in.byte()) / 255.0f;
        kind == 0 ? list.addParameter(time, address, value) : list.addParameterRamp(time, address, value, 16);
        return;
    }
    const auto type = kind == 2   ? AURenderEventMIDI
                      : kind == 3 ? AURenderEventMIDISysEx
                                  : static_cast<AURenderEventType>(in.byte());
    const std::uint8_t lengthByte = in.byte();
    const std::size_t length = lengthByte == 0xFF   ? static_cast<std::size_t>(in.bytes(2))
                               : lengthByte >= 0xF0 ? static_cast<std::size_t>(lengthByte - 0xF0) * 40
                                                    : lengthByte % 4u;
    list.addMIDI(time, in.take(length), static_cast<std::uint8_t>(selector >> 4), type);
}

// Every byte of every record: record, and the message behind it.
std::vector<std::uint8_t> snapshot(const AURenderEvent* head) {
    std::vector<std::uint8_t> bytes;
    for (const AURenderEvent* record = head; record != nullptr; record = record->head.next) {
        const auto* start = reinterpret_cast<const std::uint8_t*>(record);
        bytes.insert(bytes.end(), start, start + sizeof(AURenderEvent));
        const std::size_t length = record->MIDI.length;
        if (kMIDIDataOffset + length > sizeof(AURenderEvent)) {
            bytes.insert(bytes.end(), start + sizeof(AURenderEvent), start + kMIDIDataOffset + length);
        }
    }
    return bytes;
}

// Time and message of every record, in order.
std::vector<std::uint8_t> messages(const AURenderEvent* head) {
    std::vector<std::uint8_t> bytes;
    for (const AURenderEvent* record = head; record != nullptr; record = record->head.next) {
        const auto time = static_cast<std::uint64_t>(record->head.eventSampleTime);
        for (int shift = 0; shift < 64; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>(time >> shift));
        }
        const std::uint8_t* message = midiBytes(*record);
        bytes.insert(bytes.end(), message, message + record->MIDI.length);
    }
    return bytes;
}

// Reads every message byte of every output record, so that a record shorter
// than its length is caught.
unsigned readAll(const AURenderEvent* head) {
    unsigned sum = 0;
    for (const AURenderEvent* record = head; record != nullptr; record = record->head.next) {
        const std::uint8_t* bytes = midiBytes(*record);
        for (std::size_t i = 0; i < record->MIDI.length; ++i) {
            sum += bytes[i];
        }
        REQUIRE(record->MIDI.eventType == AURenderEventMIDI || record->MIDI.eventType == AURenderEventMIDISysEx);
    }
    return sum;
}

void checkTimeOrder(const AURenderEvent* head) {
    for (const AURenderEvent* record = head; record != nullptr && record->head.next != nullptr;
         record = record->head.next) {
        REQUIRE(record->head.eventSampleTime <= record->head.next->head.eventSampleTime);
    }
}

void checkSorted(const AURenderEvent* head, const ChannelFilter& filter) {
    checkTimeOrder(head);
    for (const AURenderEvent* record = head; record != nullptr; record = record->head.next) {
        const std::uint8_t status = record->MIDI.data[0];
        REQUIRE(status >= 0x80 && status < 0xF0);
        REQUIRE(!filter.filters(status & 0x0F));
    }
}

void checkMixed(const AURenderEvent* head) {
    checkTimeOrder(head);
    for (const AURenderEvent* record = head; record != nullptr; record = record->head.next) {
        REQUIRE(record->MIDI.reserved == 0 && record->MIDI.cable == 0);
        REQUIRE(record->MIDI.data[0] >= 0x80 && record->MIDI.data[0] < 0xF0);
    }
}

// The split list is the input's records for the instance, in input order.
void checkSplit(const AURenderEvent* head, const AURenderEvent* input, std::int64_t instance) {
    const AURenderEvent* wanted = input;
    for (const AURenderEvent* record = head; record != nullptr; record = record->head.next) {
        REQUIRE(record->MIDI.reserved == 0 && record->MIDI.data[0] >= 0x80);
        REQUIRE(instance == -1 ? record->MIDI.data[0] >= 0xF0 : (record->MIDI.data[0] & 0x0F) == instance);
        while (wanted != nullptr && (wanted->head.eventSampleTime != record->head.eventSampleTime ||
                                     std::memcmp(wanted->MIDI.data, record->MIDI.data, 3) != 0)) {
            wanted = wanted->head.next;
        }
        REQUIRE(wanted != nullptr);
        wanted = wanted->head.next;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::LineCapture capture;  // the mixer's warnings
    Input in(data, size);
    auto sorter = ChannelFilter::create<AUMIDIEventListSorter>();
    auto mixer = ChannelFilter::create<AUMIDIEventListMixer>();
    auto splitter = ChannelFilter::create<AUMIDIEventListSplitter>();
    applyMask(*sorter, static_cast<std::uint16_t>(in.bytes(2)));
    applyMask(*mixer, static_cast<std::uint16_t>(in.bytes(2)));
    applyMask(*splitter, static_cast<std::uint16_t>(in.bytes(2)));
    const auto offset1 = static_cast<std::int64_t>(in.bytes(8));
    const auto offset2 = static_cast<std::int64_t>(in.bytes(8));
    const std::uint8_t flags = in.byte();
    const auto step = static_cast<std::int8_t>(in.byte());
    const auto first = static_cast<std::int8_t>(in.byte());
    mixer->makeNoteFilter(step, first);
    const std::uint8_t velocity = in.byte() & 0x7F;
    mixer->velocities[velocity] = in.byte();
    const std::int64_t instance = static_cast<int>(in.byte() % 24) - 3;

    RenderEventList lists[2];
    for (int records = 0; records < 64 && !in.empty(); ++records) {
        addRecord(in, lists);
    }
    const AURenderEvent* heads[2] = {lists[0].head(), lists[1].head()};
    const std::vector<std::uint8_t> before[2] = {snapshot(heads[0]), snapshot(heads[1])};

    unsigned sum = 0;
    for (int round = 0; round < 2; ++round) {
        const AURenderEvent* input = heads[round];

        const AURenderEvent* sorted = sorter->sortEvents(input, round == 0 ? offset1 : offset2);
        checkSorted(sorted, *sorter);
        sum += readAll(sorted);
        checkSorted(sorter->sortEvents(sorter->lastResult(), 0), *sorter);

        const AURenderEvent* mixed = mixer->mixEvents(heads[round], heads[1 - round], offset1, offset2, flags & 1);
        checkMixed(mixed);
        sum += readAll(mixed);
        checkMixed(mixer->mixEvents(mixer->lastResult(), input, 0, offset2, flags & 1));

        const AURenderEvent* split = splitter->splitRealtimeEventListHead(input, instance);
        checkSplit(split, input, instance);
        sum += readAll(split);
        if (instance == -1) {
            freeRenderEventList(const_cast<AURenderEvent*>(split));
        } else if (split != nullptr) {
            // Splitting the held list again gives the same events and frees the old list.
            const std::vector<std::uint8_t> held = messages(split);
            const AURenderEvent* again = splitter->splitRealtimeEventListHead(split, instance);
            REQUIRE(again == splitter->channelHead(instance) && messages(again) == held);
        }

        if (flags & 2) {
            sorter->deallocateRealtimeEventListHead();
            mixer->deallocateRealtimeEventListHead();
            splitter->deallocateRealtimeEventListHead(instance);
        }
    }
    REQUIRE(snapshot(heads[0]) == before[0] && snapshot(heads[1]) == before[1]);
    mixer->specialEvents.clear();
    platform::dispatch::RunLoop::main().runUntilIdle();
    static volatile unsigned sink = 0;
    sink = sink + sum;
    return 0;
}
