/*
 * Turns a posted value into the text to print. lines() picks the wording by kind and reads just
 * the fields that kind uses; the two timing kinds share timingLines(), where the flag changes the
 * warning, the bound's label and the plus sign.
 */
#include "midi/playback/sequencer_line.h"

#include "common/text_extensions.h"

namespace zov {

namespace {

std::vector<std::string> timingLines(const SequencerLine::Timing& t, bool tooLate) {
    // Measured from the cycle's end in both cases: computed 1100 against an end of 1000 prints
    // "(+100)", and computed 400 prints "(-600)", the minus coming from the number itself.
    const std::int64_t difference = t.computed - t.cycleEnd;
    // The bpm figure takes 120 as speed 1.0, so a speed of 1.5 shows 180; it does not reflect the
    // file's own tempo.
    return {
        "sequencer position: " + std::to_string(t.position),
        tooLate ? "AUMIDISequencer::WARNING: A MIDI events is out of the timeframe (in the future) and will be "
                  "scheduled earlier."
                : "AUMIDISequencer::WARNING: A MIDI events is out of the timeframe (in the past) and will be "
                  "scheduled now.",
        "expected frame time: " + std::to_string(t.cycleTime),
        (tooLate ? "allowed frame max: " : "allowed frame min: ") + std::to_string(t.bound),
        "current: " + std::to_string(t.computed) + (tooLate ? " (+" : " (") + std::to_string(difference) + ")",
        "tempo factor: " + describe(t.speed) + " (" + describe(120.0 * t.speed) + ") bpm",
    };
}

}  // namespace

std::vector<std::string> SequencerLine::lines() const {
    switch (kind) {
        case Kind::start:
            return {"AUMIDISequencer::start() at " + std::to_string(a)};
        case Kind::stop:
            return {"AUMIDISequencer::stop()"};
        case Kind::pause:
            return {"AUMIDISequencer::pause()"};
        case Kind::resume:
            return {"AUMIDISequencer::continue()"};
        case Kind::seek:
            return {"AUMIDISequencer::seek(" + describe(number) + ")"};
        case Kind::noData:
            return {"AUMIDISequencer::ERROR: There is no MIDI data available for playing."};
        case Kind::invalidChannel:
            return {"AUMIDISequencer::ERROR: The channel is invalid."};
        case Kind::invalidMessage:
            return {"AUMIDISequencer::ERROR: A message of " + std::to_string(a) +
                    " bytes cannot be sent: it must have 1 to 3 bytes."};
        case Kind::queueFull:
            return {"AUMIDISequencer::ERROR: The queue of messages to send is full; the message is dropped."};
        case Kind::eventTooLate:
            return timingLines(timing, true);
        case Kind::eventTooEarly:
            return timingLines(timing, false);
        case Kind::noFileToLoad:
            return {"AUMIDISequencer::ERROR: There is no MIDI file to load."};
        case Kind::linesDropped:
            return {"AUMIDISequencer::ERROR: " + std::to_string(a) +
                    " log messages of the render cycle were not printed: the message buffer was full."};
    }
    // Reached only by a value outside the enumerators, since each case above returns; it prints
    // nothing.
    return {};
}

}  // namespace zov
