#pragma once

#include "platform/ui/geometry.h"
#include "platform/ui/storyboard_segue.h"
#include "platform/ui/touch.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class UIView;

enum class UIModalPresentationStyle { automatic, fullScreen, formSheet, popover };

// Where a popover points (the activity view and pickers use it).
struct UIPopoverPresentationController {
    std::weak_ptr<UIView> sourceView;
    CGRect sourceRect;
};

// One screen: it loads its view on first use (loadView, then viewDidLoad),
// is told when it appears and disappears and after its view's layout,
// presents and dismisses other screens modally, keeps child controllers,
// and performs segues registered in code.
//
// Transitions in this layer take no time: an animated presentation or
// dismissal finishes, and its completion runs, on the next pass of the main
// queue; an unanimated one finishes at once. Controllers live in
// std::shared_ptr (create them with std::make_shared). Main thread only.
class UIViewController : public UIResponder, public std::enable_shared_from_this<UIViewController> {
public:
    UIViewController() = default;
    ~UIViewController() override;
    UIViewController(const UIViewController&) = delete;
    UIViewController& operator=(const UIViewController&) = delete;

    // --- The view.
    // Loads the view when it is not loaded yet.
    std::shared_ptr<UIView> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    std::shared_ptr<UIView> viewIfLoaded() const { return view_; }
    // Makes the view; the default is a plain view of the default size.
    // An override builds its own tree and hands it to setView().
    virtual void loadView();
    void setView(std::shared_ptr<UIView> view);
    static constexpr CGRect defaultViewFrame{0, 0, 1024, 768};

    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}

    std::string title;

    // --- Modal presentation.
    // Refused, with a printed warning, while this controller already
    // presents one.
    void present(const std::shared_ptr<UIViewController>& controller, bool animated,
                 std::function<void()> completion = {});
    // Dismisses what this controller presents, or, when it presents
    // nothing, this controller from its presenter. Ignored while an
    // animated dismissal of the same screen is on its way, completion and
    // all.
    void dismiss(bool animated, std::function<void()> completion = {});
    std::shared_ptr<UIViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<UIViewController> presentingViewController() const { return presenting_.lock(); }
    bool isBeingPresented() const { return presenting_.lock() != nullptr; }

    UIModalPresentationStyle modalPresentationStyle = UIModalPresentationStyle::automatic;
    // Non-null while the style is popover.
    UIPopoverPresentationController* popoverPresentationController();

    // --- Containment.
    void addChild(const std::shared_ptr<UIViewController>& child);
    void removeFromParent();
    virtual void willMove(UIViewController* /*toParent*/) {}
    virtual void didMove(UIViewController* /*toParent*/) {}
    const std::vector<std::shared_ptr<UIViewController>>& children() const { return children_; }
    UIViewController* parent() const { return parent_; }

    // --- Segues built in code.
    using SegueDestination = std::function<std::shared_ptr<UIViewController>()>;
    void registerSegue(const std::string& identifier, SegueDestination makeDestination);
    // Builds the destination, calls prepare() and performs the segue.
    // An unknown identifier prints an error and does nothing.
    void performSegue(const std::string& identifier, UIResponder* sender);
    virtual void prepare(UIStoryboardSegue& /*segue*/, UIResponder* /*sender*/) {}

    UIResponder* nextResponder() const override;

private:
    void finishDismissal(std::function<void()> completion);

    std::shared_ptr<UIView> view_;
    std::shared_ptr<UIViewController> presented_;
    std::weak_ptr<UIViewController> presenting_;
    bool dismissing_ = false;  // an animated dismissal of presented_ is on its way
    std::vector<std::shared_ptr<UIViewController>> children_;
    UIViewController* parent_ = nullptr;
    std::map<std::string, SegueDestination> segues_;
    UIPopoverPresentationController popover_;
};

}  // namespace platform::ui
