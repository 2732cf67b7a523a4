/*
 * Keeps a row's content view and optional label fitted to the cell, and paints the selection and
 * the line below the row. The 320 by 44 frames set at construction only serve until the table
 * sizes the cell and layoutSubviews() runs.
 */
#include "platform/ui/table_view_cell.h"

#include "platform/ui/graphics_context.h"

namespace platform::ui {

UITableViewCell::UITableViewCell(std::string reuseIdentifier)
    : UIView(CGRect(0, 0, 320, 44)), reuseIdentifier_(std::move(reuseIdentifier)),
      contentView_(std::make_shared<UIView>(CGRect(0, 0, 320, 44))) {
    setBackgroundColor(UIColor::whiteColor());
    addSubview(contentView_);
}

std::shared_ptr<UILabel> UITableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<UILabel>(contentView_->bounds().insetBy(16, 0));
        contentView_->addSubview(textLabel_);
    }
    return textLabel_;
}

void UITableViewCell::layoutSubviews() {
    UIView::layoutSubviews();
    contentView_->setFrame(bounds());
    if (textLabel_) {
        textLabel_->setFrame(bounds().insetBy(16, 0));
    }
}

void UITableViewCell::draw(const CGRect&) {
    CGContext* context = UIGraphicsGetCurrentContext();
    if (!context) return;
    const CGRect b = bounds();
    if (selected_) {
        context->setFillColor(UIColor::white(0.85, 1));
        context->fill(b);
    }
    context->setFillColor(UIColor::white(0.78, 1));
    // Painted after the selection so that it shows on top of it. The line starts 16 points in,
    // level with the label, and in a 44-point row covers 43.5 to 44.
    context->fill({b.minX() + 16, b.maxY() - 0.5, b.width() - 16, 0.5});
}

}  // namespace platform::ui
