#pragma once

#include "editor/audio_unit_view_controller.h"
#include "platform/dispatch/clock.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/view_snapshot.h"
#include "platform/ui/window.h"
#include "tests/unit/audio_unit_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zov::test {

// The editor as a host shows it: the principal class in a window of its own
// (1000 x 600 unless a test asks for another size), on a manual clock, its
// unit made through the factory in a world of its own (AudioUnitFixture).
class EditorTest : public AudioUnitFixture {
protected:
    using Lines = std::vector<std::string>;

    ~EditorTest() override {
        window_.reset();
        controller_.reset();
        platform::dispatch::RunLoop::main().reset();
    }

    // Loads the editor's view into a window of `size`, lays it out and
    // draws it once (touches find what the screen shows).
    void show(platform::ui::CGSize size = {1000, 600}) {
        window_ = std::make_shared<platform::ui::UIWindow>(platform::ui::CGRect{{0, 0}, size});
        window_->setRootViewController(controller_);
        window_->makeKeyAndVisible();
        (void)platform::ui::snapshotImage(*window_);
    }
    // The host asks for the effect's unit.
    std::shared_ptr<platform::audiounit::AUAudioUnit> makeUnit() {
        return controller_->createAudioUnit(kUnitDescription);
    }
    // A unit, a shown editor, the connection made, and the lines of all
    // that dropped.
    void connect(platform::ui::CGSize size = {1000, 600}) {
        makeUnit();
        show(size);
        printed_.take();
    }
    Riv_Eriruz_Erazudare_AudioUnit& editedUnit() { return *controller_->audioUnit(); }

    ZovParametricViewBase& panel() { return controller_->mainView->baseClass(); }
    // The row value of the parameter at `address` (below 10000).
    double rowValue(std::uint64_t address) {
        const auto& parameters = controller_->getParameters();
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            if (parameters[i]->address() == address) {
                return panel().values.at(i);
            }
        }
        ADD_FAILURE() << "no row for " << address;
        return -1;
    }

    // What the editor presents now, as `Presented`.
    template <typename Presented>
    std::shared_ptr<Presented> presented() {
        return std::dynamic_pointer_cast<Presented>(controller_->presentedViewController());
    }
    // Presses `button` of the presented alert and lets its dismissal finish.
    void answer(const std::string& button) {
        const auto dialog = presented<platform::ui::UIAlertController>();
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(dialog->tapAction(button));
        platform::dispatch::RunLoop::main().runUntilIdle();
    }

    platform::dispatch::ManualClockScope clock_;
    std::shared_ptr<AudioUnitViewController> controller_ = std::make_shared<AudioUnitViewController>();
    std::shared_ptr<platform::ui::UIWindow> window_;
};

}  // namespace zov::test
