/*
 * Drives the editor's message boxes, the file name prompt and the fading info banner on a loaded
 * view. Alerts are read back through the presented controller and answered by button title, and
 * the printed lines tell which handler ran. The banner is animated by a timer, so its tests move
 * the main run loop forward by set times and look at opacity, scale and visibility in between.
 */
#include "tests/editor/editor_fixture.h"

#include "platform/dispatch/run_loop.h"

#include <gtest/gtest.h>

namespace {

using platform::ui::UIAlertActionStyle;
using platform::ui::UIAlertController;
using Lines = std::vector<std::string>;

class EditorAlertsTest : public zov::test::EditorTest {
protected:
    // The view is loaded first so that there is something to present alerts on; its start-up lines
    // are discarded, as the tests compare whole outputs.
    void SetUp() override {
        show();
        printed_.take();
    }
    // Looked up anew on each call, because a rejected name brings up a new prompt; empty when none
    // is showing.
    std::shared_ptr<UIAlertController> prompt() { return presented<UIAlertController>(); }
    // Types `name` into the presented prompt and presses "OK".
    void enter(const std::string& name) {
        ASSERT_TRUE(prompt());
        prompt()->textFields().front()->setText(name);
        answer("OK");
    }
    void runFor(double seconds) { platform::dispatch::RunLoop::main().run(seconds); }
};

TEST_F(EditorAlertsTest, TheMessageAndTheQuestionSayWhatTheyShowAndWhatWasAnswered) {
    bool appeared = false;
    controller_->alert("LOAD PRESET", "Could not load.", [&] { appeared = true; });
    // take() also runs the main queue, which is why the completion has run by the next line.
    EXPECT_EQ(printed_.take(), Lines{"Alert: LOAD PRESET : Could not load."});
    EXPECT_TRUE(appeared) << "the completion runs once the alert is shown";
    const auto message = prompt();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->alertTitle(), "LOAD PRESET");
    EXPECT_EQ(message->message(), "Could not load.");
    ASSERT_EQ(message->actions().size(), 1u);
    EXPECT_EQ(message->actions()[0].style, UIAlertActionStyle::defaultStyle);
    answer("OK");
    EXPECT_EQ(printed_.take(), Lines{"Alert was accepted."});

    for (const auto& [button, line] : {std::pair{"Yes", "Answer was YES."}, std::pair{"No", "Answer was NO."}}) {
        controller_->alertQuestion("Question", "Sure?");
        EXPECT_EQ(printed_.take(), Lines{"Alert: Question : Sure?"});
        ASSERT_EQ(prompt()->actions().size(), 2u);
        EXPECT_EQ(prompt()->actions()[1].style, UIAlertActionStyle::cancel);
        answer(button);
        EXPECT_EQ(printed_.take(), Lines{line});
    }
}

TEST_F(EditorAlertsTest, TheNamePromptAsksAgainWhileTheNameIsTaken) {
    // Writing this file also creates the folder "Presets" in the documents folder, and that is the
    // name the prompt collides with below.
    zov::test::writeFile(documents_ / "Presets/User/x.aupreset", "x");
    controller_->alertFileName("preset", "New Preset");
    ASSERT_TRUE(prompt());
    EXPECT_EQ(prompt()->alertTitle(), "File name");
    EXPECT_EQ(prompt()->message(), "Please enter the file name for the current file: ");
    ASSERT_EQ(prompt()->textFields().size(), 1u);
    EXPECT_EQ(prompt()->textFields().front()->placeholder, "file name");
    EXPECT_EQ(prompt()->textFields().front()->text(), "New Preset");

    // A taken name becomes the default of the next prompt, replacing "New Preset". That is why the
    // empty entry and the path entered afterwards both lead back to "Presets".
    enter("Presets");  // a folder of that name is there
    ASSERT_TRUE(prompt());
    EXPECT_EQ(prompt()->message(), "The file already exists. Please type in another file name: ");
    EXPECT_EQ(prompt()->textFields().front()->text(), "Presets");
    enter("");  // empty counts as the default name, "Presets" again
    ASSERT_TRUE(prompt());
    EXPECT_EQ(prompt()->textFields().front()->text(), "Presets");

    // A name that reaches into a folder is not looked for; it is asked for
    // again, with the prompt's default name.
    enter("Presets/User/x.aupreset");
    ASSERT_TRUE(prompt());
    EXPECT_EQ(prompt()->textFields().front()->text(), "Presets");

    enter("Chorus");  // free: the prompt ends
    EXPECT_FALSE(prompt());
    EXPECT_TRUE(printed_.take().empty());

    controller_->alertFileName("preset", "New Preset");
    answer("Cancel");
    EXPECT_EQ(printed_.take(), Lines{"Save action was canceled."});
    EXPECT_FALSE(prompt());
}

TEST_F(EditorAlertsTest, TheBannerZoomsInFadesOutAndHides) {
    auto& banner = *controller_->infoView;
    controller_->showInfo("A preset was loaded.");
    EXPECT_FALSE(banner.isHidden());
    EXPECT_EQ(banner.alpha(), 0.0);
    EXPECT_EQ(controller_->infoMessage->text(), "A preset was loaded.");

    // The animation ticks every 0.009 s. The show phase has 320 frames, checked here after 33 and
    // after 33 + 287, and another 125 ticks cover the fade, so the banner is gone after at most
    // 445 ticks, about 4.0 s.
    runFor(0.009 * 33);  // a tenth of the way in: half opaque already
    EXPECT_GE(banner.alpha(), 0.5);
    runFor(0.009 * 287);  // the show phase's last frame
    EXPECT_GT(banner.alpha(), 0.99);
    runFor(0.009 * 125);
    EXPECT_TRUE(banner.isHidden());
    EXPECT_EQ(controller_->infoMessage->text(), "");
    EXPECT_NEAR(banner.alpha(), 0.056, 0.001) << "as the last tick left it";
    // The scale on both axes follows the opacity, so the banner shrinks as it fades.
    EXPECT_NEAR(banner.transform().a, banner.alpha(), 1e-6);
    EXPECT_NEAR(banner.transform().d, banner.alpha(), 1e-6);
}

TEST_F(EditorAlertsTest, AnEarlierBannerHidesALaterOneWhenItEnds) {
    auto& banner = *controller_->infoView;
    controller_->showInfo("first");
    // The second banner starts at 2.0 s. At 4.1 s the first, about 4.0 s long, has ended and
    // hidden the view they share, while the second is only halfway. By 6.1 s the second has ended
    // too and left the same final opacity.
    runFor(2.0);
    controller_->showInfo("second");
    EXPECT_EQ(controller_->infoMessage->text(), "second");
    runFor(2.1);  // the first has run its course
    EXPECT_TRUE(banner.isHidden());
    EXPECT_EQ(controller_->infoMessage->text(), "");
    runFor(2.0);  // the second still runs to its end, unseen
    EXPECT_TRUE(banner.isHidden());
    EXPECT_NEAR(banner.alpha(), 0.056, 0.001);
}

}  // namespace
