#pragma once

#include "platform/ui/color.h"

namespace zov {

// The components of a colour as the imaging framework reads them, on the
// scale 0 to 1; each call converts the colour anew. Any thread.
double redValue(const platform::ui::UIColor& color);
double greenValue(const platform::ui::UIColor& color);
double blueValue(const platform::ui::UIColor& color);
double alphaValue(const platform::ui::UIColor& color);

}  // namespace zov
