#include "unit/dsp_kernel.h"

#include <cstdint>
#include <limits>

namespace zov {

namespace pa = platform::audiounit;

namespace {

// Frames from `now` until `eventTime`, 0 for an event already due, and never
// more than `remaining`: an event beyond the cycle waits at its end.
pa::AUAudioFrameCount framesUntil(pa::AUEventSampleTime eventTime, pa::AUEventSampleTime now,
                                  pa::AUAudioFrameCount remaining) noexcept {
    // In double, as a difference of two 64-bit times cannot overflow there.
    const double distance = static_cast<double>(eventTime) - static_cast<double>(now);
    if (!(distance > 0.0)) {
        return 0;
    }
    if (distance >= static_cast<double>(remaining)) {
        return remaining;
    }
    return static_cast<pa::AUAudioFrameCount>(distance);
}

pa::AUEventSampleTime advance(pa::AUEventSampleTime now, pa::AUAudioFrameCount frames) noexcept {
    constexpr auto most = std::numeric_limits<pa::AUEventSampleTime>::max();
    return now > most - frames ? most : now + frames;
}

}  // namespace

pa::AUEventSampleTime DSPKernel::cycleStart(const pa::AudioTimeStamp* timestamp) noexcept {
    constexpr double limit = 9223372036854775808.0;  // 2^63
    const double sampleTime = timestamp != nullptr ? timestamp->mSampleTime : 0.0;
    if (!(sampleTime == sampleTime)) {
        return 0;
    }
    if (sampleTime >= limit) {
        return std::numeric_limits<pa::AUEventSampleTime>::max();
    }
    if (sampleTime < -limit) {
        return std::numeric_limits<pa::AUEventSampleTime>::min();
    }
    return static_cast<pa::AUEventSampleTime>(sampleTime);
}

void DSPKernel::processWithEvents(const pa::AudioTimeStamp* timestamp, pa::AUAudioFrameCount frameCount,
                                  const pa::AURenderEvent* events,
                                  const pa::AUMIDIOutputEventBlock* midiOutput) noexcept {
    midiOut = midiOutput;
    beginCycle();

    pa::AUEventSampleTime now = cycleStart(timestamp);
    pa::AUAudioFrameCount remaining = frameCount;
    const pa::AURenderEvent* event = events;

    while (remaining > 0) {
        if (event == nullptr) {
            process(remaining, frameCount - remaining);
            return;
        }
        const pa::AUAudioFrameCount segment = framesUntil(event->head.eventSampleTime, now, remaining);
        if (segment > 0) {
            process(segment, frameCount - remaining);
            remaining -= segment;
            now = advance(now, segment);
        }
        performAllSimultaneousEvents(now, event);
    }
    // Every frame is rendered; what is left lies beyond the cycle's end and
    // takes effect now, in list order, rather than being lost. A cycle of
    // no frames applies nothing.
    if (frameCount > 0) {
        for (; event != nullptr; event = event->head.next) {
            handleOneEvent(*event);
        }
    }
}

void DSPKernel::performAllSimultaneousEvents(pa::AUEventSampleTime now, const pa::AURenderEvent*& event) noexcept {
    do {
        handleOneEvent(*event);
        event = event->head.next;
    } while (event != nullptr && event->head.eventSampleTime <= now);
}

void DSPKernel::handleOneEvent(const pa::AURenderEvent& event) noexcept {
    switch (event.head.eventType) {
        case pa::AURenderEventParameter:
        case pa::AURenderEventParameterRamp:
            setParameterAutomated(event.parameter.parameterAddress, event.parameter.value,
                                  event.head.eventSampleTime);
            break;
        case pa::AURenderEventMIDI:
        case pa::AURenderEventMIDISysEx:
            handleMIDIEvent(event.MIDI);
            break;
        default:
            break;
    }
}

}  // namespace zov
