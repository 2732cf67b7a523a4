#pragma once

// Internal to the UI layer: what the document picker shows.

#include "platform/ui/button.h"
#include "platform/ui/document_picker_appearance.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

// One entry of the folder the picker shows.
struct PickerEntry {
    std::string name;
    bool isFolder = false;
    std::uintmax_t size = 0;  // bytes; files only
    bool choosable = false;   // a file that can be picked here
};

// The picker's screen, filling the window: a bar of two rows (Cancel, the
// title and, where the picker has one, its action button; then Up and the
// place shown) over the rows of the folder's entries, folders first. A tap
// on a folder's row opens it, one on a file that can be chosen picks it;
// the others are drawn dimmed and take no tap. The screen only tells its
// handlers what the person does; the picker decides.
class DocumentPickerScreen : public UIView {
public:
    // The bar's height and its two rows; the rows of entries follow it.
    static constexpr double kBarHeight = 108;
    static constexpr CGRect kFirstRow{16, 12, 96, 40};   // Cancel; the action button mirrors it on the right
    static constexpr CGRect kSecondRow{16, 60, 96, 36};  // Up; the place follows it

    // `actionTitle` empty: no action button.
    static std::shared_ptr<DocumentPickerScreen> create(const UIDocumentPickerAppearance& appearance,
                                                        const std::string& title, const std::string& actionTitle);

    std::function<void()> onCancel;
    std::function<void()> onAction;
    std::function<void()> onUp;
    // A folder's row, or a file's that can be chosen.
    std::function<void(const PickerEntry&)> onChoose;

    // Shows a place: its text on the bar, its entries (or, with none, the
    // note in their stead), and whether Up leads anywhere. The rows of
    // another place start at the top; those of the place shown are left
    // scrolled as they were.
    void show(const std::string& place, std::vector<PickerEntry> entries, const std::string& note, bool canGoUp);

    const std::vector<PickerEntry>& entries() const;
    const std::shared_ptr<UITableView>& table() const { return table_; }
    const std::shared_ptr<UIButton>& cancelButton() const { return cancel_; }
    const std::shared_ptr<UIButton>& upButton() const { return up_; }
    // Null when the picker has no action.
    const std::shared_ptr<UIButton>& actionButton() const { return action_; }

    void layoutSubviews() override;

private:
    class Rows;
    explicit DocumentPickerScreen(const UIDocumentPickerAppearance& appearance);

    std::shared_ptr<Rows> rows_;
    std::shared_ptr<UIView> bar_;
    std::shared_ptr<UILabel> title_;
    std::shared_ptr<UILabel> place_;
    std::shared_ptr<UILabel> note_;
    std::shared_ptr<UITableView> table_;
    std::shared_ptr<UIButton> cancel_;
    std::shared_ptr<UIButton> up_;
    std::shared_ptr<UIButton> action_;
    std::string placeText_;
};

}  // namespace platform::ui
