/*
 * Operates the editor's buttons, its brightness slider and the callbacks the parameter panel makes
 * on the controller. Each action is followed to the places it must reach: the control's own look,
 * the frame and panel contrast, and the unit's parameters. Changes that return from the unit
 * arrive only when printed_.take() runs the main queue.
 */
#include "tests/editor/editor_fixture.h"

#include <gtest/gtest.h>

namespace {

class EditorControlsTest : public zov::test::EditorTest {};

TEST_F(EditorControlsTest, TheContrastButtonShowsAndHidesTheBrightnessSlider) {
    connect();
    auto& button = *controller_->contrastButton;
    const auto& slider = *controller_->brightnessSlider;
    ASSERT_TRUE(slider.isHidden());
    button.press();
    EXPECT_FALSE(slider.isHidden());
    EXPECT_EQ(button.alpha(), 1.0);
    EXPECT_TRUE(controller_->touchesLocked);
    button.press();
    EXPECT_TRUE(slider.isHidden());
    EXPECT_EQ(button.alpha(), 0.5);
    EXPECT_FALSE(controller_->touchesLocked);
}

TEST_F(EditorControlsTest, TheBrightnessSliderSetsTheDisplayContrastEverywhere) {
    connect();
    auto& slider = *controller_->brightnessSlider;
    slider.setValue(0.4f);
    // The handler runs on this event, so the test sends it after setting the value, as a drag
    // would.
    slider.sendActions(platform::ui::UIControlEvent::valueChanged);
    EXPECT_FLOAT_EQ(controller_->pluginFrame->contrast(), 0.4f);
    EXPECT_NEAR(panel().colorContrast.red(), 0.6, 1e-6);
    EXPECT_FLOAT_EQ(editedUnit().getParameter(0), 0.4f);
    EXPECT_TRUE(controller_->touchesLocked);

    // The unit's echo comes back through the panel as option 0 and sets the
    // same contrast again.
    controller_->pluginFrame->setContrast(0.0f);
    printed_.take();
    EXPECT_FLOAT_EQ(controller_->pluginFrame->contrast(), 0.4f);
    // The f matters: 0.4f widened to double is about 0.400000006, which EXPECT_DOUBLE_EQ would not
    // accept as equal to 0.4.
    EXPECT_DOUBLE_EQ(rowValue(0), 0.4f);
}

TEST_F(EditorControlsTest, TheFreezeButtonTogglesSizing) {
    connect();
    auto& button = *controller_->freezeButton;
    button.press();
    EXPECT_FALSE(controller_->isSizeable);
    EXPECT_EQ(button.alpha(), 1.0);
    button.press();
    EXPECT_TRUE(controller_->isSizeable);
    EXPECT_EQ(button.alpha(), 0.5);
}

TEST_F(EditorControlsTest, ThePanelsCallbacks) {
    // Without a unit nothing happens and nothing is said.
    controller_->onZovParametricViewParameter(3, 0.9f);
    EXPECT_TRUE(printed_.take().empty());

    connect();
    controller_->onZovParametricViewParameter(3, 0.9f);
    EXPECT_FLOAT_EQ(editedUnit().getParameter(3), 0.9f);
    controller_->onZovParametricViewParameter(10003, 42.0f);
    EXPECT_FLOAT_EQ(editedUnit().getParameter(10003), 42.0f) << "MIDI controller assignments go the same way";
    // The read-only callback must leave the unit's value as it was.
    controller_->onZovParametricViewParameterReadOnly(4, 0.1f);
    EXPECT_NE(editedUnit().getParameter(4), 0.1f);

    // Option 1000 (a scroll) changes nothing; option 0 sets both contrasts.
    const float contrast = controller_->pluginFrame->contrast();
    controller_->onZovParametricViewOption(1000, 0.0f);
    EXPECT_EQ(controller_->pluginFrame->contrast(), contrast);
    controller_->onZovParametricViewOption(0, 0.25f);
    EXPECT_FLOAT_EQ(controller_->pluginFrame->contrast(), 0.25f);
    // The panel's line colour is the inverse of the contrast: 1 - 0.25 = 0.75.
    EXPECT_NEAR(panel().colorContrast.red(), 0.75, 1e-6);
    EXPECT_FLOAT_EQ(controller_->brightnessSlider->value(), 0.25f) << "the slider shows the contrast in force";
}

}  // namespace
