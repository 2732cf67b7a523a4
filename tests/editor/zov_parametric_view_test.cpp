/*
 * Drives the parametric panel as its owner would: it sets colours, contrast, caption and parameter
 * values, then looks at the drawing state, the redraw flag, the delegate's calls and the printed
 * lines. A value passes from setParameter through checks of the controller, the delegate, the list
 * and the address, is normalised by the parameter's range and lands in the base record's values.
 * The first such call also sizes the arrays. When a check fails, one line is printed and the
 * stored values stay as they were.
 */
#include "editor/zov_parametric_view.h"

#include "platform/ui/view_snapshot.h"
#include "tests/editor/panel_fixture.h"
#include "tests/support/printed_lines.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace zov;
using namespace zov::test;
using platform::ui::CGRect;
using platform::ui::UIColor;
using Lines = std::vector<std::string>;

// The members are built in the order they are declared: the line catcher first, so that it also
// hears the panel's construction, and the product before the owner that takes its tree. The owner
// is held here because the panel's state refers to it only weakly.
class ZovParametricViewTest : public testing::Test {
protected:
    ZovParametricViewTest() {
        panel_->setViewController(owner_);
        panel_->delegate = delegate_;
    }
    ZovParametricViewBase& base() { return panel_->baseClass(); }

    PrintedLines printed_;
    ProductTree product_;
    std::shared_ptr<TestPanelOwner> owner_ = std::make_shared<TestPanelOwner>(product_.tree());
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    std::shared_ptr<ZovParametricView> panel_ = std::make_shared<ZovParametricView>(CGRect{0, 0, 512, 512});
};

TEST_F(ZovParametricViewTest, TheSignalColourIsTheComplementOfTheFirstEmphasisColour) {
    // One minus each channel of the default blue, that is 0.892, 0.408 and 0.222. It replaces the
    // fixed signal colour of a bare base record, and being derived once, it does not follow later
    // colour changes.
    const UIColor complement(1 - 0.108, 1 - 0.592, 1 - 0.778, 1.0);
    EXPECT_NEAR(base().colorSignal.red(), complement.red(), 1e-9);
    EXPECT_NEAR(base().colorSignal.green(), complement.green(), 1e-9);
    EXPECT_NEAR(base().colorSignal.blue(), complement.blue(), 1e-9);
    panel_->setColor(ZovParametricViewBase::orange());
    EXPECT_EQ(base().colorEmphasize, ZovParametricViewBase::orange());
    EXPECT_NEAR(base().colorSignal.red(), complement.red(), 1e-9) << "setColor leaves the signal colour";
    EXPECT_EQ(base().viewController.lock(), owner_) << "the controller reaches the drawing state";
}

TEST_F(ZovParametricViewTest, ContrastCaptionAndColourRedraw) {
    struct Case {
        double contrast;
        double grey;
    };
    // The grey is 1 - contrast with no limits applied, so 1.5 gives -0.5. The snapshot taken in
    // each round draws the panel and clears the redraw flag; without it the flag could be left
    // over from the round before.
    for (const Case c : {Case{0.0, 1.0}, Case{1.0, 0.0}, Case{0.25, 0.75}, Case{1.5, -0.5}}) {
        (void)platform::ui::snapshotImage(*panel_);
        panel_->setContrast(c.contrast);
        EXPECT_EQ(base().colorContrast, UIColor::white(c.grey, 1.0)) << "not limited";
        EXPECT_TRUE(panel_->needsDisplay());
    }
    (void)platform::ui::snapshotImage(*panel_);
    panel_->setCaption("ZOV CHORUS");
    EXPECT_EQ(base().valueLabelName, "ZOV CHORUS");
    EXPECT_TRUE(panel_->needsDisplay());
}

TEST_F(ZovParametricViewTest, TheFirstValueFillsTheArraysAndIsStoredNormalised) {
    (void)platform::ui::snapshotImage(*panel_);
    // No separate set-up call is needed: the arrays are still empty here and are filled before the
    // value is stored.
    panel_->setParameter(3, 0.25f);
    ASSERT_EQ(base().values.size(), 35u);
    EXPECT_EQ(base().values[3], 0.25);
    EXPECT_TRUE(panel_->needsDisplay());
    // Only address 0 is echoed to the delegate, so a value for another row leaves it uncalled.
    EXPECT_TRUE(delegate_->calls.empty());
    EXPECT_TRUE(printed_.take().empty());
}

TEST_F(ZovParametricViewTest, ValuesAreNormalisedByTheParameterRange) {
    // The single parameter has address 3 but is stored at index 0: values are placed by position
    // in the list, not by address. The owner is exchanged before the first value arrives, so the
    // arrays are sized for this list.
    auto tree = makeTree({{.address = 3, .name = "Range", .max = 10}});
    auto owner = std::make_shared<TestPanelOwner>(tree);
    panel_->setViewController(owner);
    struct Case {
        float value;
        double normal;
    };
    // Over a range of 0 to 10, 2.5 becomes 0.25. Values outside the range are held at its ends, so
    // 12 gives 1 and -1 gives 0, and NaN counts as 0.
    for (const Case c : {Case{2.5f, 0.25}, Case{12, 1}, Case{-1, 0}, Case{NAN, 0}}) {
        SCOPED_TRACE(c.value);
        panel_->setParameter(3, c.value);
        EXPECT_EQ(base().values[0], c.normal);
    }
    EXPECT_EQ(ZovParametricView::normalValueToReal(0.5f, 0, 10), 5.0f);
    EXPECT_EQ(ZovParametricView::normalValueToReal(1.5f, 0, 10), 10.0f);
    // A range of no width gives 0 in both directions, where a plain division would be by zero.
    EXPECT_EQ(ZovParametricView::normalValueToReal(0.5f, 3, 3), 0.0f);
    EXPECT_EQ(ZovParametricView::realValueToNormal(3, 3, 3), 0.0f);
}

TEST_F(ZovParametricViewTest, TheDisplayContrastIsEchoedAsOptionZeroBeforeTheRowIsSet) {
    panel_->setParameter(0, 0.4f);
    // The delegate gets the value as it came in, ahead of any normalising.
    EXPECT_EQ(delegate_->calls, Lines{"option 0 0.4000"});
    EXPECT_FLOAT_EQ(static_cast<float>(base().values[0]), 0.4f);
}

TEST_F(ZovParametricViewTest, AssignmentsChangeNothingAndAskForNoRedraw) {
    panel_->setParameter(3, 0.5f);
    (void)platform::ui::snapshotImage(*panel_);
    const auto before = base().values;
    // Address 10003 is the MIDI assignment of parameter 3. It is in the parameter list but has no
    // row value, so neither the array nor the redraw flag may change.
    panel_->setParameter(10003, 40);
    EXPECT_EQ(base().values, before);
    EXPECT_FALSE(panel_->needsDisplay());
}

TEST_F(ZovParametricViewTest, MissingPartsAndUnknownAddressesAreReported) {
    struct Case {
        const char* trace;
        std::function<void()> arrange;
        std::int64_t address;
        Lines lines;
    };
    // The first two cases use address 0, the one that would be echoed, to show that a missing
    // reference also stops the echo. Address -3 must not be taken for 3.
    const Case cases[] = {
        {"no controller", [&] { panel_->setViewController(nullptr); }, 0, {"View controller is nil!"}},
        {"no delegate", [&] { panel_->delegate.reset(); }, 0, {"Delegate is nil!"}},
        {"an empty list", [&] { owner_->parameters.clear(); }, 3, {"Parameters are empty!"}},
        {"an unknown address", [&] { panel_->setParameter(3, 0.5f); }, 99,
         {"ZovParametricView::ERROR: Parameter address not found."}},
        {"a negative address", [&] { panel_->setParameter(3, 0.5f); }, -3,
         {"ZovParametricView::ERROR: Parameter address not found."}},
        {"arrays of another length",
         [&] {
             // The first value sizes the arrays for 35 parameters; then the list shrinks to 34, so
             // positions in one no longer have to match the other.
             panel_->setParameter(3, 0.5f);
             owner_->parameters.pop_back();
         },
         3,
         {"ZovParametricView::ERROR: There is a problem with the arrays count."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        // Everything is made afresh for each case. The arrange functions reach the members through
        // the fixture, so they act on these new objects and not on those present when the table
        // was built.
        panel_ = std::make_shared<ZovParametricView>(CGRect{0, 0, 512, 512});
        owner_ = std::make_shared<TestPanelOwner>(product_.tree());
        delegate_ = std::make_shared<RecordingDelegate>();
        panel_->setViewController(owner_);
        panel_->delegate = delegate_;
        c.arrange();
        // Read after the arrangement, since some cases store a value of their own first.
        const auto values = base().values;
        panel_->setParameter(c.address, 0.75f);
        EXPECT_EQ(printed_.take(), c.lines);
        EXPECT_EQ(base().values, values);
        EXPECT_TRUE(delegate_->calls.empty()) << "not even option 0 without both references";
    }
}

TEST_F(ZovParametricViewTest, TheDrawnPanelShowsItsValuesInItsColours) {
    panel_->setColor(ZovParametricViewBase::orange());
    panel_->setContrast(0.15);
    // Feeds the whole list, assignments included; the panel passes over those by itself.
    for (const auto& parameter : owner_->getParameters()) {
        panel_->setParameter(static_cast<std::int64_t>(parameter->address()), parameter->value());
    }
    const auto image = platform::ui::snapshotImage(*panel_);
    const auto expectPixel = [&](int x, int y, const UIColor& colour) {
        SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
        const auto pixel = image->pixel(x, y);
        // Leaves only this helper when the pixel is missing, so the other pixels are still
        // checked.
        ASSERT_TRUE(pixel);
        EXPECT_NEAR(pixel->red(), colour.red(), 0.02);
        EXPECT_NEAR(pixel->green(), colour.green(), 0.02);
        EXPECT_NEAR(pixel->blue(), colour.blue(), 0.02);
    };
    expectPixel(31, 300, UIColor::white(0.85, 1));              // the outline, in 1 - contrast
    // Rows start at 71 + 90 * n, so row 0 is at 71 and row 3 at 341. The slider begins 30 points
    // down the row and its knob runs from 1 to 28 within it, so 14 lies near the knob's middle.
    expectPixel(40 + 33 + 40 + 7, 71 + 0 + 30 + 14, base().colorEmphasize);  // row 0's knob at 0.15
    expectPixel(40 + 33 + 160 + 7, 71 + 270 + 30 + 14, base().colorEmphasize);  // row 3's knob at 0.5
    expectPixel(456, 140, UIColor::white(0.85, 1));             // the thumb

    panel_->setHidden(true);
    // Records the drawing calls instead of pixels, since an empty record proves more than an image
    // that merely looks blank.
    const auto records = record({512, 512}, [&](auto& context) { panel_->display(context); });
    EXPECT_TRUE(records.empty()) << "a hidden panel draws nothing";
}

}  // namespace
