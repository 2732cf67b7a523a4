#pragma once

#include "midi/model/event_node.h"
#include "midi/sequence/sequence_found_delegate.h"

#include <functional>
#include <memory>

namespace zov {

// One event of a walked music track made into its node: positioned at the
// event's time and filled from its record, but not yet filed anywhere. Each
// walk files it where its own rules say and then reports it.
struct DecodedEvent {
    // What the node is, as far as filing it goes.
    enum class Kind {
        none,          // no node
        note,          // MidiNoteEvent
        tempo,         // TempoEvent
        user,          // UserEvent
        sysEx,         // SystemExclusiveEvent
        meta,          // a meta node of a known type
        unknownMeta,   // MetaUnknownEvent
        channelVoice,  // pressure, controller, program change or pitch bend
        system,        // a system common or real-time node
        parameter,     // AParameterEvent
        preset,        // AAUPresetEvent
        unknown,       // UnknownEvent
    };
    // Why there is no node: the event makes none, or its record was not
    // there whole.
    enum class Missing { nothing, record, sysExRecord };

    Kind kind = Kind::none;
    Missing missing = Missing::nothing;
    std::shared_ptr<EventNode> node;
    // Raises the delegate's callback of the node's kind with the node.
    std::function<void(SequenceFoundDelegate&)> report;
};

}  // namespace zov
