#pragma once

// The sequencer's lock for its control operations, for its own sources.

#include "midi/playback/au_midi_sequencer.h"

#include <mutex>
#include <vector>

namespace zov {

// Takes the state lock for a control operation. When the outermost lock of
// a thread that is not running a cycle is left, the lists and sequences
// taken out of use are handed out and released after the lock is given up,
// as long as no held note still refers to their events.
class AUMIDISequencer::ControlLock {
public:
    explicit ControlLock(const AUMIDISequencer& sequencer)
        : sequencer_(const_cast<AUMIDISequencer&>(sequencer)), lock_(sequencer_.state_) {
        ++sequencer_.controlDepth_;
    }
    ~ControlLock() {
        std::vector<LoadedData> garbage;
        if (--sequencer_.controlDepth_ == 0 && !sequencer_.inCycle_ && sequencer_.runningNotes().empty()) {
            garbage.swap(sequencer_.retired_);
            sequencer_.retired_.reserve(garbage.capacity());
        }
        lock_.unlock();
    }
    ControlLock(const ControlLock&) = delete;
    ControlLock& operator=(const ControlLock&) = delete;

private:
    AUMIDISequencer& sequencer_;
    std::unique_lock<std::recursive_mutex> lock_;
};

}  // namespace zov
