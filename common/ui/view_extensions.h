#pragma once

#include "platform/ui/view.h"

namespace zov {

// Pins the view to its superview: four equality constraints, top,
// leading, bottom and trailing, activated together, so the view fills the
// superview from the next layout pass on and follows its size. A view
// without a superview is left exactly as it is. Main thread.
void pinToSuperviewEdges(platform::ui::UIView& view);

}  // namespace zov
