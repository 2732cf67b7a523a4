/*
 * Reads each component through a temporary CIColor built from the given colour, so the functions
 * keep no state between calls.
 */
#include "common/ui/color_extensions.h"

namespace zov {

using platform::ui::CIColor;

double redValue(const platform::ui::UIColor& color) { return CIColor(color).red(); }
double greenValue(const platform::ui::UIColor& color) { return CIColor(color).green(); }
double blueValue(const platform::ui::UIColor& color) { return CIColor(color).blue(); }
double alphaValue(const platform::ui::UIColor& color) { return CIColor(color).alpha(); }

}  // namespace zov
