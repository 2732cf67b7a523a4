#pragma once

#include "platform/dispatch/mailbox.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace zov {

// A log line of the MIDI sequencer as a plain value: what happened and its
// numbers. The render cycle posts these to its real-time mailbox without
// allocating; the text is made where the line is printed, on the main queue.
struct SequencerLine {
    enum class Kind : std::uint8_t {
        start,            // a: the start time
        stop,
        pause,
        resume,
        seek,             // number: the fraction asked for
        noData,
        invalidChannel,
        invalidMessage,   // a: the byte count
        queueFull,
        eventTooLate,     // an event computed beyond the cycle, see Timing
        eventTooEarly,    // an event computed before the cycle, see Timing
        noFileToLoad,
        linesDropped,     // a: how many of these the render cycle found no room for
    };

    // The six lines of a timing correction: the sequencer position, the
    // cycle's time, the bound passed, the computed time, the cycle's end
    // and the speed.
    struct Timing {
        std::int64_t position;
        std::int64_t cycleTime;
        std::int64_t bound;
        std::int64_t computed;
        std::int64_t cycleEnd;
        double speed;
    };

    Kind kind = Kind::stop;
    std::int64_t a = 0;
    double number = 0.0;
    Timing timing{};

    // The printed lines, in order (six for a timing correction, else one).
    std::vector<std::string> lines() const;
};

static_assert(std::is_trivially_copyable_v<SequencerLine>);

using SequencerMailbox = platform::dispatch::MainQueueMailbox<SequencerLine>;

}  // namespace zov
