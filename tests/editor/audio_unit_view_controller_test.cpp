/*
 * Checks how the controller joins an audio unit to its editor panel: building the unit, connecting
 * its parameters, carrying value changes across and handing the editor to a host. Unit and view
 * may arrive in either order, and the connection completes once both are there. Part of the work
 * waits on the main queue; printed_.take() runs that queue and returns the lines printed since the
 * last call, so it is both a check and the step that lets pending work finish.
 */
#include "editor/audio_unit_view_controller.h"

#include "platform/audiounit/os_status_error.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/expect_os_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using zov::AudioUnitViewController;
using zov::test::kUnitDescription;
using Lines = std::vector<std::string>;

// These must match the printed lines to the character, odd spellings and trailing spaces included:
// connectionLines compares whole lines, so a line that differs would silently drop out of its
// result.
const std::string kDidSet = "AU Diagnostics: AUAudioUnit::didSet()";
const std::string kNotLoaded = "AU Diagnostics: WARNING: Plugin view is not loaded.";
const std::string kConnecting = "AU Diagnostics: We are about to connect the audio unit to its view controller.";
const std::string kRetrieving = "AudioUnitViewController::connectParameters() : Retriving parameters from the audio unit: ";
const std::string kExtracting = "AudioUnitViewController::connectParameters() : Extracting at the parameter tree: ";
const std::string kConnected =
    "AudioUnitViewController::connectParameters() : Connected parameters to the plugins interface.";
const std::string kNoUnitYet = "AudioUnitViewController: WARNING: The audio unit plugin is nil (yet?).";
const std::string kTick = "WARNING: The Audio unit is not initialized.";

class AudioUnitViewControllerTest : public zov::test::EditorTest {
protected:
    // The connection's own lines, in order, among everything printed.
    static Lines connectionLines(const Lines& lines) {
        Lines out;
        for (const auto& line : lines) {
            // The timer's kTick is not in this list, so a refresh that happens to fire during a
            // test cannot disturb the expected sequence.
            if (line == kDidSet || line == kNotLoaded || line == kConnecting || line == kRetrieving ||
                line == kExtracting || line == kConnected || line == kNoUnitYet) {
                out.push_back(line);
            }
        }
        return out;
    }
    // Every row shows its parameter's value, normalised by its range.
    void expectPanelShowsTheUnit() {
        // Row i belongs to parameter i, which holds because the controller keeps its list sorted
        // by address. Addresses from 10000 up are MIDI controller assignments and are not
        // compared. As an example of the scaling, a value of 1 in a range from 0 to 4 shows as
        // 0.25.
        const auto& parameters = controller_->getParameters();
        ASSERT_EQ(panel().values.size(), 35u);
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const auto& p = *parameters[i];
            if (p.address() < 10000) {
                EXPECT_FLOAT_EQ(panel().values[i], (p.value() - p.minValue()) / (p.maxValue() - p.minValue()))
                    << p.address();
            }
        }
    }
};

TEST_F(AudioUnitViewControllerTest, TheFactoryBuildsTheEffectsUnitAndKeepsIt) {
    EXPECT_FALSE(controller_->audioUnit());
    const auto unit = makeUnit();
    ASSERT_TRUE(unit);
    EXPECT_EQ(controller_->audioUnit(), unit);
    EXPECT_EQ(unit->componentDescription(), kUnitDescription);
    EXPECT_EQ(unit->instantiationOptions(), 0u);
    // Runs the first unit's queued connection and discards its lines, so that the check at the end
    // sees only what the refused description causes.
    printed_.take();

    // A description the unit refuses: the error reaches the host, the unit
    // built before stays, and no connection starts.
    zov::test::expectOSStatus(platform::audiounit::kAudioUnitErr_FailedInitialization,
                              [&] { controller_->createAudioUnit({}); });
    EXPECT_EQ(controller_->audioUnit(), unit);
    EXPECT_EQ(connectionLines(printed_.take()), Lines{});
}

TEST_F(AudioUnitViewControllerTest, AViewThatLoadsFirstIsConnectedWhenTheUnitComes) {
    EXPECT_TRUE(controller_->getParameters().empty());
    EXPECT_FALSE(controller_->getParameterTree());
    show();
    // With no unit to connect, loading the view prints just this one warning; the connection is
    // left for the unit's arrival.
    EXPECT_EQ(connectionLines(printed_.take()), Lines{kNoUnitYet});

    makeUnit();
    const Lines lines = printed_.take();
    EXPECT_EQ(connectionLines(lines), (Lines{kDidSet, kConnecting, kRetrieving, kExtracting, kConnected}));
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "AudioUnitViewController::printParameter() : Folllowing AU parameter was found... "),
              0) << "the listing is indented one tab";
    // One indented line for each of the 35 parameters shows that the listing ran over the whole
    // tree exactly once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "\tAudioUnitViewController::printParameter() : Folllowing AU parameter was found... "),
              35);

    const auto& parameters = controller_->getParameters();
    ASSERT_EQ(parameters.size(), 35u);
    EXPECT_TRUE(std::is_sorted(parameters.begin(), parameters.end(),
                               [](const auto& a, const auto& b) { return a->address() < b->address(); }));
    EXPECT_EQ(parameters.front()->address(), 0u);
    EXPECT_EQ(parameters.back()->address(), 10018u);
    EXPECT_EQ(controller_->getParameterTree(), editedUnit().parameterTree());
    expectPanelShowsTheUnit();
}

TEST_F(AudioUnitViewControllerTest, AUnitMadeBeforeTheViewIsConnectedWhenTheViewLoads) {
    struct Case {
        const char* name;
        bool drainBeforeTheView;  // the queued connection finds no view
        Lines lines;
    };
    const Case cases[] = {
        {"the queue runs first", true, {kDidSet, kNotLoaded, kConnecting, kRetrieving, kExtracting, kConnected}},
        {"the view loads first", false, {kDidSet, kConnecting, kRetrieving, kExtracting, kConnected}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh controller for each case, so that the second does not start with the first one's
        // unit and view.
        controller_ = std::make_shared<AudioUnitViewController>();
        makeUnit();
        if (c.drainBeforeTheView) {
            printed_.take();
            show();
            // The take() before show() has already consumed the first two expected lines, kDidSet
            // and kNotLoaded, so the comparison starts at the third.
            EXPECT_EQ(connectionLines(printed_.take()), Lines(c.lines.begin() + 2, c.lines.end()));
        } else {
            show();
            // Here the queued connection is still pending when the view loads. Both events could
            // connect, yet the connecting lines may appear only once.
            EXPECT_EQ(connectionLines(printed_.take()), c.lines) << "connected once";
        }
        expectPanelShowsTheUnit();
    }
}

TEST_F(AudioUnitViewControllerTest, ValueChangesReachThePanelOnceOnTheMainQueue) {
    connect();
    const auto parameter5 = editedUnit().parameterTree()->parameterWithAddress(5);
    // The value is set on another thread, as a host may do. The join makes sure the write is over
    // before the next check, so an unchanged row can only mean that the update is waiting for the
    // main queue.
    std::thread([&] { parameter5->setValue(0.75f); }).join();
    EXPECT_NE(rowValue(5), 0.75) << "nothing before the main queue runs";
    printed_.take();
    EXPECT_DOUBLE_EQ(rowValue(5), 0.75);

    // The display contrast also reaches the frame and the panel's lines.
    editedUnit().setParameter(0, 0.8f);
    printed_.take();
    EXPECT_FLOAT_EQ(controller_->pluginFrame->contrast(), 0.8f);
    EXPECT_FLOAT_EQ(controller_->brightnessSlider->value(), 0.8f);
    // The panel's line colour is the inverse of the contrast: 1 - 0.8 = 0.2.
    EXPECT_NEAR(panel().colorContrast.red(), 0.2, 1e-6);
    EXPECT_FLOAT_EQ(rowValue(0), 0.8f);
}

TEST_F(AudioUnitViewControllerTest, UpdateViewCopiesEveryValueIntoThePanel) {
    connect();
    // Connecting has already filled the panel, so the rows are overwritten first; otherwise the
    // check would pass even if updateView did nothing.
    std::fill(panel().values.begin(), panel().values.end(), 0.5);
    controller_->updateView();
    expectPanelShowsTheUnit();
}

TEST_F(AudioUnitViewControllerTest, TheControllersOwnAccessByAddress) {
    const std::string missing = "AudioUnitViewController: ERROR: The parameter address 99 is not available.";
    // Before a connection there is no tree to search, so an unknown address reads as 0 and a write
    // to it is dropped, both without a message. After connecting, the results are the same but
    // each access prints an error.
    EXPECT_EQ(controller_->getParameter(99), 0.0f);
    controller_->setParameter(99, 1.0f);
    EXPECT_EQ(printed_.take(), Lines{}) << "silent before a connection";

    connect();
    EXPECT_EQ(controller_->getParameter(99), 0.0f);
    controller_->setParameter(-1, 1.0f);
    EXPECT_EQ(printed_.take(),
              (Lines{missing, "AudioUnitViewController: ERROR: The parameter address -1 is not available."}));

    controller_->setParameter(3, 0.25f);
    EXPECT_FLOAT_EQ(controller_->getParameter(3), 0.25f);
    // Running the queue delivers the observer's update; the controller's own setParameter does not
    // have to touch the row itself.
    printed_.take();
    EXPECT_DOUBLE_EQ(rowValue(3), 0.25) << "through the observer";
}

TEST_F(AudioUnitViewControllerTest, ASecondUnitIsConnectedAfresh) {
    connect();
    // Holding the first unit keeps it alive, so the second cannot be allocated at the same address
    // and the inequality below is meaningful.
    const auto first = controller_->audioUnit();
    makeUnit();
    printed_.take();
    EXPECT_NE(controller_->audioUnit(), first);
    EXPECT_EQ(controller_->getParameterTree(), editedUnit().parameterTree());
    for (const auto& parameter : controller_->getParameters()) {
        // Compares pointers, not values: a parameter left over from the first unit would have the
        // same address number but be a different object.
        EXPECT_EQ(parameter, editedUnit().parameterTree()->parameterWithAddress(parameter->address()));
    }
}

TEST_F(AudioUnitViewControllerTest, WhatTheConnectionSaysWhenItsPartsAreMissing) {
    connect();
    controller_->setAudioUnit(nullptr);
    const Lines said = printed_.take();
    // Stops the test before begin() + 3 could run past the end of a shorter list.
    ASSERT_GE(said.size(), 3u);
    EXPECT_EQ(Lines(said.begin(), said.begin() + 3),
              (Lines{kDidSet, kConnecting, "AudioUnitViewController::connectParameters() : WARNING: The audio unit is nil."}))
        << "the folder lines follow on the main queue";
    EXPECT_EQ(controller_->getParameters().size(), 35u) << "the list keeps what it had";

    // The observer outlives an editor its host has let go of.
    const auto unit = makeUnit();
    // The connection has to finish here, since it is what registers the observer that is tested
    // next.
    printed_.take();
    // Controller and window are both released so that nothing keeps the editor alive, while the
    // local unit stays. The unit's next value change then calls an observer whose controller is
    // gone, which must print its warning once and do nothing more.
    controller_.reset();
    window_.reset();
    std::static_pointer_cast<zov::Riv_Eriruz_Erazudare_AudioUnit>(unit)->setParameter(5, 0.3f);
    const Lines lines = printed_.take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "AudioUnitViewController::connectParameters() : The strong self shit is nil."),
              1);
}

TEST_F(AudioUnitViewControllerTest, TheRefreshTimerWarnsUntilThereIsAUnit) {
    show();
    printed_.take();
    // Ticks at 0.04, 0.08 and 0.12 s give the three warnings.
    platform::dispatch::RunLoop::main().run(0.12);
    EXPECT_EQ(printed_.take(), (Lines{kTick, kTick, kTick})) << "every 0.04 s";
    makeUnit();
    printed_.take();
    // Room for five ticks, all of which must now be silent.
    platform::dispatch::RunLoop::main().run(0.2);
    EXPECT_EQ(printed_.take(), Lines{});
}

TEST_F(AudioUnitViewControllerTest, TheLoadedViewShowsThePanelInTheEditorsColours) {
    show();
    EXPECT_EQ(panel().valueLabelName, "ZOV CHORUS");
    EXPECT_EQ(panel().colorEmphasize, zov::ZovParametricViewBase::orange());
    EXPECT_EQ(controller_->mainView->viewController().get(), controller_.get());
    // The delegate is a weak reference, so it has to be locked before it can be compared.
    EXPECT_EQ(controller_->mainView->delegate.lock().get(), controller_.get());
    EXPECT_EQ(controller_->currentView, controller_->pluginView);
    EXPECT_FALSE(controller_->pluginView->isHidden());
}

TEST_F(AudioUnitViewControllerTest, AViewIsVisibleOnlyInAWindowAndWhereItsAncestorsShowIt) {
    using platform::ui::UIView;
    const auto outside = std::make_shared<UIView>(platform::ui::CGRect{0, 0, 10, 10});
    EXPECT_FALSE(controller_->isViewVisible(*outside)) << "in no window";

    show();
    EXPECT_TRUE(controller_->isViewVisible(*controller_->mainView));
    const auto banner = controller_->infoView;
    EXPECT_FALSE(controller_->isViewVisible(*banner)) << "hidden";
    banner->setHidden(false);
    EXPECT_TRUE(controller_->isViewVisible(*banner));
    // The banner itself stays unhidden. Only the view around it moves, to x = 5000, which shows
    // that the check climbs through the ancestors and compares positions as well as hidden flags.
    controller_->pluginView->setFrame({5000, 0, 600, 600});
    EXPECT_FALSE(controller_->isViewVisible(*banner)) << "its ancestor lies outside the root view";
}

TEST_F(AudioUnitViewControllerTest, AHostGetsTheEditorFromTheUnit) {
    const auto unit = makeUnit();
    std::shared_ptr<platform::ui::UIViewController> editor;
    // Tells a callback that never ran from one that ran with a null controller.
    bool called = false;
    unit->requestViewController([&](std::shared_ptr<platform::ui::UIViewController> controller) {
        editor = std::move(controller);
        called = true;
    });
    EXPECT_FALSE(called) << "on the main queue";
    printed_.take();
    EXPECT_TRUE(called);
    EXPECT_EQ(editor, controller_);
}

}  // namespace
