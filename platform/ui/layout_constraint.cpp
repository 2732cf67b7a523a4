/*
 * Builds constraints from anchors and moves them on and off the view that holds them. An anchor's
 * constraint starts inactive; setActive finds the nearest view containing both items and hands the
 * constraint to it. Items and holder are referenced weakly, so a constraint does not keep views
 * alive.
 */
#include "platform/ui/layout_constraint.h"

#include "platform/ui/view.h"

namespace platform::ui {

std::shared_ptr<NSLayoutConstraint> NSLayoutAnchor::constraint(const NSLayoutAnchor& equalTo,
                                                               double constant) const {
    // With constant 8 this reads: first = second x 1.0 + 8.
    return std::make_shared<NSLayoutConstraint>(item_, attribute_, NSLayoutRelation::equal,
                                                equalTo.item_, equalTo.attribute_, 1.0, constant);
}

std::shared_ptr<NSLayoutConstraint> NSLayoutAnchor::constraint(double equalToConstant) const {
    // Without a second item, commonAncestor returns the first view, so a fixed width or height is
    // held by the view it sizes.
    return std::make_shared<NSLayoutConstraint>(item_, attribute_, NSLayoutRelation::equal,
                                                std::weak_ptr<UIView>{},
                                                NSLayoutAttribute::notAnAttribute, 1.0, equalToConstant);
}

NSLayoutConstraint::NSLayoutConstraint(std::weak_ptr<UIView> firstItem, NSLayoutAttribute firstAttribute,
                                       NSLayoutRelation relation, std::weak_ptr<UIView> secondItem,
                                       NSLayoutAttribute secondAttribute, double multiplier,
                                       double constant)
    : constant(constant),
      firstItem_(std::move(firstItem)),
      firstAttribute_(firstAttribute),
      relation_(relation),
      secondItem_(std::move(secondItem)),
      secondAttribute_(secondAttribute),
      multiplier_(multiplier) {}

namespace {

// The nearest view that both views are in (a view is in itself).
std::shared_ptr<UIView> commonAncestor(const std::shared_ptr<UIView>& a, const std::shared_ptr<UIView>& b) {
    if (!b) {
        return a;
    }
    // Climbs from a, so the first view that also contains b is the nearest. For two siblings, a
    // itself fails the test and their superview passes.
    for (std::shared_ptr<UIView> v = a; v; v = v->superview()) {
        if (b->isDescendant(*v)) {
            return v;
        }
    }
    return nullptr;
}

}  // namespace

void NSLayoutConstraint::activate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (const auto& c : constraints) {
        if (c) c->setActive(true);
    }
}

void NSLayoutConstraint::deactivate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (const auto& c : constraints) {
        if (c) c->setActive(false);
    }
}

void NSLayoutConstraint::setActive(bool active) {
    // Repeating a call changes nothing, so an active constraint is not added to its holder twice.
    if (active == active_) {
        return;
    }
    if (!active) {
        if (auto holder = installedOn_.lock()) {
            holder->removeConstraint(this);
        }
        installedOn_.reset();
        active_ = false;
        return;
    }
    const auto self = weak_from_this().lock();
    const auto holder = commonAncestor(firstItem(), secondItem());
    // Stays inactive when no shared_ptr owns the constraint, the first view is gone or the views
    // share no ancestor. A later call can try again, for instance once both are in one hierarchy.
    if (!self || !holder) {
        return;
    }
    // The state is set before the holder is called, so the constraint already reports itself
    // active there.
    active_ = true;
    installedOn_ = holder;
    holder->addConstraint(self);
}

}  // namespace platform::ui
