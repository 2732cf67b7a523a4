#pragma once

#include "platform/ui/control.h"
#include "platform/ui/font.h"

#include <string>

namespace platform::ui {

// A one-line text entry: its text (which a host or test types with
// setText, sending editingChanged as typing does) or, while empty, its
// placeholder in grey.
class UITextField : public UIControl {
public:
    using UIControl::UIControl;

    // Absent text reads as empty, as on the platform.
    const std::string& text() const { return text_; }
    void setText(std::string text);
    // Replaces the text as the user would, and reports it.
    void type(std::string text);

    std::string placeholder;
    UIFont font{"HelveticaNeue", 15};
    UIColor textColor = UIColor::black();

    void draw(const CGRect& rect) override;

private:
    std::string text_;
};

}  // namespace platform::ui
