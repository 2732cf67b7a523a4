// The MIDI side of the audio unit: its MIDI output towards the host, the
// monitor of incoming MIDI, the trace of incoming MIDI and the controller
// handling by which a control change sets the parameters assigned to it.
#include "common/log.h"
#include "common/text_extensions.h"
#include "midi/events/midi_constants.h"
#include "unit/parameter_addresses.h"
#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include <cmath>
#include <optional>
#include <string>

namespace zov {

namespace pa = platform::audiounit;

namespace {

// The controller number an assignment holds: its whole part, toward zero.
// A value whose whole part is not a number from 0 to 255 assigns none.
std::optional<std::uint8_t> assignedController(pa::AUValue assignment) {
    if (!(assignment > -1.0f && assignment < 256.0f)) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(assignment);
}

}  // namespace

// --- MIDI output ------------------------------------------------------------------

std::int64_t Riv_Eriruz_Erazudare_AudioUnit::virtualMIDICableCount() {
    debugprint(kName + "::virtualMIDICableCount: 1");
    return 1;
}

std::vector<std::string> Riv_Eriruz_Erazudare_AudioUnit::MIDIOutputNames() {
    const std::vector<std::string> names{"Zov Chorus MIDI Out"};
    debugprint(kName + "::midiOutputNames: " + describeList(names));
    return names;
}

pa::AUMIDIOutputEventBlock Riv_Eriruz_Erazudare_AudioUnit::MIDIOutputEventBlock() {
    debugprint(kName + "::midiOutputEventBlock (get) ");
    return kernelAdapter_->outputEventBlock();
}

void Riv_Eriruz_Erazudare_AudioUnit::setMIDIOutputEventBlock(pa::AUMIDIOutputEventBlock block) {
    debugprint(kName + "::midiOutputEventBlock (set) ");
    kernelAdapter_->setAUMIDIOutputEventBlock(std::move(block));
}

// --- monitor ------------------------------------------------------------------------

void Riv_Eriruz_Erazudare_AudioUnit::clearMonitoring() { monitor_->reset(); }

std::shared_ptr<AUMIDIEventEx> Riv_Eriruz_Erazudare_AudioUnit::getMonitorEvents() { return monitor_->popMonitoring(); }

// --- MIDI input -----------------------------------------------------------------------

void Riv_Eriruz_Erazudare_AudioUnit::processIncomingEvents(const pa::AURenderEvent* event,
                                                           RenderMailbox& mailbox) noexcept {
    for (; event != nullptr; event = event->head.next) {
        if (event->head.eventType == pa::AURenderEventMIDI) {
            mailbox.post(RenderMessage::controllerOf(pa::midiView(*event)));
        }
    }
}

void Riv_Eriruz_Erazudare_AudioUnit::_processIncomingEvents(std::uint8_t status, std::uint8_t, std::uint8_t data1,
                                                            std::uint8_t data2) {
    // Pitch bend and program change are known and left alone, like every
    // other status; the channel does not matter.
    if (status == STATUS_CONTROLLER) {
        setController(data1, data2);
    }
}

void Riv_Eriruz_Erazudare_AudioUnit::setController(std::uint8_t controller, std::uint8_t value) {
    if (controller > 127) {
        return;
    }
    // A switch (LFO on/off, Active) reads a value above 0.5 as on: 64 and up.
    const pa::AUValue normalised = static_cast<pa::AUValue>(std::min<std::uint8_t>(value, 127)) / 127.0f;
    for (pa::AUParameterAddress address = kFirstChorusParameter; address <= kGainOut; ++address) {
        const auto assignment =
            assignedController(getParameter(static_cast<std::int32_t>(kControllerAddressOffset + address)));
        if (assignment == controller) {
            setParameter(static_cast<std::int32_t>(address), normalised);
        }
    }
}

void Riv_Eriruz_Erazudare_AudioUnit::traceEvent(const pa::AURenderEvent* event, std::int64_t outputBusNumber,
                                                std::int64_t instance, RenderMailbox& mailbox) noexcept {
    for (; event != nullptr; event = event->head.next) {
        const pa::AURenderEventType type = event->head.eventType;
        if (type == pa::AURenderEventMIDI || type == pa::AURenderEventMIDISysEx) {
            mailbox.post(RenderMessage::traceOf(pa::midiView(*event), outputBusNumber, instance));
        }
    }
}

}  // namespace zov
