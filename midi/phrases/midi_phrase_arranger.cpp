#include "midi/phrases/midi_phrase_arranger.h"

#include "common/text_extensions.h"
#include "midi/names/midi_enumerations.h"
#include "midi/sequence/sample_time.h"
#include "platform/line_sink.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace zov {

namespace {

using platform::audiounit::AUMIDIEvent;

// The message type of a kind of phrase event; none for kinds that are not
// MIDI messages. A note off is a note on with velocity 0.
std::optional<std::uint8_t> statusOf(std::int64_t type) {
    switch (type) {
        case PhraseEvent::noteOn:
        case PhraseEvent::noteOff:
            return MIDIStatus::NoteOn;
        case PhraseEvent::controlChange:
            return MIDIStatus::ControlChange;
        case PhraseEvent::programChange:
            return MIDIStatus::ProgramChange;
        case PhraseEvent::pitchBend:
            return MIDIStatus::PitchBend;
        case PhraseEvent::channelPressure:
            return MIDIStatus::ChannelPressure;
        default:
            return std::nullopt;
    }
}

// The event's sample time, its position cut toward zero at 24000 samples
// per beat; none, with a line, for an event no MIDI message can carry: one
// on a channel above 15 (status + channel would be another message) or
// whose position has no 64-bit sample time.
std::optional<std::int64_t> checkedSampleTime(const PhraseEvent& event) {
    if (event.channel <= 15) {
        if (const auto sampleTime = truncatedSampleTime(event.position * MIDIPhraseArranger::samplesPerBeat)) {
            return sampleTime;
        }
    }
    platform::printLine("MIDIPhraseArranger: Warning: The event on channel " + std::to_string(event.channel) +
                        " at position " + describe(event.position) + " is left out.");
    return std::nullopt;
}

// `notes` and, after each note on, a note off where the note ends (at the
// latest at the end of a phrase, never before it starts).
void appendWithEndings(PhraseEvents& merged, const PhraseEvents& notes) {
    for (const auto& note : notes) {
        merged.push_back(note);
        if (note->type != PhraseEvent::noteOn) {
            continue;
        }
        auto ending = std::make_shared<PhraseEvent>(*note);
        ending->type = PhraseEvent::noteOff;
        ending->position = std::max(
            note->position,
            std::min(note->position + note->duration, static_cast<double>(MIDIPhrase::MAXBEATLENGTH)));
        merged.push_back(std::move(ending));
    }
}

}  // namespace

MIDIPhraseArranger::MIDIPhraseArranger() {
    chordTrack_->setChannel(0);
    chordTrack_->setIsMasterTrack(true);
    bassTrack_->setChannel(10);
    leadTrack_->setChannel(11);
    sequenceTrack_->setChannel(12);
    padTrack_->setChannel(13);
    drumTrack_->setChannel(9);
    drumTrack_->setQuantizeEvents(false);  // drums keep their timing
}

void MIDIPhraseArranger::loadTrack(std::int64_t /*track*/, const platform::foundation::URL& /*url*/) {}

void MIDIPhraseArranger::mixChannels() {
    events_.clear();
    appendWithEndings(events_, chordTrack_->events1());
    for (const auto* phrase : {&padTrack_, &sequenceTrack_, &leadTrack_, &bassTrack_}) {
        chordTrack_->transposeTrack(**phrase);
        appendWithEndings(events_, (*phrase)->events1());
    }
    const PhraseEvents& drums = drumTrack_->events();
    events_.insert(events_.end(), drums.begin(), drums.end());
    // By position; a position that is not a number (which no output takes)
    // goes last, so that the order stays strict.
    std::stable_sort(events_.begin(), events_.end(), [](const auto& a, const auto& b) {
        return a->position < b->position || (std::isnan(b->position) && !std::isnan(a->position));
    });
}

void MIDIPhraseArranger::save(const platform::foundation::URL& url) {
    mixChannels();
    sequence_ = MIDISequence::make<MIDISequence16>();
    MIDISequence16& out = *sequence_;
    for (const auto& event : events_) {
        // A note's length comes with its note on: note offs write nothing.
        if (event->type == PhraseEvent::noteOff || !statusOf(event->type) || !checkedSampleTime(*event)) {
            continue;
        }
        const PhraseEvent& e = *event;
        switch (e.type) {
            case PhraseEvent::noteOn:
                out.createNoteEvent(e.position, e.channel, e.number, e.value, e.value2,
                                    static_cast<float>(e.duration));
                break;
            case PhraseEvent::controlChange:
                out.createControllerEvent(e.position, e.channel, e.number, e.value);
                break;
            case PhraseEvent::programChange:
                out.createProgramChangeEvent(e.position, e.channel, e.number);
                break;
            case PhraseEvent::pitchBend:
                out.createPitchWheelEvent(e.position, e.channel, e.number, e.value);
                break;
            case PhraseEvent::channelPressure:
                out.createAfterTouchEvent(e.position, e.channel, e.number);
                break;
            default:
                break;
        }
    }
    out.saveToFile(url);
}

std::vector<AUMIDIEvent> MIDIPhraseArranger::phraseEventsToAUMIDIEvents() {
    mixChannels();
    std::vector<AUMIDIEvent> result;
    for (const auto& event : events_) {
        const std::optional<std::uint8_t> status = statusOf(event->type);
        if (!status) {
            continue;
        }
        const std::optional<std::int64_t> sampleTime = checkedSampleTime(*event);
        if (!sampleTime) {
            continue;
        }
        AUMIDIEvent midi{};
        midi.next = nullptr;
        midi.eventSampleTime = *sampleTime;
        midi.eventType = platform::audiounit::AURenderEventMIDI;
        midi.length = 3;
        midi.cable = 0;
        midi.data[0] = static_cast<std::uint8_t>(*status + event->channel);
        midi.data[1] = event->number;
        midi.data[2] = event->type == PhraseEvent::noteOff ? 0 : event->value;
        result.push_back(midi);
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const AUMIDIEvent& a, const AUMIDIEvent& b) { return a.eventSampleTime < b.eventSampleTime; });
    return result;
}

}  // namespace zov
