/*
 * Builds a modal alert from the title, message, actions and text fields collected beforehand.
 * loadView() turns them into labels and buttons and hands them to a screen view, which stacks them
 * down the card on each layout pass and tells the card where its thin lines go. A tap on a button
 * comes back to the controller as an index into its actions, and tapAction() dismisses before it
 * runs the handler. Actions and fields added once the view is loaded get no place on the card.
 */
#include "platform/ui/alert_controller.h"

#include "platform/ui/attributed_string.h"
#include "platform/ui/button.h"
#include "platform/ui/graphics_context.h"
#include "platform/ui/label.h"

#include <algorithm>

namespace platform::ui {

namespace {

constexpr double cardWidth = 270.0;
constexpr double buttonHeight = 44.0;
constexpr double fieldHeight = 28.0;

// The white rounded card the alert's parts sit on.
class AlertCard : public UIView {
public:
    using UIView::UIView;
    void draw(const CGRect&) override {
        CGContext* context = UIGraphicsGetCurrentContext();
        if (!context) return;
        context->setFillColor(UIColor::white(0.97, 1));
        context->fillPath(UIBezierPath::roundedRect(bounds(), 13));
        context->setFillColor(UIColor::white(0.8, 1));
        for (const double y : separators) {
            context->fill({0, y, bounds().width(), 0.5});
        }
        // Dividers span only the bottom buttonHeight of the card, so a side-by-side button row has
        // to be the last thing laid out.
        for (const double x : dividers) {
            context->fill({x, bounds().height() - buttonHeight, 0.5, buttonHeight});
        }
    }
    // Both are in the card's own coordinates: the top of each button row, and the x between
    // buttons that share a row. The screen's layout refills them before it asks for a redraw.
    std::vector<double> separators;
    std::vector<double> dividers;
};

// Dims the screen and keeps the card centred in it.
class AlertScreen : public UIView {
public:
    AlertScreen(const CGRect& frame, std::shared_ptr<AlertCard> card, std::shared_ptr<UILabel> title,
                std::shared_ptr<UILabel> message, std::vector<std::shared_ptr<UITextField>> fields,
                std::vector<std::shared_ptr<UIButton>> buttons)
        : UIView(frame), card_(std::move(card)), title_(std::move(title)), message_(std::move(message)),
          fields_(std::move(fields)), buttons_(std::move(buttons)) {
        setBackgroundColor(UIColor::white(0.0, 0.4));
        addSubview(card_);
        for (const auto& v : {title_, message_}) card_->addSubview(v);
        for (const auto& f : fields_) card_->addSubview(f);
        for (const auto& b : buttons_) card_->addSubview(b);
    }

    // Here y is the next free position in the card and, at the end, the card's height. With two
    // buttons, no fields, a title 20 high and a message 16 high it goes 20, 44, 64, then 76 after
    // the gap; the buttons sit at 76 and the card is 120 high.
    void layoutSubviews() override {
        UIView::layoutSubviews();
        const double inner = cardWidth - 32;
        double y = 20;
        const auto place = [&](UILabel& label) {
            // An empty label takes no height and adds no gap, so an alert without a title starts
            // with its message at the top margin.
            if (label.text().empty()) {
                label.setFrame({16, y, inner, 0});
                return;
            }
            const NSAttributedString text(label.text(), {label.font, {}, {}});
            const double h = text.boundingRect({inner, 0}, NSStringDrawingOptions::usesLineFragmentOrigin)
                                 .size.height;
            label.setFrame({16, y, inner, h});
            y += h + 4;
        };
        place(*title_);
        place(*message_);
        y += 12;
        for (const auto& field : fields_) {
            field->setFrame({16, y, inner, fieldHeight});
            y += fieldHeight + 8;
        }
        // Layout can run many times; without clearing, lines from earlier passes would stay at
        // their old positions.
        card_->separators.clear();
        card_->dividers.clear();
        // Exactly two buttons share a row, 135 wide each; any other number is stacked at full
        // width, with a line above each.
        const bool sideBySide = buttons_.size() == 2;
        if (sideBySide) {
            card_->separators.push_back(y);
            card_->dividers.push_back(cardWidth / 2);
            buttons_[0]->setFrame({0, y, cardWidth / 2, buttonHeight});
            buttons_[1]->setFrame({cardWidth / 2, y, cardWidth / 2, buttonHeight});
            y += buttonHeight;
        } else {
            for (const auto& button : buttons_) {
                card_->separators.push_back(y);
                button->setFrame({0, y, cardWidth, buttonHeight});
                y += buttonHeight;
            }
        }
        const CGRect b = bounds();
        card_->setFrame({b.midX() - cardWidth / 2, b.midY() - y / 2, cardWidth, y});
        // The lines may have moved even where the card's frame is the same as before, so the
        // redraw is asked for explicitly.
        card_->setNeedsDisplay();
    }

private:
    std::shared_ptr<AlertCard> card_;
    std::shared_ptr<UILabel> title_;
    std::shared_ptr<UILabel> message_;
    std::vector<std::shared_ptr<UITextField>> fields_;
    std::vector<std::shared_ptr<UIButton>> buttons_;
};

}  // namespace

UIAlertController::UIAlertController(std::optional<std::string> title, std::optional<std::string> message,
                                     UIAlertControllerStyle preferredStyle)
    : title_(std::move(title)), message_(std::move(message)), style_(preferredStyle) {}

void UIAlertController::addAction(UIAlertAction action) { actions_.push_back(std::move(action)); }

// The handler runs before the field is stored, so textFields() does not yet contain the new field
// while it is being configured.
void UIAlertController::addTextField(const std::function<void(UITextField&)>& configurationHandler) {
    if (style_ != UIAlertControllerStyle::alert) {
        return;  // the platform refuses text fields in action sheets
    }
    auto field = std::make_shared<UITextField>();
    if (configurationHandler) configurationHandler(*field);
    textFields_.push_back(std::move(field));
}

bool UIAlertController::tapAction(std::size_t index) {
    if (index >= actions_.size() || !actions_[index].isEnabled) {
        return false;
    }
    // The handler gets a copy, and `keep` holds the controller, since dismissing may release the
    // last other reference to it and the handler may add actions, which can move the vector's
    // elements. The controller must therefore be owned by a shared_ptr.
    const UIAlertAction action = actions_[index];
    const auto keep = shared_from_this();
    dismiss(false);
    if (action.handler) action.handler(action);
    return true;
}

// The first action with the title decides: if it is disabled the result is false, even when a
// later one with the same title is enabled.
bool UIAlertController::tapAction(const std::string& title) {
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        if (actions_[i].title == title) return tapAction(i);
    }
    return false;
}

void UIAlertController::loadView() {
    auto title = std::make_shared<UILabel>();
    title->font = UIFont("HelveticaNeue-Bold", 17);
    title->textAlignment = NSTextAlignment::center;
    title->numberOfLines = 0;
    title->setText(title_.value_or(""));
    auto message = std::make_shared<UILabel>();
    message->font = UIFont("HelveticaNeue", 13);
    message->textAlignment = NSTextAlignment::center;
    message->numberOfLines = 0;
    message->setText(message_.value_or(""));
    std::vector<std::shared_ptr<UIButton>> buttons;
    // The controller owns its view, which owns the buttons and their targets, so a strong pointer
    // in a target would be a cycle that keeps the alert alive for good. The index stays right
    // because actions are only ever appended.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        auto button = std::make_shared<UIButton>();
        button->setTitle(actions_[i].title);
        button->titleFont = UIFont(actions_[i].style == UIAlertActionStyle::cancel ? "HelveticaNeue-Bold"
                                                                                    : "HelveticaNeue",
                                   17);
        if (actions_[i].style == UIAlertActionStyle::destructive) {
            button->tintColor = UIColor(1.0, 0.23, 0.19, 1);
        }
        button->addTarget(
            [weak, i](UIControl&) {
                if (auto self = std::static_pointer_cast<UIAlertController>(weak.lock())) self->tapAction(i);
            },
            UIControlEvent::touchUpInside);
        buttons.push_back(std::move(button));
    }
    // The fields are shared with the controller, not copied, so an action's handler can read what
    // was typed through textFields() after the alert is dismissed.
    setView(std::make_shared<AlertScreen>(defaultViewFrame, std::make_shared<AlertCard>(), title, message,
                                          textFields_, buttons));
}

}  // namespace platform::ui
