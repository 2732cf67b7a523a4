#pragma once

#include "platform/audiounit/au_parameter_types.h"
#include "platform/audiounit/render_event.h"
#include "platform/audiounit/status.h"
#include "platform/dispatch/mailbox.h"

#include <cstdint>
#include <type_traits>

namespace zov {

// One piece of work that the audio unit's render block hands from the render
// thread to the main queue: a log line to print or a hand-off to run there.
// The render block posts them to its mailbox in the order in which the cycle
// produces them, and the main queue runs them in that order. A plain value,
// so that posting one copies a few bytes and allocates nothing.
struct RenderMessage {
    enum class Kind : std::uint8_t {
        busNumberWarning,  // outputBusNumber: a cycle asked for a bus other than 0
        trace,             // trace: one MIDI or system-exclusive event of the list
        controller,        // event: a MIDI event for the controller handling
        midiOutFailed,     // the host's MIDI output refused an event
        monitor,           // event: the pooled copy of a MIDI event, for the monitor
        parameter,         // parameter: a parameter or ramp event of the list
        kernelError,       // status: the kernel adapter's failure
        limiterError,      // status: the wrapped limiter's failure
    };

    struct Trace {
        std::int64_t outputBusNumber;
        std::int64_t instance;
        platform::audiounit::AUMIDIEvent event;
    };
    struct Parameter {
        platform::audiounit::AUParameterAddress address;
        platform::audiounit::AUValue value;
    };

    Kind kind;
    // Event records travel with their link cleared: the host's list is gone
    // by the time the main queue reads them. An event's three data bytes are
    // all a message carries of it; `length` may say more.
    union {
        std::int64_t outputBusNumber;
        Trace trace;
        platform::audiounit::AUMIDIEvent event;
        Parameter parameter;
        platform::audiounit::AUAudioUnitStatus status;
    };

    static RenderMessage busNumberWarning(std::int64_t outputBusNumber) noexcept {
        RenderMessage message = of(Kind::busNumberWarning);
        message.outputBusNumber = outputBusNumber;
        return message;
    }
    static RenderMessage traceOf(const platform::audiounit::AUMIDIEvent& event, std::int64_t outputBusNumber,
                                 std::int64_t instance) noexcept {
        RenderMessage message = of(Kind::trace);
        message.trace = {outputBusNumber, instance, unlinked(event)};
        return message;
    }
    static RenderMessage controllerOf(const platform::audiounit::AUMIDIEvent& event) noexcept {
        RenderMessage message = of(Kind::controller);
        message.event = unlinked(event);
        return message;
    }
    static RenderMessage midiOutFailed() noexcept { return of(Kind::midiOutFailed); }
    static RenderMessage monitorOf(const platform::audiounit::AUMIDIEvent& event) noexcept {
        RenderMessage message = of(Kind::monitor);
        message.event = unlinked(event);
        return message;
    }
    static RenderMessage parameterOf(platform::audiounit::AUParameterAddress address,
                                     platform::audiounit::AUValue value) noexcept {
        RenderMessage message = of(Kind::parameter);
        message.parameter = {address, value};
        return message;
    }
    static RenderMessage kernelError(platform::audiounit::AUAudioUnitStatus status) noexcept {
        return withStatus(Kind::kernelError, status);
    }
    static RenderMessage limiterError(platform::audiounit::AUAudioUnitStatus status) noexcept {
        return withStatus(Kind::limiterError, status);
    }

private:
    // Every byte zero, the union included.
    static RenderMessage of(Kind kind) noexcept {
        RenderMessage message{};
        message.kind = kind;
        return message;
    }
    static platform::audiounit::AUMIDIEvent unlinked(platform::audiounit::AUMIDIEvent event) noexcept {
        event.next = nullptr;
        return event;
    }
    static RenderMessage withStatus(Kind kind, platform::audiounit::AUAudioUnitStatus status) noexcept {
        RenderMessage message = of(kind);
        message.status = status;
        return message;
    }
};

static_assert(std::is_trivially_copyable_v<RenderMessage>);

// The render block's way to the main queue (one per render block).
using RenderMailbox = platform::dispatch::MainQueueMailbox<RenderMessage>;

}  // namespace zov
