#pragma once

#include "platform/ui/label.h"
#include "platform/ui/view.h"

#include <memory>
#include <string>

namespace platform::ui {

struct IndexPath {
    int section = 0;
    int row = 0;
    bool operator==(const IndexPath&) const = default;
};

// One row of a table: a content view that fills it (where a prototype puts
// its subviews) and, on first use, a text label in it. Cells are reused:
// the table hands a cell that scrolled away or was reloaded to the next
// dequeue of the same identifier, after prepareForReuse().
class UITableViewCell : public UIView {
public:
    explicit UITableViewCell(std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    std::shared_ptr<UIView> contentView() const { return contentView_; }
    // Made (and added to the content view) on first use.
    std::shared_ptr<UILabel> textLabel();

    virtual void prepareForReuse() {}
    bool isSelected() const { return selected_; }
    void setSelected(bool selected) {
        selected_ = selected;
        setNeedsDisplay();
    }

    void layoutSubviews() override;
    void draw(const CGRect& rect) override;

private:
    std::string reuseIdentifier_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UILabel> textLabel_;
    bool selected_ = false;
};

}  // namespace platform::ui
