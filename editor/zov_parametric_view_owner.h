#pragma once

#include "platform/audiounit/au_parameter.h"
#include "platform/audiounit/au_parameter_tree.h"

#include <memory>
#include <vector>

namespace zov {

// What the parametric panel needs of the view controller that shows it:
// the audio unit's parameters and parameter tree, from which it draws its
// rows and reads the MIDI controller assignments, and the flag through which
// it keeps the controller's pan gesture from moving the view under a finger.
// The editor's AudioUnitViewController is one. Main thread only.
class ZovParametricViewOwner {
public:
    virtual ~ZovParametricViewOwner() = default;

    // Every parameter of the unit's tree, sorted in place by ascending
    // address and returned; empty before the editor is connected.
    virtual const std::vector<std::shared_ptr<platform::audiounit::AUParameter>>& getParameters() = 0;
    // The unit's tree as read when the editor was connected; null before.
    virtual std::shared_ptr<platform::audiounit::AUParameterTree> getParameterTree() = 0;

    // While true, the controller's pan gesture leaves the plug-in view
    // where it is; the panel sets it while a touch edits the panel.
    bool touchesLocked = false;
};

}  // namespace zov
