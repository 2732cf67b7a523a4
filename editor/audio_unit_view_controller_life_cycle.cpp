// The editor's view life: loading the view, the refresh timer and the
// visibility test.

#include "editor/audio_unit_view_controller.h"

#include "editor/audio_unit_view_controller_scene.h"
#include "platform/dispatch/run_loop.h"
#include "platform/line_sink.h"
#include "platform/ui/window.h"

namespace zov {

using namespace platform::ui;
using platform::printLine;

namespace {

constexpr double kRefreshInterval = 0.04;  // seconds: 25 ticks a second

}  // namespace

AudioUnitViewController::~AudioUnitViewController() {
    if (timer) {
        timer->invalidate();
    }
}

void AudioUnitViewController::loadView() { buildEditorScene(*this); }

void AudioUnitViewController::viewDidLoad() {
    AUViewController::viewDidLoad();
    mainView->delegate = self();
    mainView->setViewController(self());
    mainView->setCaption("ZOV CHORUS");
    mainView->setColor(ZovParametricViewBase::orange());
    currentView = pluginView;
    currentView->setHidden(false);

    // The timer holds the controller weakly: a controller that its host has
    // let go of is not kept alive by its own timer, which stops with it.
    const std::weak_ptr<AudioUnitViewController> weakSelf = self();
    timer = platform::dispatch::Timer::scheduledTimer(
        platform::dispatch::RunLoop::main(), kRefreshInterval, true, [weakSelf](platform::dispatch::Timer& instance) {
            if (const auto controller = weakSelf.lock()) {
                controller->onTimer(instance);
            } else {
                instance.invalidate();
            }
        });

    const auto unit = audioUnit();
    if (!unit) {
        printLine("AudioUnitViewController: WARNING: The audio unit plugin is nil (yet?).");
    } else if (connectedUnit_.lock() != unit) {
        // A host that made the unit before it asked for the view: the
        // connection queued then found no view, so it is made now.
        connectView();
    }
}

void AudioUnitViewController::onTimer(platform::dispatch::Timer& /*instance*/) {
    if (!audioUnit()) {
        printLine("WARNING: The Audio unit is not initialized.");
    }
}

bool AudioUnitViewController::isViewVisible(const UIView& view) {
    if (!view.window()) {
        return false;
    }
    const UIView* current = &view;
    std::shared_ptr<UIView> superview;
    while ((superview = current->superview())) {
        if (!superview->bounds().intersects(current->frame()) || current->isHidden()) {
            return false;
        }
        current = superview.get();
    }
    return true;
}

}  // namespace zov
