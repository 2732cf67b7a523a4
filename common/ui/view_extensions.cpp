/*
 * Ties a view's four edges to its superview's.
 */
#include "common/ui/view_extensions.h"

namespace zov {

void pinToSuperviewEdges(platform::ui::UIView& view) {
    const auto superview = view.superview();
    if (!superview) {
        return;
    }
    // Must be off, or constraints derived from the view's old frame would conflict with the four
    // activated below.
    view.translatesAutoresizingMaskIntoConstraints = false;
    platform::ui::NSLayoutConstraint::activate({
        view.topAnchor().constraint(superview->topAnchor()),
        view.leadingAnchor().constraint(superview->leadingAnchor()),
        view.bottomAnchor().constraint(superview->bottomAnchor()),
        view.trailingAnchor().constraint(superview->trailingAnchor()),
    });
}

}  // namespace zov
