#pragma once

#include <cstdint>

namespace zov {

// What a MIDIPatternSequence tells the object set as its pattern delegate
// about its sections, synchronously on the thread that changed them.
class PatternSequenceDelegate {
public:
    virtual ~PatternSequenceDelegate() = default;

    // A section was appended; `count` is the number of sections now.
    virtual void sectionCreated(std::uint16_t count) = 0;
    // The section at `index` was removed; those behind it moved down by one.
    virtual void sectionDeleted(std::uint16_t index) = 0;
};

}  // namespace zov
