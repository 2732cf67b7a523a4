// The audio unit's render block: the one entry through which the host's
// real-time thread drives the unit.
//
// The render thread neither allocates, locks, prints nor waits here. What a
// cycle has to say or hand over (trace lines, control changes, monitor
// copies, parameter events, errors) is posted to the block's own real-time
// mailbox in the order the cycle produces it, and the main queue prints and
// runs it in that order.
#include "midi/events/au_midi_event_stack.h"
#include "midi/events/render_event_chain.h"
#include "platform/dispatch/queue.h"
#include "platform/line_sink.h"
#include "unit/dsp_kernel.h"
#include "unit/parameter_addresses.h"
#include "unit/parameter_range.h"
#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace zov {

namespace pa = platform::audiounit;

namespace {

const std::string kRenderBlock = "Riv_Eriruz_Erazudare_AudioUnit::internalRenderBlock : ";

// Messages of a busy cycle (three per MIDI event, one per parameter event),
// many cycles deep, before a main queue that has fallen behind loses any.
constexpr std::size_t kMailboxCapacity = 8192;

// The keys under which a full mailbox keeps the newest value: one per
// controller number, then one per parameter of the tree.
constexpr std::size_t kControllerKeys = 128;

// What a full mailbox keeps the newest of: a control change per controller
// number (the channel does not matter to the controller handling), and a
// parameter event per parameter. Everything else, and a controller number
// the handling ignores, is dropped. Render thread: a look through a few
// dozen addresses.
platform::dispatch::MailboxFolding<RenderMessage> foldingOf(std::vector<pa::AUParameterAddress> addresses) {
    const std::size_t keys = kControllerKeys + addresses.size();
    return {keys, [addresses = std::move(addresses)](const RenderMessage& message) -> std::optional<std::size_t> {
                if (message.kind == RenderMessage::Kind::controller) {
                    const pa::AUMIDIEvent& event = message.event;
                    if ((event.data[0] & 0xF0) == 0xB0 && event.data[1] < kControllerKeys) {
                        return event.data[1];
                    }
                } else if (message.kind == RenderMessage::Kind::parameter) {
                    const auto found = std::find(addresses.begin(), addresses.end(), message.parameter.address);
                    if (found != addresses.end()) {
                        return kControllerKeys + static_cast<std::size_t>(found - addresses.begin());
                    }
                }
                return std::nullopt;
            }};
}

// The MIDI output time of an event: the platform's "now" plus the event's
// offset from the cycle's first frame, where the kernel takes the cycle to
// start, held within the 64-bit range.
pa::AUEventSampleTime midiOutputTime(pa::AUEventSampleTime eventTime, const pa::AudioTimeStamp* timestamp) noexcept {
    constexpr auto most = std::numeric_limits<pa::AUEventSampleTime>::max();
    constexpr auto least = std::numeric_limits<pa::AUEventSampleTime>::min();
    const pa::AUEventSampleTime start = DSPKernel::cycleStart(timestamp);
    pa::AUEventSampleTime offset = 0;
    if (__builtin_sub_overflow(eventTime, start, &offset)) {
        offset = eventTime < start ? least : most;
    }
    return offsetSampleTime(pa::AUEventSampleTimeImmediate, offset);
}

}  // namespace

// What one render block holds for as long as the host keeps it.
struct Riv_Eriruz_Erazudare_AudioUnit::RenderCaptures {
    std::shared_ptr<Riv_Eriruz_Erazudare_AudioUnit> unit;
    std::unique_ptr<AUMIDIEventStack> pool;
    pa::AUMIDIOutputEventBlock midiOutput;  // as the unit held it when the block was made
    std::shared_ptr<AUMIDIMonitor> monitor;
    std::shared_ptr<Riv_Eriruz_ErazudareDSPKernelAdapter> kernelAdapter;
    pa::AUInternalRenderBlock limiter;
    // Read here, not through outputBusses(), whose getter logs.
    std::shared_ptr<pa::AUAudioUnitBus> outputBus;
    std::unique_ptr<RenderMailbox> mailbox;
    std::uint64_t reportedDrops = 0;  // main queue only
};

pa::AUInternalRenderBlock Riv_Eriruz_Erazudare_AudioUnit::internalRenderBlock() {
    auto captures = std::shared_ptr<RenderCaptures>(new RenderCaptures, [](RenderCaptures* done) {
        // Whatever the last cycles posted still reaches the main queue, which
        // also owns the mailbox's registration there; the captures (the unit
        // among them) are let go of on the main queue afterwards.
        platform::dispatch::DispatchQueue::main().async([owned = std::shared_ptr<RenderCaptures>(done)] {
            if (owned->mailbox) {
                owned->mailbox->deliverPending();
            }
        });
    });
    captures->unit = shared_from_this();
    captures->pool = std::make_unique<AUMIDIEventStack>();
    captures->midiOutput = MIDIOutputEventBlock();
    captures->monitor = monitor_;
    captures->kernelAdapter = kernelAdapter_;
    captures->limiter = wrapped()->internalRenderBlock();
    captures->outputBus = (*wrapped()->outputBusses())[0];
    RenderCaptures* const own = captures.get();
    // Drops are said before the next message delivered, or at the end of
    // the main queue's pass when none follows; each once.
    const auto sayDrops = [own] {
        const std::uint64_t dropped = own->mailbox->dropped();
        if (dropped != own->reportedDrops) {
            platform::printLine(kRenderBlock + "WARNING: The main queue fell behind; " +
                                std::to_string(dropped - own->reportedDrops) +
                                " messages of the render thread were dropped.");
            own->reportedDrops = dropped;
        }
    };
    std::vector<pa::AUParameterAddress> addresses;
    for (const auto& parameter : parameterTree()->allParameters()) {
        addresses.push_back(parameter->address());
    }
    captures->mailbox = std::make_unique<RenderMailbox>(
        kMailboxCapacity,
        [own, sayDrops](const RenderMessage& message) {
            sayDrops();
            own->unit->deliver(message, *own->monitor);
        },
        [sayDrops](std::uint64_t) { sayDrops(); }, foldingOf(std::move(addresses)));
    return [captures](pa::AudioUnitRenderActionFlags* actionFlags, const pa::AudioTimeStamp* timestamp,
                      pa::AUAudioFrameCount frameCount, std::int64_t outputBusNumber, pa::AudioBufferList* outputData,
                      const pa::AURenderEvent* realtimeEventListHead,
                      const pa::AURenderPullInputBlock* pullInputBlock) noexcept {
        return captures->unit->render(*captures, actionFlags, timestamp, frameCount, outputBusNumber, outputData,
                                      realtimeEventListHead, pullInputBlock);
    };
}

pa::AUAudioUnitStatus Riv_Eriruz_Erazudare_AudioUnit::render(RenderCaptures& captures,
                                                            pa::AudioUnitRenderActionFlags* actionFlags,
                                                            const pa::AudioTimeStamp* timestamp,
                                                            pa::AUAudioFrameCount frameCount,
                                                            std::int64_t outputBusNumber, pa::AudioBufferList* outputData,
                                                            const pa::AURenderEvent* realtimeEventListHead,
                                                            const pa::AURenderPullInputBlock* pullInputBlock) noexcept {
    RenderMailbox& mailbox = *captures.mailbox;
    if (!captures.outputBus->isEnabled()) {
        return pa::kAudioUnitErr_NoConnection;
    }
    if (outputBusNumber != 0) {
        mailbox.post(RenderMessage::busNumberWarning(outputBusNumber));
        return pa::noErr;
    }
    // A list the stereo bus cannot fill (another number of buffers, or
    // buffers of the host's own without memory or room for the cycle) is
    // refused before anything of the cycle happens: no MIDI goes out, no
    // sound is written, and a host that plays what it gets hears nothing it
    // could take for the effect.
    if (!captures.kernelAdapter->servesOutput(outputData, frameCount)) {
        return pa::kAudio_ParamError;
    }

    traceEvent(realtimeEventListHead, 0, 0, mailbox);
    processIncomingEvents(realtimeEventListHead, mailbox);

    // MIDI thru and monitoring.
    for (const pa::AURenderEvent* event = realtimeEventListHead; event != nullptr; event = event->head.next) {
        if (event->head.eventType != pa::AURenderEventMIDI) {
            continue;
        }
        // A channel message has at most three bytes, all inside the record;
        // a longer count would read host memory that no MIDI event owns.
        pa::AUMIDIEvent record = pa::midiView(*event);
        record.length = std::min<std::uint16_t>(record.length, 3);
        const std::shared_ptr<AUMIDIEventEx>& pooled = captures.pool->next();
        pooled->InitializeWith(record);
        if (captures.midiOutput) {
            const pa::AUEventSampleTime when = midiOutputTime(record.eventSampleTime, timestamp);
            if (captures.midiOutput(when, record.cable, pooled->length(), pooled->data()) != pa::noErr) {
                mailbox.post(RenderMessage::midiOutFailed());
            }
        }
        mailbox.post(RenderMessage::monitorOf(pooled->event()));
    }

    // The editor's side of host automation; the kernel applies the same
    // events at their sample times below.
    for (const pa::AURenderEvent* event = realtimeEventListHead; event != nullptr; event = event->head.next) {
        const pa::AURenderEventType type = event->head.eventType;
        if (type == pa::AURenderEventParameter || type == pa::AURenderEventParameterRamp) {
            mailbox.post(RenderMessage::parameterOf(event->parameter.parameterAddress, event->parameter.value));
        }
    }

    // The kernel adapter gets the captured MIDI output for this cycle only:
    // the stored one belongs to the host's thread.
    const pa::AUAudioUnitStatus status = captures.kernelAdapter->render(
        actionFlags, timestamp, frameCount, outputBusNumber, outputData, realtimeEventListHead, pullInputBlock,
        captures.midiOutput ? &captures.midiOutput : nullptr);
    if (status != pa::noErr) {
        // Without the kernel's output there is nothing to limit, and the
        // host must hear of the failure.
        mailbox.post(RenderMessage::kernelError(status));
        return status;
    }

    // The limiter works on the buffers the kernel has just filled. It gets
    // no pull-input block: with one it would pull the host's dry input over
    // the chorus.
    if (captures.kernelAdapter->getParameterEx(static_cast<std::int32_t>(kFinalLimiter)) == 1.0f && captures.limiter) {
        const pa::AUAudioUnitStatus limited =
            captures.limiter(actionFlags, timestamp, frameCount, outputBusNumber, outputData, nullptr, nullptr);
        if (limited != pa::noErr) {
            mailbox.post(RenderMessage::limiterError(limited));
        }
    }
    return pa::noErr;
}

void Riv_Eriruz_Erazudare_AudioUnit::deliver(const RenderMessage& message, AUMIDIMonitor& monitor) {
    // The lines print here and now, in their place among the hand-offs, as
    // lines queued by the log functions would.
    switch (message.kind) {
        case RenderMessage::Kind::busNumberWarning:
            platform::printLine(kRenderBlock + "WARNING: We have a got a bus number != 0 : " +
                                std::to_string(message.outputBusNumber));
            break;
        case RenderMessage::Kind::trace: {
            const pa::AUMIDIEvent& event = message.trace.event;
            platform::printLine("traceEvent() : " + std::to_string(message.trace.outputBusNumber) + "? " +
                                std::to_string(message.trace.instance) + " - time:" +
                                std::to_string(event.eventSampleTime) + " cable:" + std::to_string(event.cable) +
                                " MIDI = s:" + std::to_string(event.data[0] & 0xF0) +
                                " c:" + std::to_string(event.data[0] & 0x0F) + " d1:" + std::to_string(event.data[1]) +
                                " d2:" + std::to_string(event.data[2]) + " length: " + std::to_string(event.length));
            break;
        }
        case RenderMessage::Kind::controller:
            _processIncomingEvents(message.event.data[0] & 0xF0, message.event.data[0] & 0x0F, message.event.data[1],
                                   message.event.data[2]);
            break;
        case RenderMessage::Kind::midiOutFailed:
            platform::printLine("SENDING MIDI OUT failed!");
            break;
        case RenderMessage::Kind::monitor: {
            const pa::AUMIDIEvent& event = message.event;
            const std::uint32_t length = std::min<std::uint32_t>(event.length, 3);
            monitor.addMonitoring(AUMIDIEventEx(event.eventType, std::vector<std::uint8_t>(event.data, event.data + length),
                                                length, event.eventSampleTime));
            break;
        }
        case RenderMessage::Kind::parameter:
            followParameterEvent(message.parameter.address, message.parameter.value);
            break;
        case RenderMessage::Kind::kernelError:
            platform::printLine(kRenderBlock + "ERROR: We have a problem with the kernel! " +
                                std::to_string(message.status));
            break;
        case RenderMessage::Kind::limiterError:
            platform::printLine(kRenderBlock + "ERROR: We have a problem with the wrapped unit! " +
                                std::to_string(message.status));
            break;
    }
}

void Riv_Eriruz_Erazudare_AudioUnit::followParameterEvent(pa::AUParameterAddress address, pa::AUValue value) {
    const auto parameter = parameterTree()->parameterWithAddress(address);
    if (!parameter) {
        logUnknownParameter(std::to_string(address));
        return;
    }
    // The tree reads the kernel, which held the event's value to the range
    // as this does (and kept nothing for NaN). Once it holds something else,
    // a later event or an edit has replaced this value and told the
    // observers already.
    const auto held = rangeOf(*parameter).hold(value);
    if (held && parameter->value() == *held) {
        parameter->setValueWithoutImplementor(*held);
    }
}

}  // namespace zov
