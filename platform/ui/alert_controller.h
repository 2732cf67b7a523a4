#pragma once

#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class UIAlertController;

enum class UIAlertActionStyle { defaultStyle, cancel, destructive };
enum class UIAlertControllerStyle { actionSheet, alert };

// One button of an alert: its title, style and what it does.
struct UIAlertAction {
    std::string title;
    UIAlertActionStyle style = UIAlertActionStyle::defaultStyle;
    std::function<void(const UIAlertAction&)> handler;
    bool isEnabled = true;
};

// A modal message with buttons and, in the alert style, text fields. A
// button (tapped, or pressed through tapAction) dismisses the alert and
// then runs its handler. The alert draws as a centred card over a dimmed
// screen.
class UIAlertController : public UIViewController {
public:
    UIAlertController(std::optional<std::string> title, std::optional<std::string> message,
                      UIAlertControllerStyle preferredStyle);

    std::optional<std::string> alertTitle() const { return title_; }
    std::optional<std::string> message() const { return message_; }
    UIAlertControllerStyle preferredStyle() const { return style_; }

    void addAction(UIAlertAction action);
    const std::vector<UIAlertAction>& actions() const { return actions_; }
    // Alert style only; the handler configures the new field.
    void addTextField(const std::function<void(UITextField&)>& configurationHandler = {});
    const std::vector<std::shared_ptr<UITextField>>& textFields() const { return textFields_; }

    // Presses the button at `index` (or with `title`): the alert is
    // dismissed, then the handler runs. False when there is no such
    // enabled button.
    bool tapAction(std::size_t index);
    bool tapAction(const std::string& title);

    void loadView() override;

private:
    std::optional<std::string> title_;
    std::optional<std::string> message_;
    UIAlertControllerStyle style_;
    std::vector<UIAlertAction> actions_;
    std::vector<std::shared_ptr<UITextField>> textFields_;
};

}  // namespace platform::ui
