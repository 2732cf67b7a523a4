/*
 * Checks how platform font names map to a family, a weight and a width, and how attributed strings
 * measure with those fonts. The measuring tests compare sizes with each other or with loose bounds
 * instead of exact figures, so they do not depend on the precise metrics of a face.
 */
#include "platform/ui/attributed_string.h"
#include "platform/ui/font.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::ui;

TEST(FontTest, PlatformNamesResolveToInstalledFaces) {
    struct Case {
        const char* name;
        const char* family;
        int weight;
        bool condensed;
    };
    // An unknown family stays first in the list with DejaVu Sans after it as the fallback, and its
    // style suffix still sets the weight: "Unknown-Light" gives 300.
    const Case cases[] = {
        {"HelveticaNeue", "Liberation Sans", 400, false},
        {"HelveticaNeue-CondensedBold", "Liberation Sans Narrow", 700, true},
        {"Helvetica-Bold", "Liberation Sans", 700, false},
        {"SystemFont", "DejaVu Sans", 400, false},
        {"Menlo-Regular", "DejaVu Sans Mono", 400, false},
        {"Unknown-Light", "Unknown,DejaVu Sans", 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UIFont font(c.name, 12);
        EXPECT_EQ(font.familyName(), c.family);
        EXPECT_EQ(font.weight(), c.weight);
        EXPECT_EQ(font.isCondensed(), c.condensed);
    }
}

TEST(FontTest, CondensedStylesSetTextNarrower) {
    const auto width = [](const char* fontName) {
        TextAttributes attributes;
        attributes.font = UIFont(fontName, 16);
        return NSAttributedString("ZOV BRIVANCE : ", attributes).size().width;
    };
    // Both names are bold, so the difference in width comes from the condensed face and not from
    // the weight.
    EXPECT_LT(width("HelveticaNeue-CondensedBold"), 0.9 * width("HelveticaNeue-Bold"));
}

TEST(TextTest, MeasuredHeightGrowsWhenTheTextMustWrap) {
    const NSAttributedString text("The quick brown fox jumps over the lazy dog again and again",
                                  {UIFont("HelveticaNeue", 13), {}, {}});
    // A height of 0 does not limit the result; the width alone decides where lines break.
    const double oneLine = text.boundingRect({10000, 0}, NSStringDrawingOptions::usesLineFragmentOrigin).size.height;
    const double narrow = text.boundingRect({80, 0}, NSStringDrawingOptions::usesLineFragmentOrigin).size.height;
    // For 13 points the line height must fall between 11.7 and 20.8.
    EXPECT_GT(oneLine, 13 * 0.9);
    EXPECT_LT(oneLine, 13 * 1.6);
    EXPECT_GT(narrow, 3 * oneLine);
    // One line ignores the width.
    EXPECT_DOUBLE_EQ(text.boundingRect({80, 0}, NSStringDrawingOptions::singleLine).size.height, oneLine);
}

TEST(TextTest, SizeScalesWithThePointSize) {
    const CGSize small = NSAttributedString("MIDI : CC 016", {UIFont("HelveticaNeue", 11), {}, {}}).size();
    const CGSize large = NSAttributedString("MIDI : CC 016", {UIFont("HelveticaNeue", 22), {}, {}}).size();
    // From 11 to 22 points the ratio should be 2; the tolerance leaves room for rounding in the
    // metrics.
    EXPECT_NEAR(large.width / small.width, 2.0, 0.05);
    EXPECT_NEAR(large.height / small.height, 2.0, 0.05);
}

}  // namespace
