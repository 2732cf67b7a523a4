#pragma once

#include <cstdint>

namespace zov {

// What the parametric panel reports, on the main thread, to whoever edits
// the audio unit through it (the editor's view controller).
class ZovParametricViewDelegate {
public:
    virtual ~ZovParametricViewDelegate() = default;

    // The user set a parameter: `address` is the parameter's, or 10000 plus
    // it for the MIDI controller assigned to that parameter; `value` is in
    // the parameter's own units.
    virtual void onZovParametricViewParameter(std::int64_t address, float value) = 0;
    // The user dragged the row of a parameter that is not writable; `value`
    // is its current value.
    virtual void onZovParametricViewParameterReadOnly(std::int64_t address, float value) = 0;
    // A panel option: 0 carries the display contrast echoed from the unit's
    // parameter 0; 1000, with value 0, comes with every move of a scrollbar
    // drag.
    virtual void onZovParametricViewOption(std::int64_t address, float value) = 0;
};

}  // namespace zov
