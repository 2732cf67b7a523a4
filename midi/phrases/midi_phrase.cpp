/*
 * Turns a MIDI file into a flat list of phrase events sorted by position. loadPhrase() drops the
 * old events, loads the file into a fresh sequence and has that sequence walk its events with the
 * phrase as delegate. The callbacks fill events_ during the walk and share the running id and the
 * set of note starts, which is why all three are reset together beforehand. Length and sorting
 * come after the walk.
 */
#include "midi/phrases/midi_phrase.h"

#include "common/text_extensions.h"
#include "midi/model/channel_voice_events.h"
#include "midi/model/meta_events.h"
#include "platform/foundation/file_manager.h"
#include "platform/line_sink.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace zov {

void MIDIPhrase::loadPhrase(const platform::foundation::URL& url) {
    if (!platform::foundation::FileManager::defaultManager().fileExists(url.path())) {
        platform::printLine("MIDIPhrase: Error: The pattern file does not exist.");
        return;
    }
    currentURL_ = url;
    events_.clear();
    // Left over from an earlier load, these starts would make every note of the same file look
    // like a duplicate.
    noteStarts_.clear();
    currentID_ = 0;

    sequence_ = MIDISequence::make<MIDISequence16>();
    // The phrase is the delegate for this walk only, and through a
    // non-owning handle: the phrase owns the sequence, so the sequence must
    // not own the phrase, nor call it once the phrase may be gone.
    sequence_->setDelegate(std::shared_ptr<SequenceFoundDelegate>(std::shared_ptr<void>(), this));
    sequence_->loadFromFile(url);
    sequence_->musicSequenceToSequenceNode();
    sequence_->setDelegate(nullptr);

    const double length = sequence_->getLength();
    platform::printLine("MIDIPhrase: Sequence length is: " + describe(length));
    // A length of 5.25 becomes 6 and one of 20.5 becomes 16.
    currentLength_ = static_cast<std::int64_t>(std::min(std::ceil(length), static_cast<double>(MAXBEATLENGTH)));

    // Stable, so that a note of length 0 keeps its note on before its note off.
    std::stable_sort(events_.begin(), events_.end(),
                     [](const auto& a, const auto& b) { return a->position < b->position; });
}

void MIDIPhrase::savePhrase(const platform::foundation::URL& url) {
    if (sequence_) {
        sequence_->saveToFile(url);
    }
}

void MIDIPhrase::foundNoteEvent(const std::shared_ptr<MidiNoteEvent>& event) {
    const double position = event->position();
    // The limit itself is still inside: a note at exactly 16 is taken, and its note off falls on
    // 16 too.
    if (position > static_cast<double>(MAXBEATLENGTH)) {
        return;
    }
    const std::uint8_t number = event->number();
    // emplace() tests and records in one step. Positions are compared exactly, and other keys at
    // the same position are no duplicates. A refused note returns before the id is counted up, so
    // it leaves no gap.
    if (!noteStarts_.emplace(position, number).second) {
        platform::printLine("Warning: Duplicated note event (" + std::to_string(number) + ") at position " +
                            describe(position) + ".");
        return;
    }
    const auto duration = static_cast<double>(event->duration());
    auto on = std::make_shared<PhraseEvent>(PhraseEvent{.id = currentID_,
                                                        .type = PhraseEvent::noteOn,
                                                        .channel = eventChannel(),
                                                        .number = number,
                                                        .position = position,
                                                        .duration = duration,
                                                        .value = event->velocity(),
                                                        .value2 = event->releaseVelocity()});
    // The note off ends the note within the phrase, but keeps the note's
    // whole length.
    auto off = std::make_shared<PhraseEvent>(*on);
    off->type = PhraseEvent::noteOff;
    // A note at 15 with a length of 3 gets its note off at 16, while both events keep the duration
    // 3.
    off->position = std::min(position + duration, static_cast<double>(MAXBEATLENGTH));
    events_.push_back(std::move(on));
    events_.push_back(std::move(off));
    // Counted up only after both events are made, because note on and note off share one id.
    ++currentID_;
}

void MIDIPhrase::foundControllerEvent(const std::shared_ptr<MidiControllerEvent>& event) {
    if (event->position() > static_cast<double>(MAXBEATLENGTH)) {
        return;
    }
    // A control change is a single event and uses up an id of its own.
    events_.push_back(std::make_shared<PhraseEvent>(PhraseEvent{.id = currentID_++,
                                                                .type = PhraseEvent::controlChange,
                                                                .channel = event->channel(),
                                                                .number = event->number(),
                                                                .position = event->position(),
                                                                .value = event->value()}));
}

void MIDIPhrase::foundMetaMarkerEvent(const std::shared_ptr<MetaMarkerEvent>& event) {
    platform::printLine("marker: " + describe(event->position()));
}

std::uint8_t MIDIPhrase::eventChannel() const {
    // The range is tested before the cast, which would otherwise wrap: 256 would turn into channel
    // 0.
    return channel_ >= 0 && channel_ <= 255 ? static_cast<std::uint8_t>(channel_) : 255;
}

}  // namespace zov
