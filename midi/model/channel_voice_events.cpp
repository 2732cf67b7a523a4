/*
 * Builds note and pitch-bend nodes from positional arguments and prints the extra fields of tempo
 * and note nodes. Both constructors first delegate to the default one, which sets the kind's
 * status value, and then fill in the fields. Each dump prints the base lines before its own.
 */
#include "midi/model/channel_voice_events.h"

#include "common/log.h"
#include "common/text_extensions.h"
#include "midi/model/node_text.h"

namespace zov {

void TempoEvent::dumpout() const {
    EventNode::dumpout();
    safeprint(dumpLine("\t\t", "value", describe(value_)));
}

MidiNoteEvent::MidiNoteEvent(double position, float duration, std::uint8_t channel, std::uint8_t note,
                             std::uint8_t velocity, std::uint8_t release)
    : MidiNoteEvent() {
    setPosition(position);
    duration_ = duration;
    setChannel(channel);
    number_ = note;
    velocity_ = velocity;
    releaseVelocity_ = release;
}

void MidiNoteEvent::dumpout() const {
    EventNode::dumpout();
    safeprint(dumpLine("\t\t", "duration", describe(duration_)));
    safeprint(dumpLine("\t\t", "number", decimal(number_)));
    safeprint(dumpLine("\t\t", "velocity", decimal(velocity_)));
    safeprint(dumpLine("\t\t", "releaseVelocity", decimal(releaseVelocity_)));
}

MidiPitchBendEvent::MidiPitchBendEvent(double position, std::uint8_t channel, std::shared_ptr<PitchBend> bend)
    : MidiPitchBendEvent() {
    setPosition(position);
    setChannel(channel);
    // Replaces the PitchBend that the delegated constructor allocated, so a null argument leaves
    // the node without one.
    bend_ = std::move(bend);
}

}  // namespace zov
