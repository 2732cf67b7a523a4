/*
 * Keeps the tree of views: their geometry, parent links, layout, hit testing and conversion
 * between coordinates. Setters store the new state, mark layout or drawing as due where it
 * matters, and add to one change counter shared by the process; layoutIfNeeded works off the
 * layout mark from the top down, and display clears the drawing mark. Position is held as bounds,
 * centre and transform, from which frame and the step to the superview are derived. A parent owns
 * its subviews through shared pointers while a subview points back with a plain one, so insertion,
 * removal and destruction have to keep both ends in step.
 */
#include "platform/ui/view.h"

#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/graphics_context.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <map>
#include <optional>

namespace platform::ui {

namespace {

// Kept here, in the one copy of the library every module of the process
// shares: a module that keeps the views' inline code of its own still
// counts into it.
std::uint64_t changes = 0;

}  // namespace

UIView::UIView(const CGRect& frame) { setFrame(frame); }

// Counts changes to views anywhere in the process, so two equal readings mean that none was noted
// in between, while a higher one does not tell which view changed.
std::uint64_t UIView::changeCount() { return changes; }

void UIView::noteChange() { ++changes; }

// Others may still own a subview after this view is gone, and its plain back pointer would then
// dangle.
UIView::~UIView() {
    for (const auto& subview : subviews_) {
        subview->superview_ = nullptr;
    }
}

CGRect UIView::frame() const {
    const CGRect local{-bounds_.size.width / 2, -bounds_.size.height / 2, bounds_.size.width,
                       bounds_.size.height};
    if (transform_.isIdentity()) {
        return local.offsetBy(center_.x, center_.y);
    }
    return transform_.apply(local).offsetBy(center_.x, center_.y);
}

// Writes the centre and the bounds' size, leaving the bounds' origin and the transform alone: a
// frame of 10,20 and 100 by 40 gives centre 60,40. A mere move marks neither layout nor drawing,
// and setting the same frame again is not even counted.
void UIView::setFrame(const CGRect& frame) {
    const CGRect f = frame.standardized();
    const CGPoint center{f.midX(), f.midY()};
    if (f.size != bounds_.size) {
        needsLayout_ = true;
        needsDisplay_ = true;
    } else if (center == center_) {
        return;
    }
    center_ = center;
    bounds_.size = f.size;
    noteChange();
}

// Only a new size asks for layout. A new origin shifts the subviews through transformToSuperview
// and is merely counted as a change.
void UIView::setBounds(const CGRect& bounds) {
    if (bounds == bounds_) {
        return;
    }
    if (bounds.size != bounds_.size) {
        needsLayout_ = true;
    }
    bounds_ = bounds;
    noteChange();
}

void UIView::setCenter(CGPoint center) { changeTo(center_, center); }

void UIView::setTransform(const CGAffineTransform& transform) { changeTo(transform_, transform); }

void UIView::setHidden(bool hidden) { changeTo(hidden_, hidden); }

void UIView::setAlpha(double alpha) { changeTo(alpha_, alpha); }

void UIView::setBackgroundColor(std::optional<UIColor> color) {
    backgroundColor_ = color;
    needsDisplay_ = true;
    noteChange();
}

void UIView::setNeedsLayout() {
    needsLayout_ = true;
    noteChange();
}

void UIView::setNeedsDisplay() {
    needsDisplay_ = true;
    noteChange();
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
    insertSubview(view, subviews_.size());
}

// The end of the list is the front. The index applies to the list after the view has been taken
// out of it, and one past the end is cut back to the end: with A, B, C, inserting A at 2 gives B,
// C, A.
void UIView::insertSubview(const std::shared_ptr<UIView>& view, std::size_t at) {
    if (!view || view.get() == this || isDescendant(*view)) {
        return;  // a view cannot hold itself or an ancestor
    }
    // The old parent drops its reference below, so this copy keeps the view alive until it stands
    // in the new list.
    const std::shared_ptr<UIView> keep = view;
    if (view->superview_ == this) {
        // Reordering within the same parent goes around removeFromSuperview, which would
        // deactivate the constraints tying the view to this tree and report a move out of it.
        std::erase(subviews_, view);
    } else {
        view->removeFromSuperview();
    }
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(at, subviews_.size())),
                     view);
    view->superview_ = this;
    needsLayout_ = true;
    noteChange();
    // The callbacks run last, so that an override sees the new superview and window already in
    // place.
    view->didMoveToSuperview();
    view->notifyMovedToWindow();
}

void UIView::bringSubviewToFront(const std::shared_ptr<UIView>& view) {
    const auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it != subviews_.end() && it + 1 != subviews_.end()) {
        // Moves the view to the end and closes the gap, keeping the others in order: A, B, C
        // becomes B, C, A for A. The parent stays the same, so neither layout nor callbacks are
        // due.
        std::rotate(it, it + 1, subviews_.end());
        noteChange();
    }
}

void UIView::removeFromSuperview() {
    UIView* parent = superview_;
    if (!parent) {
        return;
    }
    // The parent's list may hold the last reference, and erasing it would destroy this view in the
    // middle of the method. The view must therefore be owned by a shared pointer.
    const std::shared_ptr<UIView> keep = shared_from_this();
    // Constraints that tie this view to the tree it leaves go with it.
    for (UIView* holder = parent; holder; holder = holder->superview_) {
        // Gathered first and deactivated after the loop, since deactivating may change the very
        // list being walked. The search starts at the parent, so constraints held by this view or
        // below it stay with the subtree.
        std::vector<std::shared_ptr<NSLayoutConstraint>> leaving;
        for (const auto& c : holder->constraints_) {
            const auto first = c->firstItem();
            const auto second = c->secondItem();
            if ((first && (first.get() == this || first->isDescendant(*this))) ||
                (second && (second.get() == this || second->isDescendant(*this)))) {
                leaving.push_back(c);
            }
        }
        NSLayoutConstraint::deactivate(leaving);
    }
    std::erase(parent->subviews_, keep);
    superview_ = nullptr;
    parent->needsLayout_ = true;
    noteChange();
    didMoveToSuperview();
    notifyMovedToWindow();
}

// A view counts as its own descendant, which the constraint search in removeFromSuperview and the
// check in insertSubview build on.
bool UIView::isDescendant(const UIView& of) const {
    for (const UIView* v = this; v; v = v->superview_) {
        if (v == &of) {
            return true;
        }
    }
    return false;
}

// Looks at this view first, then goes depth first through the subviews from back to front. The
// first match wins when a tag is used twice.
std::shared_ptr<UIView> UIView::viewWithTag(int wanted) {
    if (tag == wanted) {
        return shared_from_this();
    }
    for (const auto& subview : subviews_) {
        if (auto found = subview->viewWithTag(wanted)) {
            return found;
        }
    }
    return nullptr;
}

// Only the topmost view of the tree is tested, so the result is null while the tree hangs in no
// window.
std::shared_ptr<UIWindow> UIView::window() const {
    const UIView* root = this;
    while (root->superview_) {
        root = root->superview_;
    }
    auto* window = dynamic_cast<const UIWindow*>(root);
    return window ? std::const_pointer_cast<UIWindow>(
                        std::static_pointer_cast<const UIWindow>(window->shared_from_this()))
                  : nullptr;
}

// Tells the whole subtree, parents before children. It follows every insertion and removal, even
// when the window is the same as before, so overrides cannot take the call as proof of a new
// window.
void UIView::notifyMovedToWindow() {
    didMoveToWindow();
    for (const auto& subview : subviews_) {
        subview->notifyMovedToWindow();
    }
}

void UIView::addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint) {
    if (constraint && std::find(constraints_.begin(), constraints_.end(), constraint) == constraints_.end()) {
        constraints_.push_back(constraint);
        needsLayout_ = true;
        noteChange();
    }
}

void UIView::removeConstraint(const NSLayoutConstraint* constraint) {
    std::erase_if(constraints_, [&](const auto& c) { return c.get() == constraint; });
    needsLayout_ = true;
    noteChange();
}

void UIView::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared before the pass, so a request for layout made during it is kept for the next
        // call.
        needsLayout_ = false;
        layoutSubviews();
        // The controller hears of it once this view's subviews are placed, but before they lay out
        // their own contents.
        if (controller_) {
            controller_->viewDidLayoutSubviews();
        }
    }
    // Copy: a layout pass may change the list.
    const auto subviews = subviews_;
    // Goes down even when this view had nothing to do, as a descendant may be marked on its own.
    // Subviews resized just above are marked by setFrame and get their layout in this same pass.
    for (const auto& subview : subviews) {
        subview->layoutIfNeeded();
    }
}

void UIView::layoutSubviews() { layoutConstrainedSubviews(); }

namespace {

// The attribute's value for a view whose frame (in the common coordinates)
// is `r`; leading and trailing are left and right (left-to-right text).
double valueOf(const CGRect& r, NSLayoutAttribute a) {
    using A = NSLayoutAttribute;
    switch (a) {
        case A::left:
        case A::leading: return r.minX();
        case A::right:
        case A::trailing: return r.maxX();
        case A::top: return r.minY();
        case A::bottom: return r.maxY();
        case A::width: return r.width();
        case A::height: return r.height();
        case A::centerX: return r.midX();
        case A::centerY: return r.midY();
        case A::notAnAttribute: break;
    }
    return 0.0;
}

// Start and length on one axis from what the constraints fixed.
void solveAxis(std::optional<double> start, std::optional<double> end, std::optional<double> centre,
               std::optional<double> length, double& origin, double& size) {
    // Two edges outrank a given length: start 10 and end 110 make 100, whatever the length says.
    if (start && end) {
        origin = *start;
        size = *end - *start;
    } else if (length) {
        // A length with no position keeps the origin passed in.
        size = *length;
        if (start) origin = *start;
        else if (end) origin = *end - size;
        else if (centre) origin = *centre - size / 2;
    } else if (centre && start) {
        origin = *start;
        // The centre lies half a length from the start, so start 10 and centre 60 give 100.
        size = 2 * (*centre - *start);
    } else if (centre && end) {
        size = 2 * (*end - *centre);
        origin = *end - size;
    } else if (start) {
        // With one position and nothing else, the size passed in stands. With nothing fixed, the
        // axis stays as it was.
        origin = *start;
    } else if (end) {
        origin = *end - size;
    } else if (centre) {
        origin = *centre - size / 2;
    }
}

}  // namespace

// A single pass in list order, with no solver: a subview tied to a sibling further on in the list
// is placed by the frame that sibling had before this pass. Relations other than equal are
// skipped.
void UIView::layoutConstrainedSubviews() {
    // Each constrained subview is placed from the equalities that tie it to
    // this view or to a sibling placed before it; constraints live here or
    // on the subview itself (its own width and height).
    for (const auto& subview : subviews_) {
        if (subview->translatesAutoresizingMaskIntoConstraints) {
            continue;
        }
        // Holds one value per attribute. Where two constraints fix the same one, the later wins,
        // and the subview's own are considered after this view's.
        std::map<NSLayoutAttribute, double> fixed;
        const auto consider = [&](const std::shared_ptr<NSLayoutConstraint>& c) {
            if (!c->isActive() || c->relation() != NSLayoutRelation::equal) {
                return;
            }
            auto first = c->firstItem();
            auto second = c->secondItem();
            NSLayoutAttribute mine = c->firstAttribute();
            NSLayoutAttribute theirs = c->secondAttribute();
            double multiplier = c->multiplier();
            double constant = c->constant;
            if (first != subview) {
                if (second != subview || multiplier == 0.0) {
                    return;
                }
                // other.a = sub.b × m + k  ⇒  sub.b = other.a / m − k / m
                std::swap(first, second);
                std::swap(mine, theirs);
                // The constant is divided before the multiplier is replaced, as it needs the old
                // one. If other.width = sub.width × 2 + 10 and the other is 110 wide, this gives a
                // constant of -5 and a multiplier of 0.5, so the subview is 55 - 5 = 50 wide.
                constant = -constant / multiplier;
                multiplier = 1.0 / multiplier;
            }
            double reference = 0.0;
            // Without a second item, as for a fixed width, the reference stays 0 and the value is
            // just the constant. The bounds and the siblings' frames are both in this view's
            // coordinates, so their values can be compared directly.
            if (second) {
                CGRect r;
                if (second.get() == this) {
                    r = bounds_;
                } else if (second->superview_ == this) {
                    r = second->frame();
                } else {
                    return;  // only the superview and siblings take part
                }
                reference = valueOf(r, theirs);
            }
            fixed[mine] = reference * multiplier + constant;
        };
        for (const auto& c : constraints_) consider(c);
        for (const auto& c : subview->constraints_) consider(c);
        if (fixed.empty()) {
            continue;
        }
        const auto get = [&](NSLayoutAttribute a, NSLayoutAttribute b = NSLayoutAttribute::notAnAttribute)
            -> std::optional<double> {
            if (auto it = fixed.find(a); it != fixed.end()) return it->second;
            if (auto it = fixed.find(b); it != fixed.end()) return it->second;
            return std::nullopt;
        };
        // Starting from the present frame lets solveAxis leave alone whatever the constraints do
        // not fix.
        CGRect f = subview->frame();
        using A = NSLayoutAttribute;
        solveAxis(get(A::leading, A::left), get(A::trailing, A::right), get(A::centerX), get(A::width),
                  f.origin.x, f.size.width);
        solveAxis(get(A::top), get(A::bottom), get(A::centerY), get(A::height), f.origin.y,
                  f.size.height);
        subview->setFrame(f);
    }
}

void UIView::draw(const CGRect&) {}

// Draws this view alone, not its subviews. The scope makes the context current for the length of
// draw and ends before the state is restored, and the saved state keeps what draw sets from
// leaking into later drawing.
void UIView::display(CGContext& context) {
    context.saveGState();
    {
        CurrentContextScope current(context);
        draw(bounds_);
    }
    context.restoreGState();
    needsDisplay_ = false;
}

std::shared_ptr<UIView> UIView::hitTest(CGPoint point, const UIEvent* event) {
    // The view's own area is tested before its subviews, so a part of a subview that sticks out of
    // this view takes no touches, whether or not it is clipped.
    if (hidden_ || !isUserInteractionEnabled || alpha_ < 0.01 || !pointInside(point, event)) {
        return nullptr;
    }
    // Walks from the front backwards, so the view on top gets the touch. If no subview takes the
    // point, this view does.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        const CGPoint inSub = (*it)->convertFrom(point, this);
        if (auto hit = (*it)->hitTest(inSub, event)) {
            return hit;
        }
    }
    return shared_from_this();
}

bool UIView::pointInside(CGPoint point, const UIEvent*) const { return bounds_.contains(point); }

CGAffineTransform UIView::transformToSuperview() const {
    // Bounds origin → local centre → transform → centre in the superview.
    return CGAffineTransform::makeTranslation(-bounds_.origin.x - bounds_.size.width / 2,
                                              -bounds_.origin.y - bounds_.size.height / 2)
        .concatenating(transform_)
        .concatenating(CGAffineTransform::makeTranslation(center_.x, center_.y));
}

// Chains the steps from this view upwards. The root's own centre and transform stay out, so in a
// tree without a window the result is in the topmost view's coordinates.
CGPoint UIView::convertToWindow(CGPoint point) const {
    CGAffineTransform t = CGAffineTransform::identity();
    for (const UIView* v = this; v; v = v->superview_) {
        if (!v->superview_) {
            break;  // the root's own coordinates are the window's
        }
        t = t.concatenating(v->transformToSuperview());
    }
    return t.apply(point);
}

CGPoint UIView::convertFromWindow(CGPoint point) const {
    CGAffineTransform t = CGAffineTransform::identity();
    for (const UIView* v = this; v; v = v->superview_) {
        if (!v->superview_) {
            break;
        }
        t = t.concatenating(v->transformToSuperview());
    }
    // The same chain as in convertToWindow, inverted once as a whole, so the two undo each other.
    return t.inverted().apply(point);
}

// Goes by way of the root's coordinates, so both views have to be in the same tree for the result
// to mean anything. A null target stands for the window.
CGPoint UIView::convert(CGPoint point, const UIView* to) const {
    const CGPoint inWindow = convertToWindow(point);
    return to ? to->convertFromWindow(inWindow) : inWindow;
}

CGPoint UIView::convertFrom(CGPoint point, const UIView* from) const {
    return convertFromWindow(from ? from->convertToWindow(point) : point);
}

CGRect UIView::convert(const CGRect& rect, const UIView* to) const {
    const CGRect r = rect.standardized();
    const CGPoint a = convert(CGPoint{r.minX(), r.minY()}, to);
    const CGPoint b = convert(CGPoint{r.maxX(), r.maxY()}, to);
    // Mirroring can swap the two corners, so the smaller coordinates become the origin and the
    // size is kept positive.
    return CGRect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    if (!recognizer) {
        return;
    }
    // A recognizer belongs to one view at a time, so it leaves its old one first. The view owns it
    // while it refers back only weakly, which keeps the two from holding each other alive.
    if (auto old = recognizer->view()) {
        old->removeGestureRecognizer(recognizer.get());
    }
    recognizers_.push_back(recognizer);
    recognizer->setView(weak_from_this());
}

bool UIView::gestureRecognizerShouldBegin(const UIGestureRecognizer&) { return true; }

void UIView::removeGestureRecognizer(const UIGestureRecognizer* recognizer) {
    std::erase_if(recognizers_, [&](const auto& r) {
        if (r.get() == recognizer) {
            // The back link is cleared before the entry goes, as the recognizer may live on with
            // another owner.
            r->setView({});
            return true;
        }
        return false;
    });
}

// A view's controller comes before its superview, so touches the view does not take reach the
// controller first, and where they go from there is up to the controller's own next responder.
UIResponder* UIView::nextResponder() const {
    if (controller_) {
        return controller_;
    }
    return superview_;
}

}  // namespace platform::ui
