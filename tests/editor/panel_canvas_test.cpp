/*
 * Draws the panel into a recorder and checks the result: shapes, clips and texts by position,
 * colour and line width, plus the hotspot areas the drawing leaves in the panel state. A test sets
 * fields on the panel base, calls recordPanel, then reads the returned records and that same base.
 * The order matters, because content height, scale and areas are updated by drawing, and some of
 * them survive into the next one. Expected positions start from a 512 by 512 canvas whose list
 * window spans 40 to 440 across and 71 to 471 down.
 */
#include "editor/zov_parametric_view_base.h"

#include "tests/editor/panel_fixture.h"
#include "tests/support/printed_lines.h"

#include <gtest/gtest.h>

namespace {

using namespace zov;
using namespace zov::test;
using platform::ui::CGLineCap;
using platform::ui::CGRect;
using platform::ui::CGSize;
using platform::ui::DrawingRecord;
using platform::ui::NSTextAlignment;
using Kind = DrawingRecord::Kind;

// The thumb gets the share of its full length, 346, that the 400 high window has of the 1710 high
// list.
constexpr double kThumb = 346.0 * 400.0 / 1710.0;  // about 80.94

// The scrollbar's records: those drawn inside its clip at x 440 (clip
// boxes are whole pixels).
std::vector<DrawingRecord> scrollbarRecords(const std::vector<DrawingRecord>& records) {
    std::vector<DrawingRecord> out;
    for (const DrawingRecord& r : records) {
        // The clip record itself is skipped, so indices into the result count drawn shapes alone,
        // in drawing order.
        if (r.kind != Kind::clip && r.clipBox.origin.x == 440.0) {
            out.push_back(r);
        }
    }
    return out;
}

// The scrollbar's own clip, the one clip at x 440.
CGRect scrollbarClip(const std::vector<DrawingRecord>& records) {
    for (const DrawingRecord& r : only(records, Kind::clip)) {
        if (r.bounds().origin.x == 440.0) {
            return r.bounds();
        }
    }
    // Without a match the rectangle is all zero, so the caller's expectRect fails on the numbers.
    return {};
}

class PanelCanvasTest : public testing::Test {
protected:
    // Must stay ahead of panel_, which is built from its tree; base_ in turn refers into panel_.
    ProductTree product_;
    ConnectedBase panel_{product_.tree()};
    ZovParametricViewBase& base_ = panel_.base;
};

TEST_F(PanelCanvasTest, TheCanvasAtTheTopOfTheList) {
    const auto records = recordPanel(base_);
    // Drawing sets this height. The tree holds 35 parameters, but the 16 from address 10003 up add
    // no rows.
    EXPECT_EQ(base_.scrollviewContentHeight, 1710.0) << "19 rows of 90";

    const DrawingRecord& outline = records.front();
    EXPECT_EQ(outline.kind, Kind::stroke);
    expectRect(outline.bounds(), {31.5, 58, 448, 426.5});
    EXPECT_EQ(outline.color, base_.colorContrast);
    EXPECT_EQ(outline.lineWidth, 2.0);
    EXPECT_EQ(outline.lineCap, CGLineCap::round);

    const auto clips = only(records, Kind::clip);
    expectRect(clips[0].bounds(), {40, 71, 400, 400});  // the list window
    expectRect(clips[1].bounds(), {40, 71, 400, 1710});  // the list in it
    expectRect(scrollbarClip(records), {440, 71, 32, 400});

    const auto bar = scrollbarRecords(records);
    ASSERT_EQ(bar.size(), 6u) << "two arrows and the thumb, each filled and stroked";
    // Two records per shape put the down arrow at 0, the thumb at 2 and the up arrow at 4. The
    // thumb ends near 179.94 and this arrow starts near 188.44, so its place depends on the
    // thumb's length.
    expectRect(bar[0].bounds(), {449.07, 71 + kThumb + 36.5, 13.86, 10.5});  // down arrow
    expectRect(bar[2].bounds(), {452, 99, 8, kThumb});                          // thumb
    expectRect(bar[4].bounds(), {449.07, 81, 13.86, 10.5});                     // up arrow
    for (const DrawingRecord& r : bar) {
        EXPECT_EQ(r.color, base_.colorContrast);
    }

    // The pointer leads into records, which must stay alive and unchanged while it is used.
    const DrawingRecord* title = findText(records, "ZOV BRIVANCE : ");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->fontName, "HelveticaNeue-CondensedBold");
    EXPECT_EQ(title->fontSize, 16.0);
    EXPECT_EQ(title->color, base_.colorContrast);
    EXPECT_EQ(title->alignment, NSTextAlignment::left);
    EXPECT_NEAR(title->bounds().maxY(), 45.0, kPathTolerance) << "set on the bottom of its box";
    EXPECT_EQ(title->bounds().origin.x, 31.0);
    const DrawingRecord* caption = findText(records, "ZOV EFFECT");
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->color, base_.colorEmphasize);
    EXPECT_EQ(caption->alignment, NSTextAlignment::right);
    EXPECT_NEAR(caption->bounds().maxY(), 45.0, kPathTolerance);
    EXPECT_EQ(caption->bounds().origin.x, 294.0);
    EXPECT_FALSE(findText(records, "EXPERT EDIT"));

    ASSERT_EQ(base_.dynamicHotspotSliderPaths.size(), 35u);
    expectRect(base_.dynamicHotspotSliderPaths[0].bounds(), {72, 89, 339, 41});
    expectRect(base_.dynamicHotspotMIDIPaths[0].bounds(), {330, 133, 81, 17});
    EXPECT_EQ(base_.dynamicHotspotSliderPaths[1].bounds().origin.y, 179.0);
    EXPECT_EQ(base_.dynamicHotspotMIDIPaths[1].bounds().origin.y, 223.0);
    // Row 34 gives 71 + 3060 + 18 = 3149, far beyond the list's 1710.
    EXPECT_EQ(base_.dynamicHotspotSliderPaths[34].bounds().origin.y, 71 + 34 * 90 + 18.0)
        << "the assignments have areas too, below the last row";
}

TEST_F(PanelCanvasTest, ScrolledToTheBottomTheListAndItsAreasMoveUp) {
    // The offset is a fraction of the hidden height: 1 moves the list by 1710 - 400 = 1310.
    base_.valueOffset = 1.0;
    const auto records = recordPanel(base_);
    const auto clips = only(records, Kind::clip);
    expectRect(clips[1].bounds(), {40, 71 + 400 - 1710, 400, 1710});
    EXPECT_DOUBLE_EQ(clips[1].bounds().maxY(), 471.0) << "the list's bottom meets the window's";

    const auto bar = scrollbarRecords(records);
    ASSERT_EQ(bar.size(), 6u);
    // The whole scrollbar shifts with its clip, by 340 - 80.94 = 259.06, which takes the thumb's
    // end from 179.94 to 439.
    expectRect(scrollbarClip(records), {440, 71 + 340 - kThumb, 32, 400});
    EXPECT_NEAR(bar[2].bounds().maxY(), 439.0, kPathTolerance) << "thumb end";
    EXPECT_NEAR(bar[0].bounds().maxY(), 458.0, kPathTolerance) << "down arrow tip";

    EXPECT_EQ(base_.dynamicHotspotSliderPaths[0].bounds().origin.y, 89.0 - 1310);
    // The last row's area starts at 71 + 18 * 90 + 18 = 1709 unscrolled, and 1709 - 1310 = 399.
    EXPECT_EQ(base_.dynamicHotspotSliderPaths[18].bounds().origin.y, 399.0);
}

TEST_F(PanelCanvasTest, TheCanvasIsFittedIntoTheViewAndTheScaleKept) {
    const auto records = recordPanel(base_, {1024, 768});
    EXPECT_EQ(base_.scaling, (CGSize{1.5, 1.5}));
    // The smaller ratio wins: 768 / 512 = 1.5 against 1024 / 512 = 2. The canvas is then 768 wide,
    // leaving (1024 - 768) / 2 = 128 on the left.
    expectRect(records.front().bounds(), {128 + 31.5 * 1.5, 58 * 1.5, 448 * 1.5, 426.5 * 1.5});
    EXPECT_EQ(records.front().lineWidth, 3.0);

    // A frame equal to the canvas draws unscaled and keeps the last scale.
    const auto unscaled = recordPanel(base_);
    expectRect(unscaled.front().bounds(), {31.5, 58, 448, 426.5});
    EXPECT_EQ(base_.scaling, (CGSize{1.5, 1.5}));
}

TEST_F(PanelCanvasTest, TheScrollbarShowsTheDragInTheEmphasisColour) {
    base_.isScrollbarActive = true;
    for (const DrawingRecord& r : scrollbarRecords(recordPanel(base_))) {
        EXPECT_EQ(r.color, base_.colorEmphasize);
    }
}

TEST(PanelCanvasShortListTest, AListThatFitsGetsAFullThumbThatNeverShowsActive) {
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty);
        std::vector<ParameterSpec> specs;
        if (!empty) {
            specs = {{.address = 3, .name = "A"}, {.address = 4, .name = "B"}, {.address = 5, .name = "C"},
                     {.address = 6, .name = "D"}};
        }
        ConnectedBase panel(makeTree(specs));
        panel.base.isScrollbarActive = true;
        const auto records = recordPanel(panel.base);
        EXPECT_EQ(panel.base.scrollviewContentHeight, empty ? 400.0 : 360.0);
        const auto bar = scrollbarRecords(records);
        ASSERT_EQ(bar.size(), 6u);
        // Four rows would give 346 * 400 / 360, about 384, without the limit; the empty list's 400
        // gives exactly 346.
        EXPECT_EQ(bar[2].bounds().size.height, 346.0) << "the thumb is held to the full length";
        // The empty list counts as 400 high, not shorter than the window, so it still takes the
        // drag colour; 360 is shorter and does not.
        EXPECT_EQ(bar[2].color, empty ? panel.base.colorEmphasize : panel.base.colorContrast)
            << "a list shorter than its window never shows a drag";
        EXPECT_TRUE(panel.base.hotspotScrollbarPath.isEmpty()) << "nothing to scroll";
    }
}

TEST_F(PanelCanvasTest, TheExpertButtonIsDrawnOnlyWhileShownButItsAreaStays) {
    base_.isExpertButtonVisible = true;
    auto records = recordPanel(base_);
    const DrawingRecord* text = findText(records, "EXPERT EDIT");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->fontSize, 9.0);
    EXPECT_EQ(text->alignment, NSTextAlignment::center);
    EXPECT_NEAR(text->bounds().midY(), 22.75 + 11, kPathTolerance) << "centred in its box";
    const auto strokes = only(records, Kind::stroke);
    // The line width picks out the button's border; the panel outline is 2.0 wide.
    const auto button = std::find_if(strokes.begin(), strokes.end(),
                                     [](const DrawingRecord& r) { return r.lineWidth == 0.5; });
    ASSERT_NE(button, strokes.end());
    expectRect(button->bounds(), {208.25, 22.75, 82, 22});
    EXPECT_EQ(button->color, base_.colorEmphasize);

    base_.isExpertButtonVisible = false;
    // Replacing the records leaves text dangling, so it must not be read from here on.
    records = recordPanel(base_);
    EXPECT_FALSE(findText(records, "EXPERT EDIT"));
    // The area from the earlier drawing remains; a panel that never showed the button has an empty
    // one.
    expectRect(base_.hotspotExpertPath.bounds(), {207, 22, 84, 24});
}

TEST_F(PanelCanvasTest, TheFixedAreasAreRebuiltOnEveryDrawing) {
    recordPanel(base_);
    expectRect(base_.hotspotScrollbarPath.bounds(), {429, 71, 50, 400});
    expectRect(base_.hotspotScrollviewPath.bounds(), {40, 71, 400, 400});
    EXPECT_TRUE(base_.hotspotExpertPath.isEmpty());
    EXPECT_TRUE(base_.hotspotSeriesPath.isEmpty());
    EXPECT_TRUE(base_.hotspotNamePath.isEmpty());

    // A list that fits keeps the scrollbar area it had.
    panel_.owner->parameters.resize(4);
    recordPanel(base_);
    EXPECT_EQ(base_.scrollviewContentHeight, 360.0);
    expectRect(base_.hotspotScrollbarPath.bounds(), {429, 71, 50, 400});
}

TEST(PanelCanvasUnconnectedTest, WithoutAControllerThePanelIsDrawnEmptyAndSaysSo) {
    // Capturing starts before the panel exists, so the check also covers its construction.
    PrintedLines printed;
    ZovParametricViewBase base;
    // No whole number of 90 high rows gives 1234, so a recomputed height would show.
    base.scrollviewContentHeight = 1234;
    const auto records = recordPanel(base);
    EXPECT_EQ(printed.take(), std::vector<std::string>{"WrappedViewBase::ERROR: View controller is nil."});
    EXPECT_EQ(base.scrollviewContentHeight, 1234.0) << "the previous height is kept";
    EXPECT_TRUE(findText(records, "ZOV BRIVANCE : "));
    EXPECT_FALSE(findText(records, "MIDI : CC 016"));
    expectRect(base.hotspotScrollviewPath.bounds(), {40, 71, 400, 400});
}

TEST_F(PanelCanvasTest, ArraysShorterThanTheListDrawTheMissingRowsAtRest) {
    // Rows 5 to 18 now have no entry in these arrays, so drawing has to check each index against
    // their sizes.
    base_.values.resize(5);
    base_.isParameterActive.resize(5);
    base_.isMIDIActive.resize(5);
    base_.dynamicHotspotSliderPaths.resize(5);
    base_.dynamicHotspotMIDIPaths.resize(5);
    const auto records = recordPanel(base_);
    EXPECT_TRUE(findText(records, "18 : Output Gain")) << "every row is still drawn";
    EXPECT_EQ(base_.dynamicHotspotSliderPaths.size(), 5u) << "the areas are replaced, never added";
}

}  // namespace
