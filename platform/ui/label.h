#pragma once

#include "platform/ui/attributed_string.h"
#include "platform/ui/view.h"

#include <string>

namespace platform::ui {

// A view that shows text: wrapped to its width, centred vertically, cut
// off with an ellipsis past `numberOfLines` lines (0: no limit).
class UILabel : public UIView {
public:
    using UIView::UIView;

    std::string text() const { return text_; }
    void setText(std::string text) {
        text_ = std::move(text);
        setNeedsDisplay();
    }
    UIFont font{"HelveticaNeue", 17};
    UIColor textColor = UIColor::black();
    NSTextAlignment textAlignment = NSTextAlignment::natural;
    int numberOfLines = 1;

    void draw(const CGRect& rect) override;

private:
    std::string text_;
};

}  // namespace platform::ui
