/*
 * Checks that the component readers return what a colour was made with, and that they serve to
 * work out a complementary colour.
 */
#include "common/ui/color_extensions.h"

#include <gtest/gtest.h>

namespace {

using platform::ui::UIColor;

TEST(ColorExtensionsTest, ComponentsComeBackAsMade) {
    // The panel's palette and edge values of the 0…1 scale.
    const UIColor colors[] = {
        UIColor(0.846, 0.385, 0.134, 1.0), UIColor(0.108, 0.592, 0.778, 1.0), UIColor(0.652, 0.8, 0.32, 0.204),
        UIColor(0, 0, 0, 0),               UIColor(1, 1, 1, 1),                UIColor::white(0.772, 1.0),
    };
    for (const UIColor& c : colors) {
        // Compared exactly, because a detour through 8-bit components would change a value such as
        // 0.846.
        EXPECT_EQ(zov::redValue(c), c.red());
        EXPECT_EQ(zov::greenValue(c), c.green());
        EXPECT_EQ(zov::blueValue(c), c.blue());
        EXPECT_EQ(zov::alphaValue(c), c.alpha());
    }
}

TEST(ColorExtensionsTest, ComplementaryColourFromOneMinusEachComponent) {
    const UIColor orange(0.846, 0.385, 0.134, 1.0);
    const UIColor complement(1 - zov::redValue(orange), 1 - zov::greenValue(orange), 1 - zov::blueValue(orange), 1);
    // The subtraction may leave an error in the last binary digits, hence a tolerance here and not
    // equality.
    EXPECT_NEAR(complement.red(), 0.154, 1e-12);
    EXPECT_NEAR(complement.green(), 0.615, 1e-12);
    EXPECT_NEAR(complement.blue(), 0.866, 1e-12);
}

}  // namespace
