/*
 * Loads a screen's view on first use and runs modal presentation, child containment and segues.
 * The presenter owns what it presents through presented_, and the presented side points back
 * weakly through presenting_. Both present() and dismiss() do their first half at once. The second
 * half, with the completion, runs at once too or, when animated, is posted to the main queue. A
 * controller must already be owned by a shared_ptr before it presents, dismisses or leaves a
 * parent.
 */
#include "platform/ui/view_controller.h"

#include "platform/dispatch/queue.h"
#include "platform/line_sink.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <algorithm>

namespace platform::ui {

void UIStoryboardSegue::perform() { source_.present(destination_, true); }

UIViewController::~UIViewController() {
    // The view can outlive its controller or have been handed to another one, so only a link that
    // still points here is cleared.
    if (view_ && view_->viewController() == this) {
        view_->setViewController(nullptr);
    }
}

std::shared_ptr<UIView> UIViewController::view() {
    if (!view_) {
        loadView();
        // An override of loadView() that never calls setView() still ends up with a plain view.
        // view_ is set before viewDidLoad() runs, so calling view() from there does not load
        // again.
        if (!view_) {
            setView(std::make_shared<UIView>(defaultViewFrame));
        }
        viewDidLoad();
    }
    return view_;
}

void UIViewController::loadView() { setView(std::make_shared<UIView>(defaultViewFrame)); }

void UIViewController::setView(std::shared_ptr<UIView> view) {
    if (view_ && view_->viewController() == this) {
        view_->setViewController(nullptr);
    }
    view_ = std::move(view);
    if (view_) {
        view_->setViewController(this);
    }
}

void UIViewController::present(const std::shared_ptr<UIViewController>& controller, bool animated,
                               std::function<void()> completion) {
    if (!controller || controller.get() == this) {
        return;
    }
    if (presented_) {
        printLine("Warning: Attempt to present a view controller on a view controller that is "
                  "already presenting; the presentation is ignored.");
        return;
    }
    presented_ = controller;
    // Linked before the view loads, so viewDidLoad() can already see the presenter.
    controller->presenting_ = weak_from_this();
    const auto presentedView = controller->view();
    controller->viewWillAppear(animated);
    // Without a window the view is attached nowhere, yet the appearance callbacks and the
    // completion still run.
    if (const auto window = view_ ? view_->window() : nullptr) {
        presentedView->setFrame(window->bounds());
        window->addSubview(presentedView);
        window->layoutIfNeeded();
    }
    // The captured pointer keeps the controller alive until the queued half has run.
    auto finish = [controller, animated, completion = std::move(completion)] {
        controller->viewDidAppear(animated);
        if (completion) completion();
    };
    if (animated) {
        dispatch::DispatchQueue::main().async(std::move(finish));
    } else {
        finish();
    }
}

void UIViewController::dismiss(bool animated, std::function<void()> completion) {
    std::shared_ptr<UIViewController> presenter;
    // If A presents B and B presents nothing, A.dismiss() and B.dismiss() both remove B. Once B
    // presents C, B.dismiss() removes C and leaves B up.
    if (presented_) {
        presenter = shared_from_this();
    } else {
        presenter = presenting_.lock();
    }
    if (!presenter || !presenter->presented_) {
        return;
    }
    // One dismissal at a time: a screen on its way out is not dismissed
    // again (by a second tap on its button before it has gone, say), so
    // that what is to follow its dismissal follows once.
    if (presenter->dismissing_) {
        return;
    }
    const auto gone = presenter->presented_;
    gone->viewWillDisappear(animated);
    if (animated) {
        presenter->dismissing_ = true;
        dispatch::DispatchQueue::main().async(
            [presenter, completion = std::move(completion)]() mutable {
                // Lowered before finishing, so the callbacks and the completion can start another
                // dismissal.
                presenter->dismissing_ = false;
                presenter->finishDismissal(std::move(completion));
            });
    } else {
        presenter->finishDismissal(std::move(completion));
    }
}

void UIViewController::finishDismissal(std::function<void()> completion) {
    // Holds the screen past the reset of presented_, which may be its last owner.
    const auto gone = presented_;
    if (!gone) {
        return;
    }
    // Whatever the dismissed screen presents goes with it.
    if (gone->presented_) {
        // With A, B and C stacked, A's call first has B remove C, then removes B.
        gone->finishDismissal({});
    }
    if (const auto goneView = gone->viewIfLoaded()) {
        goneView->removeFromSuperview();
    }
    // Both links are cut before the callbacks, so either callback can present anew from this
    // controller.
    presented_.reset();
    gone->presenting_.reset();
    gone->viewDidDisappear(true);
    if (completion) completion();
}

UIPopoverPresentationController* UIViewController::popoverPresentationController() {
    return modalPresentationStyle == UIModalPresentationStyle::popover ? &popover_ : nullptr;
}

void UIViewController::addChild(const std::shared_ptr<UIViewController>& child) {
    if (!child || child.get() == this || child->parent_ == this) {
        return;
    }
    child->removeFromParent();
    child->willMove(this);
    children_.push_back(child);
    child->parent_ = this;
}

void UIViewController::removeFromParent() {
    if (!parent_) {
        return;
    }
    // The parent's list may hold the last reference; this one keeps the object alive through
    // didMove() and is also the value to erase.
    const auto keep = shared_from_this();
    UIViewController* parent = parent_;
    parent_ = nullptr;
    std::erase(parent->children_, keep);
    didMove(nullptr);
}

void UIViewController::registerSegue(const std::string& identifier, SegueDestination makeDestination) {
    segues_[identifier] = std::move(makeDestination);
}

void UIViewController::performSegue(const std::string& identifier, UIResponder* sender) {
    const auto it = segues_.find(identifier);
    // An unknown identifier, an empty function and a factory returning null all end in the same
    // error.
    const auto destination = it != segues_.end() && it->second ? it->second() : nullptr;
    if (!destination) {
        printLine("UIViewController::performSegue() : ERROR: There is no segue with identifier '" +
                  identifier + "'.");
        return;
    }
    UIStoryboardSegue segue(identifier, *this, destination);
    prepare(segue, sender);
    segue.perform();
}

// Goes to the superview of the root view when there is one, otherwise to the parent controller,
// which is null at the top.
UIResponder* UIViewController::nextResponder() const {
    if (view_) {
        if (auto superview = view_->superview()) {
            return superview.get();
        }
    }
    return parent_;
}

}  // namespace platform::ui
