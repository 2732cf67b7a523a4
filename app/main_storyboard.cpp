/*
 * Builds the main screen in code and hands it out under the name "Main". The registered factory
 * returns a new screen without a view; loadView later makes the bar, the buttons and the plug-in
 * area, fills the outlets declared by ViewController, and ties each button to its action. The
 * outlets have to be filled by the time viewDidLoad runs, because that method dereferences them
 * unchecked.
 */
#include "app/main_storyboard.h"

#include "common/help/help_view_controller.h"
#include "platform/ui/storyboard.h"

namespace zov {

using namespace platform::ui;

namespace {

constexpr double kButtonWidth = 120.0;
constexpr double kButtonHeight = 40.0;
constexpr double kMargin = 16.0;

// Centres the button vertically in the bar: (64 - 40) / 2 puts its top at 12. The bar and the
// caller's outlet both end up holding it.
std::shared_ptr<UIButton> makeButton(UIView& bar, const std::string& title, double x) {
    auto button = std::make_shared<UIButton>(
        CGRect(x, (MainStoryboard::kBarHeight - kButtonHeight) / 2, kButtonWidth, kButtonHeight));
    button->setTitle(title);
    button->tintColor = UIColor::whiteColor();
    button->titleFont = UIFont("HelveticaNeue-Bold", 17);
    button->setBackgroundColor(MainStoryboard::kButtonColor);
    bar.addSubview(button);
    return button;
}

// Binds a button's touchUpInside to one of the screen's actions; the
// binding holds the screen weakly, as a storyboard's does.
void bindAction(UIButton& button, ViewController& screen, void (ViewController::*action)(UIControl*)) {
    // The screen owns its buttons through the outlets, so a strong pointer in the handler would
    // keep both alive for good. The screen must already be owned by a shared_ptr, or this pointer
    // is empty and a press does nothing.
    std::weak_ptr<UIViewController> weakScreen = screen.weak_from_this();
    button.addTarget(
        [weakScreen, action](UIControl& sender) {
            // The cast down is sound because the weak pointer was taken from a ViewController. The
            // locked pointer keeps the screen alive until the action returns.
            if (const auto s = std::static_pointer_cast<ViewController>(weakScreen.lock())) {
                ((*s).*action)(&sender);
            }
        },
        UIControlEvent::touchUpInside);
}

// The main screen as the storyboard lays it out: its view is made, and its
// outlets connected, when it is first asked for.
class MainScreen final : public ViewController {
public:
    void loadView() override {
        using S = MainStoryboard;
        auto root = std::make_shared<UIView>(CGRect(0, 0, S::kWidth, S::kHeight));
        root->setBackgroundColor(S::kScreenColor);

        auto bar = std::make_shared<UIView>(CGRect(0, 0, S::kWidth, S::kBarHeight));
        bar->setBackgroundColor(S::kBarColor);
        root->addSubview(bar);
        buttonUnit = makeButton(*bar, "Unit", kMargin);
        // Play and stop share one place; only one of them shows.
        playButton = makeButton(*bar, "Play", 2 * kMargin + kButtonWidth);
        stopButton = makeButton(*bar, "Stop", 2 * kMargin + kButtonWidth);
        // The right-hand buttons are placed from the right edge: Help starts at 1024 - 2 * 136 =
        // 752 and Info at 888, which ends at 1008 and leaves one margin.
        buttonHelp = makeButton(*bar, "Help", S::kWidth - 2 * (kMargin + kButtonWidth));
        buttonInfo = makeButton(*bar, "Info", S::kWidth - (kMargin + kButtonWidth));

        pluginView = std::make_shared<UIView>(CGRect(0, S::kBarHeight, S::kWidth, S::kHeight - S::kBarHeight));
        pluginView->setBackgroundColor(S::kPluginAreaColor);
        // Keeps an editor larger than the area from drawing over the bar.
        pluginView->clipsToBounds = true;
        root->addSubview(pluginView);

        bindAction(*buttonUnit, *this, &ViewController::onButtonUnit);
        bindAction(*playButton, *this, &ViewController::onPlayButton);
        bindAction(*stopButton, *this, &ViewController::onStopButton);
        bindAction(*buttonHelp, *this, &ViewController::showHelp);
        std::weak_ptr<UIViewController> weakSelf = weak_from_this();
        // Bound by hand because this press performs a segue with the button as sender, rather than
        // calling an action of ViewController.
        buttonInfo->addTarget(
            [weakSelf](UIControl& sender) {
                if (const auto self = weakSelf.lock()) {
                    self->performSegue(kShowInfoSegue, &sender);
                }
            },
            UIControlEvent::touchUpInside);

        // Two of these names differ only in the case of their first letter, so both need an entry.
        // The factory makes a fresh help screen on each call.
        for (const char* segue : {kShowHelpSegue, kShowInfoSegue, kShowHelpPreparedSegue}) {
            registerSegue(segue, [] { return std::make_shared<HelpViewController>(); });
        }
        setView(root);
    }
};

}  // namespace

void MainStoryboard::registerStoryboard() {
    UIStoryboard::registerStoryboard("Main", [] { return instantiateInitialViewController(); });
}

std::shared_ptr<ViewController> MainStoryboard::instantiateInitialViewController() {
    return std::make_shared<MainScreen>();
}

}  // namespace zov
