/*
 * Drives the parameter panel with one finger and checks what each touch edits, what reaches the
 * delegate and what is printed. show() puts an owner, a delegate, a window and a panel together;
 * down() starts a touch at a canvas point, and moveBy() and up() carry it on through the window.
 * The place of the touch picks the editing mode, which decides what later moves change. Moves need
 * a down() first, since they are measured from start_.
 */
#include "editor/zov_parametric_view.h"

#include "platform/ui/view_snapshot.h"
#include "platform/ui/window.h"
#include "tests/editor/panel_fixture.h"
#include "tests/support/printed_lines.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace zov;
using namespace zov::test;
using platform::ui::CGPoint;
using platform::ui::CGRect;
using platform::ui::UIWindow;
using Lines = std::vector<std::string>;
namespace pa = platform::audiounit;

// A panel on screen, drawn once so that its touch areas exist, driven with
// one finger through its window. Positions are given in canvas units and
// mapped to where the canvas is drawn in the view.
class PanelTouchTest : public testing::TestWithParam<platform::ui::CGSize> {
protected:
    PanelTouchTest() { show(product_.tree()); }

    // Builds a new owner, delegate, window and panel around a tree, so a test may call it again to
    // replace the product's list. With drawn false the panel is left without a picture.
    void show(std::shared_ptr<pa::AUParameterTree> tree, bool drawn = true) {
        const auto size = GetParam();
        owner_ = std::make_shared<TestPanelOwner>(std::move(tree));
        delegate_ = std::make_shared<RecordingDelegate>();
        window_ = std::make_shared<UIWindow>(CGRect{0, 0, size.width, size.height});
        panel_ = std::make_shared<ZovParametricView>(CGRect{0, 0, size.width, size.height});
        window_->addSubview(panel_);
        panel_->setViewController(owner_);
        panel_->delegate = delegate_;
        // The values are handed over one by one, as the unit would report them. The delegate is
        // already set, and a report can itself cause a call: parameter 0 is passed on as an
        // option.
        for (const auto& parameter : owner_->getParameters()) {
            panel_->setParameter(static_cast<std::int64_t>(parameter->address()), parameter->value());
        }
        if (drawn) {
            redraw();
        }
        // Setting up must leave no trace, because the tests compare the printed lines and the
        // calls with exact lists.
        printed_.take();
        delegate_->calls.clear();
    }
    void redraw() { (void)platform::ui::snapshotImage(*panel_); }

    // Where a canvas point shows in the view: the canvas is fitted, centred.
    CGPoint view(double x, double y) const {
        const auto size = GetParam();
        // On the 1024 by 768 panel the scale is 768 / 512 = 1.5 and the side margin (1024 - 768) /
        // 2 = 128, so canvas point (200, 100) shows at (428, 150).
        const double scale = std::min(size.width, size.height) / 512;
        return {(size.width - 512 * scale) / 2 + x * scale, (size.height - 512 * scale) / 2 + y * scale};
    }
    // A finger goes down at a canvas point; moves are measured from there in
    // view points, as a drag is: 80 points give the same change at any scale.
    void down(double x, double y) {
        start_ = view(x, y);
        window_->touchDown(start_);
    }
    // The offsets do not add up: moveBy(0, 80) twice leaves the finger 80 points below the start,
    // not 160.
    void moveBy(double dx, double dy) { window_->touchMove({start_.x + dx, start_.y + dy}); }
    void up() { window_->touchUp(start_); }

    ZovParametricViewBase& base() { return panel_->baseClass(); }

    PrintedLines printed_;
    ProductTree product_;
    std::shared_ptr<TestPanelOwner> owner_;
    std::shared_ptr<RecordingDelegate> delegate_;
    std::shared_ptr<UIWindow> window_;
    std::shared_ptr<ZovParametricView> panel_;
    CGPoint start_;
};

// The rows of the product's list at the top of the list: row i's slider
// area spans canvas y 89 + 90 i to 130 + 90 i, its MIDI area 133 + 90 i to
// 150 + 90 i (x 330 to 411).
double sliderY(int row) { return 100 + 90.0 * row; }
// For row 3 this gives 410, inside its MIDI area of 403 to 420; sliderY(3) gives 370, inside its
// slider area of 359 to 400.
double midiY(int row) { return 140 + 90.0 * row; }

TEST_P(PanelTouchTest, ATouchOutsideEveryAreaUnlocksPanningAndChangesNothing) {
    // Set beforehand, so that the check after the touch shows it being cleared.
    owner_->touchesLocked = true;
    down(5, 5);
    EXPECT_FALSE(owner_->touchesLocked);
    EXPECT_EQ(panel_->currentEditingMode(), "");
    // The panel counts the touch as held although it has no editing mode, until up() ends it.
    EXPECT_TRUE(panel_->isLocked());
    EXPECT_FALSE(panel_->needsDisplay());
    EXPECT_TRUE(printed_.take().empty());
    moveBy(0, 80);
    EXPECT_TRUE(delegate_->calls.empty());
    up();
    EXPECT_FALSE(panel_->isLocked());
}

TEST_P(PanelTouchTest, TheScrollbarIsGrabbedWhereItOverlapsTheListAndScrolls) {
    down(435, 200);
    EXPECT_EQ(panel_->currentEditingMode(), "scroll");
    // The single line shows that the scrollbar is tried before the list: a touch that the list
    // takes prints the 'view' line first, as a value drag does.
    EXPECT_EQ(printed_.take(), Lines{"ZovParametricView: Current editing mode is 'scroll'."});
    EXPECT_TRUE(owner_->touchesLocked);
    EXPECT_TRUE(base().isScrollbarActive);
    EXPECT_TRUE(panel_->needsDisplay());

    moveBy(0, 80);
    moveBy(0, 80);
    EXPECT_NEAR(base().valueOffset, 0.1, 1e-6) << "80 points down, at any scale";
    // Each move sends its own call, even the second, which ends at the same offset as the first.
    EXPECT_EQ(delegate_->calls, (Lines{"option 1000 0.0000", "option 1000 0.0000"}));
    moveBy(0, -80);
    EXPECT_EQ(base().valueOffset, 0.0) << "the list does not scroll above its top";

    up();
    EXPECT_FALSE(base().isScrollbarActive);
    EXPECT_EQ(panel_->currentEditingMode(), "");
    EXPECT_FALSE(owner_->touchesLocked);
}

TEST_P(PanelTouchTest, AValueDragSetsTheRowAndSendsTheValue) {
    down(200, sliderY(3));  // "3 : Delay" at 0.5
    EXPECT_EQ(panel_->currentEditingMode(), "value3");
    EXPECT_EQ(printed_.take(), (Lines{"Current editing mode is 'view'.",
                                      "ZovParametricView: Current editing mode is 'value3'."}));
    EXPECT_TRUE(base().isParameterActive[3]);
    // Moving down lowers the value and moving right raises it, by 0.1 for 80 points: 0.5 becomes
    // 0.4 here, and 0.6 after the next move, which lies straight to the right of the start.
    moveBy(0, 80);
    EXPECT_NEAR(base().values[3], 0.4, 1e-6);
    moveBy(80, 0);
    EXPECT_NEAR(base().values[3], 0.6, 1e-6) << "every move measures from the touch-down";
    ASSERT_EQ(delegate_->calls.size(), 2u);
    EXPECT_EQ(delegate_->calls[0], "parameter 3 0.4000");
    EXPECT_EQ(delegate_->calls[1], "parameter 3 0.6000");

    // The unit's reports leave the dragged rows alone; the contrast still passes.
    panel_->setParameter(3, 0.9f);
    panel_->setParameter(0, 0.3f);
    EXPECT_NEAR(base().values[3], 0.6, 1e-6);
    // The row holds 0.15 while the delegate receives the reported 0.3 itself.
    EXPECT_NEAR(base().values[0], 0.15, 1e-6);
    EXPECT_EQ(delegate_->calls.back(), "option 0 0.3000");

    up();
    EXPECT_FALSE(base().isParameterActive[3]);
    // With the finger up, the row takes the same report that it ignored during the drag.
    panel_->setParameter(3, 0.9f);
    EXPECT_NEAR(base().values[3], 0.9, 1e-6);
}

TEST_P(PanelTouchTest, ASwitchDragSendsTheStateTheSwitchShows) {
    down(200, sliderY(1));  // "1 : Effect Bypass", off
    moveBy(0, -2);          // e = -0.1
    // The row keeps the fraction 0.1, while the call for this move already carries 1.0000.
    EXPECT_NEAR(base().values[1], 0.1, 1e-6);
    moveBy(0, -20);         // e = -1
    EXPECT_NEAR(base().values[1], 1.0, 1e-6);
    EXPECT_EQ(delegate_->calls, (Lines{"parameter 1 1.0000", "parameter 1 1.0000"}))
        << "any value but 0 shows the switch on, so the unit gets its maximum";
    // Back at the touch-down the value is 0 again, the one value that shows and sends the switch
    // as off.
    moveBy(0, 0);
    EXPECT_EQ(delegate_->calls.back(), "parameter 1 0.0000");
}

TEST_P(PanelTouchTest, AMIDIDragChangesTheAssignedController) {
    down(350, midiY(3));  // Delay's assignment, controller 16
    EXPECT_EQ(panel_->currentEditingMode(), "midi3");
    EXPECT_TRUE(base().isParameterActive[3]);
    EXPECT_TRUE(base().isMIDIActive[3]);
    // A move by nothing sends the controller as it was at the touch-down, 16. The two long moves
    // run past the ends and are held at 127 and 0.
    moveBy(0, 0);
    moveBy(0, -1600);
    moveBy(0, 1600);
    EXPECT_EQ(delegate_->calls, (Lines{"parameter 10003 16.0000", "parameter 10003 127.0000",
                                       "parameter 10003 0.0000"}));
    EXPECT_NEAR(base().values[3], 0.5, 1e-6) << "the row's value is not touched";
    up();
    EXPECT_FALSE(base().isMIDIActive[3]);
}


TEST_P(PanelTouchTest, AnEndedOrCancelledTouchClearsEveryFlag) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        down(350, midiY(3));
        EXPECT_TRUE(owner_->touchesLocked);
        if (cancel) {
            window_->touchCancel();
        } else {
            up();
        }
        EXPECT_FALSE(panel_->isLocked());
        EXPECT_EQ(panel_->currentEditingMode(), "");
        EXPECT_FALSE(owner_->touchesLocked);
        // The flags cover 35 parameters: the nineteen rows and the sixteen MIDI assignments, which
        // have no row of their own.
        EXPECT_EQ(base().isParameterActive, std::vector<bool>(35, false));
        EXPECT_EQ(base().isMIDIActive, std::vector<bool>(35, false));
        EXPECT_TRUE(panel_->needsDisplay());
        // The second round must start from a drawn panel, as the first did.
        redraw();
    }
}

TEST_P(PanelTouchTest, TheListOffTheRowsIsHeldButEditsNothing) {
    down(20 + 40, 80);  // inside the list, left of the row areas
    EXPECT_EQ(panel_->currentEditingMode(), "view");
    EXPECT_TRUE(owner_->touchesLocked);
    moveBy(0, 80);
    EXPECT_TRUE(delegate_->calls.empty());
    EXPECT_TRUE(panel_->needsDisplay());
}

TEST_P(PanelTouchTest, RowsScrolledIntoViewAreHitWhereTheyAreDrawn) {
    // At offset 0 a touch at (200, 410) would fall between row 3's slider area, which ends at 400,
    // and row 4's, which starts at 449, so only the scrolled list can give value18.
    base().valueOffset = 1.0;
    redraw();
    down(200, 410);  // 18 : Output Gain, the last row, its slider area now at canvas y 399 to 440
    EXPECT_EQ(panel_->currentEditingMode(), "value18");
}

// What a finger lands on is the panel as it stands, not its last picture:
// a panel shown but never drawn, or scrolled since it was drawn.
TEST_P(PanelTouchTest, RowsAreHitWhereTheyShowBeforeAnyDrawing) {
    show(product_.tree(), false);
    down(200, sliderY(1));
    EXPECT_EQ(panel_->currentEditingMode(), "value1");
    moveBy(0, -20);
    EXPECT_EQ(delegate_->calls, Lines{"parameter 1 1.0000"}) << "the drag is measured at the panel's scale";
    up();
    // Scrolled with no drawing in between, so the hit has to come from the offset as it is now.
    base().valueOffset = 1.0;
    down(200, 410);
    EXPECT_EQ(panel_->currentEditingMode(), "value18");
}

TEST_P(PanelTouchTest, ARowThatIsNotWritableReportsItsValueAndKeepsIt) {
    // Without the writable flag each move reports the parameter's own 0.25 as a read-only call,
    // and the distance dragged has no effect.
    show(makeTree({{.address = 3, .name = "Meter", .value = 0.25f, .flags = pa::kAudioUnitParameterFlag_IsReadable}}));
    down(200, sliderY(0));
    moveBy(0, 80);
    moveBy(0, 160);
    EXPECT_EQ(delegate_->calls, (Lines{"read-only 3 0.2500", "read-only 3 0.2500"}));
    EXPECT_EQ(base().values[0], 0.25);
}

TEST_P(PanelTouchTest, AnIndexedRowSendsWholeSteps) {
    // Value 2 in a range of 0 to 4 puts the row at 0.5, where the drag starts.
    show(makeTree({{.address = 3, .name = "Mode", .value = 2, .unit = pa::kAudioUnitParameterUnit_Indexed, .max = 4}}));
    down(200, sliderY(0));
    moveBy(0, -80);  // 0.5 to 0.6: 2.4
    EXPECT_EQ(delegate_->calls, Lines{"parameter 3 2.0000"});
}

TEST_P(PanelTouchTest, AnUnassignedParameterStartsItsMIDIDragFromZero) {
    show(makeTree({{.address = 3, .name = "Delay"},
                   {.address = 10003, .name = "Delay CC", .value = 255,
                    .unit = pa::kAudioUnitParameterUnit_MIDIController, .max = 255}}));
    down(350, midiY(0));
    EXPECT_EQ(panel_->currentEditingMode(), "midi0");
    // The assignment's 255 stands for no controller, so the drag counts from 0: the long move up
    // is held at 127, and the short one down cannot go below 0.
    moveBy(0, -1600);
    moveBy(0, 40);
    EXPECT_EQ(delegate_->calls, (Lines{"parameter 10003 127.0000", "parameter 10003 0.0000"}));
}

TEST_P(PanelTouchTest, AListOfAnotherLengthStopsTheMoveAfterScrolling) {
    down(435, 200);
    // The list is now one shorter than the panel's controls. The scroll is stored and sent before
    // the move finds this out.
    owner_->parameters.pop_back();
    moveBy(0, 80);
    const auto lines = printed_.take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "ZovParametricView::ERROR: The parameter count does not fit the controls count.");
    EXPECT_NEAR(base().valueOffset, 0.1, 1e-6) << "the scroll position is stored already";
    EXPECT_EQ(delegate_->calls, Lines{"option 1000 0.0000"});
}

TEST_P(PanelTouchTest, AListThatShrinksDuringAValueDragSendsNothing) {
    down(200, sliderY(3));
    int reads = 0;
    owner_->onGetParameters = [&] {
        // The first read during the move still sees the full list, so the length check of the test
        // above passes. The second read finds two parameters, too few for index 3.
        if (++reads == 2) {
            owner_->parameters.resize(2);
        }
    };
    moveBy(0, 80);
    const auto lines = printed_.take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "ZovParametricView::ERROR: The parameter index exceeds the available count.");
    EXPECT_NEAR(base().values[3], 0.4, 1e-6) << "the row's value is stored already";
    EXPECT_TRUE(delegate_->calls.empty());
}

TEST_P(PanelTouchTest, WithoutADelegateTouchesAreIgnored) {
    panel_->delegate.reset();
    down(200, sliderY(3));
    moveBy(0, 80);
    up();
    // One message for each of the three events and no editing-mode line: the touch-down stops
    // before it picks a mode.
    EXPECT_EQ(printed_.take(), (Lines{"Delegate is nil!", "Delegate is nil!", "Delegate is nil!"}));
    EXPECT_FALSE(panel_->isLocked());
    EXPECT_EQ(panel_->currentEditingMode(), "");
    EXPECT_NEAR(base().values[3], 0.5, 1e-6);
}

// The first size has scale 1 and no margins, the second scale 1.5 and side margins of 128, so a
// mix-up of canvas units and view points shows in the wide run.
INSTANTIATE_TEST_SUITE_P(SquareAndWide, PanelTouchTest,
                         testing::Values(platform::ui::CGSize{512, 512}, platform::ui::CGSize{1024, 768}),
                         [](const auto& info) { return info.param.width == 512 ? "Square" : "Wide"; });

}  // namespace
