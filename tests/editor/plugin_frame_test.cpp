/*
 * Checks the grey frame behind the plug-in's panel in two ways: through its recorded drawing
 * commands, which give exact shapes, and through snapshots, whose pixels show margins and corners.
 * Changing the contrast or the colour must ask for a redraw, and taking a snapshot clears that
 * request again.
 */
#include "editor/plugin_frame_ex.h"

#include "platform/ui/view_snapshot.h"
#include "tests/editor/panel_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace zov;
using namespace zov::test;
using platform::ui::CGRect;
using platform::ui::UIColor;

// With an expected alpha of 0 the colour is not compared, since an empty pixel has none worth
// checking. The ASSERT ends only this helper, not the calling test.
void expectGrey(const platform::ui::UIImage& image, int x, int y, double grey, double alpha = 1.0) {
    SCOPED_TRACE("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")");
    const auto pixel = image.pixel(x, y);
    ASSERT_TRUE(pixel);
    EXPECT_NEAR(pixel->alpha(), alpha, 0.01);
    if (alpha > 0) {
        EXPECT_NEAR(pixel->red(), grey, 0.01);
        EXPECT_NEAR(pixel->green(), grey, 0.01);
        EXPECT_NEAR(pixel->blue(), grey, 0.01);
    }
}

TEST(PluginFrameTest, AFreshFrameFillsItsInsetRoundedRectangleInGrey015) {
    auto frame = std::make_shared<PluginFrameEx>(CGRect{0, 0, 448, 400});
    EXPECT_EQ(frame->contrast(), 0.15f);
    // The float is widened before the comparison, because 0.15f as a double is not equal to 0.15.
    EXPECT_DOUBLE_EQ(frame->baseClass().contrast, static_cast<double>(0.15f)) << "not its own 0.25";
    EXPECT_EQ(frame->baseClass().mainColor, UIColor::lightGray());

    const auto records = record({448, 400}, [&](auto& context) { frame->display(context); });
    ASSERT_EQ(records.size(), 1u) << "one fill and nothing else";
    EXPECT_EQ(records[0].kind, platform::ui::DrawingRecord::Kind::fill);
    expectRect(records[0].bounds(), {2, 2, 444, 396});
    EXPECT_NEAR(records[0].color.red(), 0.15, 1e-6);

    const auto image = platform::ui::snapshotImage(*frame);
    expectGrey(*image, 224, 200, 0.15);
    // The fill spans x 2 to 446: 3 lies just inside its left edge, while 1 and 446 lie just
    // outside it on either side.
    expectGrey(*image, 3, 200, 0.15);
    expectGrey(*image, 1, 200, 0, 0.0);    // the 2-unit margin stays empty
    expectGrey(*image, 446, 200, 0, 0.0);
    expectGrey(*image, 2, 2, 0, 0.0);      // the corners are rounded off
}

TEST(PluginFrameTest, ContrastSetsTheGreyAndAsksForARedraw) {
    auto frame = std::make_shared<PluginFrameEx>(CGRect{0, 0, 40, 30});
    for (const float contrast : {0.0f, 1.0f, 0.6f}) {
        SCOPED_TRACE(contrast);
        (void)platform::ui::snapshotImage(*frame);
        ASSERT_FALSE(frame->needsDisplay());
        frame->setContrast(contrast);
        EXPECT_TRUE(frame->needsDisplay());
        expectGrey(*platform::ui::snapshotImage(*frame), 20, 15, contrast);
    }
    // The snapshot of the last round has cleared the flag, so it has to be setColor() that raises
    // it here.
    frame->setColor(UIColor::redColor());
    EXPECT_EQ(frame->baseClass().mainColor, UIColor::redColor());
    EXPECT_TRUE(frame->needsDisplay());
}

TEST(PluginFrameTest, TheFillMovesToTheFrameOriginUnscaled) {
    PluginFrameBaseEx base;
    const auto records = record({200, 200}, [&](auto&) { base.draw({10, 20, 100, 50}); });
    ASSERT_EQ(records.size(), 1u);
    // The inset stays 2 units on each side at any origin: 10 + 2 = 12 and 20 + 2 = 22, with 100 -
    // 4 = 96 and 50 - 4 = 46 for the size.
    expectRect(records[0].bounds(), {12, 22, 96, 46});
    EXPECT_EQ(base.viewScale, (platform::ui::CGSize{1, 1}));
}

}  // namespace
