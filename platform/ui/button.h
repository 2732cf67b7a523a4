#pragma once

#include "platform/ui/control.h"
#include "platform/ui/font.h"
#include "platform/ui/image.h"

#include <memory>
#include <string>

namespace platform::ui {

// A push button: a title (and optionally an image) centred in its bounds,
// drawn in the tint colour, dimmed while pressed or disabled. Its action
// is the touchUpInside event; press() sends it as a finger would.
class UIButton : public UIControl {
public:
    using UIControl::UIControl;

    std::string title() const { return title_; }
    void setTitle(std::string title) {
        title_ = std::move(title);
        setNeedsDisplay();
    }
    std::shared_ptr<UIImage> image;
    UIColor tintColor = UIColor::systemBlue();
    UIFont titleFont{"HelveticaNeue", 15};

    // Sends touchUpInside, as a tap on an enabled button does.
    void press();

    void draw(const CGRect& rect) override;

private:
    std::string title_;
};

}  // namespace platform::ui
