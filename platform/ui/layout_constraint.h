#pragma once

#include <memory>
#include <vector>

namespace platform::ui {

class UIView;
class NSLayoutConstraint;

enum class NSLayoutAttribute {
    notAnAttribute,
    left,
    right,
    top,
    bottom,
    leading,
    trailing,
    width,
    height,
    centerX,
    centerY,
};

enum class NSLayoutRelation { lessThanOrEqual, equal, greaterThanOrEqual };

// One edge, centre line or dimension of a view, from which constraints are
// made: view->topAnchor().constraint(other->topAnchor()).
class NSLayoutAnchor {
public:
    NSLayoutAnchor(std::weak_ptr<UIView> item, NSLayoutAttribute attribute)
        : item_(std::move(item)), attribute_(attribute) {}

    std::shared_ptr<NSLayoutConstraint> constraint(const NSLayoutAnchor& equalTo,
                                                   double constant = 0.0) const;
    // Dimensions only: a fixed width or height.
    std::shared_ptr<NSLayoutConstraint> constraint(double equalToConstant) const;

    std::shared_ptr<UIView> item() const { return item_.lock(); }
    NSLayoutAttribute attribute() const { return attribute_; }

private:
    std::weak_ptr<UIView> item_;
    NSLayoutAttribute attribute_;
};

// first.attribute = second.attribute × multiplier + constant, kept by the
// nearest common ancestor of its views while active. Layout resolves the
// equalities of each view against its superview and siblings, axis by axis
// (edges, centre and size); inequalities are kept but not solved.
class NSLayoutConstraint : public std::enable_shared_from_this<NSLayoutConstraint> {
public:
    NSLayoutConstraint(std::weak_ptr<UIView> firstItem, NSLayoutAttribute firstAttribute,
                       NSLayoutRelation relation, std::weak_ptr<UIView> secondItem,
                       NSLayoutAttribute secondAttribute, double multiplier, double constant);

    // Installs every constraint on its views' nearest common ancestor in one
    // step and asks that view for a layout pass; the ancestor keeps it.
    // Constraints whose views share no ancestor stay inactive.
    static void activate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);

    bool isActive() const { return active_; }
    void setActive(bool active);

    std::shared_ptr<UIView> firstItem() const { return firstItem_.lock(); }
    std::shared_ptr<UIView> secondItem() const { return secondItem_.lock(); }
    NSLayoutAttribute firstAttribute() const { return firstAttribute_; }
    NSLayoutAttribute secondAttribute() const { return secondAttribute_; }
    NSLayoutRelation relation() const { return relation_; }
    double multiplier() const { return multiplier_; }
    double constant = 0.0;

private:
    std::weak_ptr<UIView> firstItem_;
    NSLayoutAttribute firstAttribute_;
    NSLayoutRelation relation_;
    std::weak_ptr<UIView> secondItem_;
    NSLayoutAttribute secondAttribute_;
    double multiplier_;
    bool active_ = false;
    std::weak_ptr<UIView> installedOn_;
};

}  // namespace platform::ui
