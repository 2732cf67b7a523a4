#pragma once

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/touch.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::ui {

class CGContext;
class UIGestureRecognizer;
class UIViewController;
class UIWindow;

enum class UIViewContentMode { scaleToFill, scaleAspectFit, scaleAspectFill, redraw, center };

// A rectangle on screen with its subviews: geometry (frame, bounds, centre,
// transform about the centre), look (background, alpha, hidden, clipping),
// hierarchy, constraint layout, touch handling and gesture recognisers.
// Drawing happens in draw(), into the current context, when a view tree is
// rendered (see view_snapshot.h). Views live in std::shared_ptr; a view
// holds its subviews and a weak link to its superview. Main thread only.
class UIView : public UIResponder, public std::enable_shared_from_this<UIView> {
public:
    explicit UIView(const CGRect& frame = {});
    ~UIView() override;
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    // --- Geometry. The frame is in the superview's coordinates: the
    // bounds' size placed at the centre and transformed about it.
    CGRect frame() const;
    // Sets centre and size as if the transform were the identity.
    void setFrame(const CGRect& frame);
    CGRect bounds() const { return bounds_; }
    void setBounds(const CGRect& bounds);
    CGPoint center() const { return center_; }
    void setCenter(CGPoint center);
    CGAffineTransform transform() const { return transform_; }
    void setTransform(const CGAffineTransform& transform);

    // --- Look.
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    std::optional<UIColor> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<UIColor> color);
    bool clipsToBounds = false;
    bool isUserInteractionEnabled = true;
    bool isMultipleTouchEnabled = false;
    UIViewContentMode contentMode = UIViewContentMode::scaleToFill;
    int tag = 0;

    // --- Hierarchy.
    // Null also while the superview is still being constructed.
    std::shared_ptr<UIView> superview() const {
        return superview_ ? superview_->weak_from_this().lock() : nullptr;
    }
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<UIView>& view);
    void insertSubview(const std::shared_ptr<UIView>& view, std::size_t at);
    void bringSubviewToFront(const std::shared_ptr<UIView>& view);
    void removeFromSuperview();
    bool isDescendant(const UIView& of) const;
    // This view or the first descendant (depth first) with the tag.
    std::shared_ptr<UIView> viewWithTag(int tag);
    // The window at the root of the tree, if the root is one.
    std::shared_ptr<UIWindow> window() const;
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}

    // --- Constraint layout.
    bool translatesAutoresizingMaskIntoConstraints = true;
    NSLayoutAnchor topAnchor() { return {weak_from_this(), NSLayoutAttribute::top}; }
    NSLayoutAnchor bottomAnchor() { return {weak_from_this(), NSLayoutAttribute::bottom}; }
    NSLayoutAnchor leadingAnchor() { return {weak_from_this(), NSLayoutAttribute::leading}; }
    NSLayoutAnchor trailingAnchor() { return {weak_from_this(), NSLayoutAttribute::trailing}; }
    NSLayoutAnchor leftAnchor() { return {weak_from_this(), NSLayoutAttribute::left}; }
    NSLayoutAnchor rightAnchor() { return {weak_from_this(), NSLayoutAttribute::right}; }
    NSLayoutAnchor widthAnchor() { return {weak_from_this(), NSLayoutAttribute::width}; }
    NSLayoutAnchor heightAnchor() { return {weak_from_this(), NSLayoutAttribute::height}; }
    NSLayoutAnchor centerXAnchor() { return {weak_from_this(), NSLayoutAttribute::centerX}; }
    NSLayoutAnchor centerYAnchor() { return {weak_from_this(), NSLayoutAttribute::centerY}; }
    // The active constraints installed on this view.
    const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints() const { return constraints_; }
    void addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);
    void removeConstraint(const NSLayoutConstraint* constraint);

    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view and its subtree when asked for; a view
    // controller's root view then tells its controller.
    void layoutIfNeeded();
    // Places the subviews that follow constraints. Override to place
    // subviews by hand (call the base first).
    virtual void layoutSubviews();

    // --- Drawing.
    void setNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    // Counts the changes of every view of the process that may change what a
    // drawing of its tree shows: geometry, look, hierarchy, constraints, and
    // every call of setNeedsDisplay() or setNeedsLayout(); a setter that
    // leaves its value as it was counts none, and neither does drawing. A
    // window draws its tree again only once the count has moved, so a view
    // whose content changes in a way these do not see says so with
    // setNeedsDisplay(). Main thread only.
    static std::uint64_t changeCount();
    // Draws the view's own content in its bounds' coordinates into the
    // current context; the background is already filled, subviews follow.
    virtual void draw(const CGRect& rect);
    // Runs draw() now, with `context` current, and clears the request.
    void display(CGContext& context);

    // --- Touches.
    // The deepest visible, interactive view under the point (in this
    // view's coordinates), or nullptr.
    virtual std::shared_ptr<UIView> hitTest(CGPoint point, const UIEvent* event);
    virtual bool pointInside(CGPoint point, const UIEvent* event) const;

    CGPoint convert(CGPoint point, const UIView* to) const;
    CGPoint convertFrom(CGPoint point, const UIView* from) const;
    CGRect convert(const CGRect& rect, const UIView* to) const;
    // Between this view's coordinates and those of its tree's root.
    CGPoint convertToWindow(CGPoint point) const;
    CGPoint convertFromWindow(CGPoint point) const;

    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    // Asked of the view under the finger and of each view up to the
    // recogniser's own when a recogniser of this view or of an ancestor is
    // about to take the touch; false makes it fail, and the touch stays
    // with the view. Override to keep a touch that already means something
    // here (a drag on a slider's track) from becoming another gesture.
    virtual bool gestureRecognizerShouldBegin(const UIGestureRecognizer& recognizer);
    void removeGestureRecognizer(const UIGestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const {
        return recognizers_;
    }

    UIResponder* nextResponder() const override;

    // The controller whose root view this is (set by the controller).
    UIViewController* viewController() const { return controller_; }
    void setViewController(UIViewController* controller) { controller_ = controller; }

private:
    static void noteChange();
    // Sets `field` to `value` and notes a change, where it differs.
    template <typename T>
    void changeTo(T& field, const T& value) {
        if (!(field == value)) {
            field = value;
            noteChange();
        }
    }
    // This view's coordinates to its superview's.
    CGAffineTransform transformToSuperview() const;
    void notifyMovedToWindow();
    void layoutConstrainedSubviews();

    CGPoint center_;
    CGRect bounds_;
    CGAffineTransform transform_;
    bool hidden_ = false;
    double alpha_ = 1.0;
    std::optional<UIColor> backgroundColor_;
    UIView* superview_ = nullptr;  // the superview owns this view and clears the link when it goes
    std::vector<std::shared_ptr<UIView>> subviews_;
    std::vector<std::shared_ptr<NSLayoutConstraint>> constraints_;
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
    UIViewController* controller_ = nullptr;
    bool needsLayout_ = true;
    bool needsDisplay_ = true;
};

}  // namespace platform::ui
