#pragma once

#include "midi/events/au_midi_event_ex.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zov {

// What an AUMIDISequencer tells its owner. Each call comes synchronously on
// the thread that ran the operation: onEndOfData() and onLoopRestart() on the
// render thread, inside process(), and so does onSequenceLoaded() when a
// pending file is swapped in at a loop restart. A delegate called on the
// render thread must not allocate, lock or wait; it may call the sequencer's
// own operations (the sequencer's lock is re-entrant).
class AUMIDISequencerDelegate {
public:
    virtual ~AUMIDISequencerDelegate() = default;

    // The last event was reached without looping; the sequencer has stopped.
    virtual void onEndOfData() = 0;
    // The last event was reached while looping; playback starts again from
    // the beginning. `loopCount` counts the restarts since playback began.
    virtual void onLoopRestart(std::int64_t loopCount) = 0;
    // A new event list is in place.
    virtual void onSequenceLoaded() = 0;
};

// A MIDI file's path and its event list, as a record.
struct SequencerFile {
    std::string filePath;
    std::vector<std::shared_ptr<AUMIDIEventEx>> fileEvents;
};

}  // namespace zov
