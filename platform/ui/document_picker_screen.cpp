/*
 * Builds and lays out the file picker's screen: a bar of buttons and labels over a table of
 * entries. show() stores the place's text and hands the entries to the Rows object, which is the
 * table's data source and delegate; the table asks it for cells, and an EntryCell draws itself
 * from one entry. Taps travel the other way, from a button or row through a closure with a weak
 * reference to the screen, to the handler its owner set. The place's text is fitted to its width
 * in layoutSubviews(), so show() ends by asking for a layout.
 */
#include "platform/ui/document_picker_screen.h"

#include "platform/ui/attributed_string.h"
#include "platform/ui/image_view.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

constexpr double kMargin = 16;  // at either side of the bar and the rows
constexpr double kGap = 12;     // between the parts of a line
// The table finds its cells by this name, so registration, dequeuing and the cell's constructor
// must agree on it.
constexpr const char* kRowIdentifier = "Entry";

// Rounded up to whole points, so that a frame of this width is not a fraction too narrow for its
// text: 41.2 becomes 42.
double textWidth(const std::string& text, const UIFont& font) {
    TextAttributes attributes;
    attributes.font = font;
    return std::ceil(NSAttributedString(text, attributes).size().width);
}

// The end of `text` that fits `width`, after an ellipsis where the start
// had to go: of a place, its last folders say the most.
std::string fittedFromTheEnd(const std::string& text, const UIFont& font, double width) {
    if (textWidth(text, font) <= width) {
        return text;
    }
    std::vector<std::size_t> starts;  // of the characters after the first
    for (std::size_t i = 1; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the top bits 10. Skipping them keeps substr() from cutting
        // a character in half: "aéb" is the bytes 61 C3 A9 62, and the starts kept are 1 and 3.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            starts.push_back(i);
        }
    }
    const std::string ellipsis = "\u2026";
    // The earliest start whose rest fits; the later the start, the shorter.
    const auto fit = std::partition_point(starts.begin(), starts.end(), [&](std::size_t start) {
        // True while the rest is still too wide. The search halves the range each time, so a place
        // of 100 characters is measured about seven times here instead of up to 99.
        return textWidth(ellipsis + text.substr(start), font) > width;
    });
    // When not even the last character fits behind it, the ellipsis stands alone.
    return fit == starts.end() ? ellipsis : ellipsis + text.substr(*fit);
}

std::string sizeText(std::uintmax_t bytes) { return std::to_string(bytes) + " bytes"; }

// One entry's row: its icon, its name and, at the right, its size (a
// folder's row a chevron instead).
class EntryCell : public UITableViewCell {
public:
    // The appearance is shared between the cells rather than copied for each. The body reads
    // appearance_, since the parameter has been moved from by then.
    explicit EntryCell(std::shared_ptr<const UIDocumentPickerAppearance> appearance)
        : UITableViewCell(kRowIdentifier), appearance_(std::move(appearance)), icon_(std::make_shared<UIImageView>()),
          name_(std::make_shared<UILabel>()), detail_(std::make_shared<UILabel>()) {
        detail_->font = appearance_->detailFont;
        detail_->textColor = appearance_->detailColor;
        detail_->textAlignment = NSTextAlignment::right;
        // The casts give the braced list one element type, without which the loop's range could
        // not be deduced.
        for (const auto& view : {std::static_pointer_cast<UIView>(icon_), std::static_pointer_cast<UIView>(name_),
                                 std::static_pointer_cast<UIView>(detail_)}) {
            contentView()->addSubview(view);
        }
    }

    // Fills the cell from one entry. Cells are reused for other rows, so whatever varies is set in
    // both cases: a dimmed file would otherwise leave its grey name and faint icon to the next
    // entry.
    void show(const PickerEntry& entry) {
        const bool active = entry.isFolder || entry.choosable;
        name_->setText(entry.name);
        name_->font = entry.isFolder ? appearance_->folderNameFont : appearance_->nameFont;
        name_->textColor = active ? appearance_->nameColor : appearance_->detailColor;
        detail_->setText(entry.isFolder ? "\u203A" : sizeText(entry.size));
        detail_->font = entry.isFolder ? appearance_->folderNameFont : appearance_->detailFont;
        // Calling an empty std::function throws, so it is tested first. With no image the view is
        // hidden, which layoutSubviews() reads to start the name at the margin.
        icon_->setImage(appearance_->icon ? appearance_->icon(entry.name, entry.isFolder) : nullptr);
        icon_->setHidden(icon_->image() == nullptr);
        icon_->setAlpha(active ? 1.0 : 0.4);
        setNeedsLayout();
    }

    void layoutSubviews() override {
        UITableViewCell::layoutSubviews();
        const CGRect b = contentView()->bounds();
        // Six points stay free above and below the icon. In a row 56 high it is 44 square, and the
        // name starts at 16 + 44 + 10 = 70.
        const double side = std::max(b.height() - 12, 0.0);
        icon_->setFrame({kMargin, 6, side, side});
        const double nameStart = icon_->isHidden() ? kMargin : kMargin + side + 10;
        // The size takes the width it needs, up to a third of the row, and the name gets the rest.
        // In a row 1024 wide, a size 80 wide starts at 928, and a name starting at 70 is 846 wide,
        // ending 12 short of it.
        const double detailWidth = std::min(textWidth(detail_->text(), detail_->font), b.width() / 3);
        detail_->setFrame({b.width() - kMargin - detailWidth, 0, detailWidth, b.height()});
        name_->setFrame({nameStart, 0, std::max(detail_->frame().minX() - kGap - nameStart, 0.0), b.height()});
    }

private:
    std::shared_ptr<const UIDocumentPickerAppearance> appearance_;
    std::shared_ptr<UIImageView> icon_;
    std::shared_ptr<UILabel> name_;
    std::shared_ptr<UILabel> detail_;
};

std::shared_ptr<UIButton> makeButton(const std::string& title, const UIDocumentPickerAppearance& appearance) {
    auto button = std::make_shared<UIButton>();
    button->setTitle(title);
    button->tintColor = appearance.buttonTitleColor;
    button->titleFont = appearance.buttonFont;
    button->setBackgroundColor(appearance.buttonColor);
    return button;
}

}  // namespace

// The rows of the entries shown, and what a tap on one does.
class DocumentPickerScreen::Rows : public UITableViewDataSource, public UITableViewDelegate {
public:
    // Replaced whole by the screen's show(), which must reload the table afterwards so that its
    // rows match the new list.
    std::vector<PickerEntry> entries;
    std::function<void(const PickerEntry&)> choose;

    int tableViewNumberOfRowsInSection(UITableView&, int) override { return static_cast<int>(entries.size()); }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAt(UITableView& table, const IndexPath& path) override {
        // The cast holds because EntryCell is the one class registered under this identifier.
        auto cell = std::static_pointer_cast<EntryCell>(table.dequeueReusableCell(kRowIdentifier, path));
        if (cell && path.row >= 0 && static_cast<std::size_t>(path.row) < entries.size()) {
            cell->show(entries[static_cast<std::size_t>(path.row)]);
        }
        return cell;
    }
    // Keeps dimmed files from being tapped. tableViewDidSelectRowAt() does not repeat the test, so
    // on this screen a file that cannot be chosen is held back here alone.
    bool tableViewShouldHighlightRowAt(UITableView&, const IndexPath& path) override {
        const auto* entry = at(path);
        return entry != nullptr && (entry->isFolder || entry->choosable);
    }
    void tableViewDidSelectRowAt(UITableView&, const IndexPath& path) override {
        if (const auto* entry = at(path)) {
            // Copies: what the choice shows next replaces both.
            const PickerEntry chosen = *entry;
            if (const auto handler = choose) handler(chosen);
        }
    }

private:
    // Null for a row outside the list. The pointer reaches into `entries` and dangles once they
    // are replaced, so it must not be used after a handler has run.
    const PickerEntry* at(const IndexPath& path) const {
        return path.row >= 0 && static_cast<std::size_t>(path.row) < entries.size()
                   ? &entries[static_cast<std::size_t>(path.row)]
                   : nullptr;
    }
};

// Sets up what needs no handler. The buttons and closures are left to create(), because they need
// a weak reference, which exists only once a shared_ptr owns the screen. The frame is a starting
// size; layoutSubviews() works from the current bounds.
DocumentPickerScreen::DocumentPickerScreen(const UIDocumentPickerAppearance& appearance)
    : UIView(CGRect{0, 0, 1024, 768}), rows_(std::make_shared<Rows>()), bar_(std::make_shared<UIView>()),
      title_(std::make_shared<UILabel>()), place_(std::make_shared<UILabel>()), note_(std::make_shared<UILabel>()),
      table_(std::make_shared<UITableView>()) {
    setBackgroundColor(UIColor::whiteColor());
    bar_->setBackgroundColor(appearance.barColor);
    title_->font = appearance.titleFont;
    title_->textColor = appearance.titleColor;
    title_->textAlignment = NSTextAlignment::center;
    place_->font = appearance.placeFont;
    place_->textColor = appearance.placeColor;
    note_->font = appearance.nameFont;
    note_->textColor = appearance.detailColor;
    note_->textAlignment = NSTextAlignment::center;
    // Zero sets no limit, so a long note wraps onto as many lines as it needs.
    note_->numberOfLines = 0;
    table_->rowHeight = appearance.rowHeight;
    // Cells are made later, when the caller's `appearance` may be gone, so the closure owns a
    // copy, which the cells then share.
    table_->registerCell(kRowIdentifier, [look = std::make_shared<const UIDocumentPickerAppearance>(appearance)] {
        return std::make_shared<EntryCell>(look);
    });
    table_->dataSource = rows_;
    table_->delegate = rows_;
}

std::shared_ptr<DocumentPickerScreen> DocumentPickerScreen::create(const UIDocumentPickerAppearance& appearance,
                                                                   const std::string& title,
                                                                   const std::string& actionTitle) {
    auto screen = std::shared_ptr<DocumentPickerScreen>(new DocumentPickerScreen(appearance));
    // The screen owns the buttons and rows that hold the closures below. A shared_ptr in them
    // would close a cycle, and the screen would never be freed.
    const std::weak_ptr<DocumentPickerScreen> weak = screen;
    // A handler is copied before it runs: what it does may end the screen.
    const auto tell = [weak](std::function<void()> DocumentPickerScreen::*handler) {
        // The member is read when the tap comes, so a handler set or changed after create() still
        // takes effect, and an unset one does nothing. `self` keeps the screen alive until the
        // handler returns.
        return [weak, handler](UIControl&) {
            const auto self = weak.lock();
            if (const auto h = self ? (*self).*handler : nullptr) h();
        };
    };
    screen->title_->setText(title);
    screen->cancel_ = makeButton("Cancel", appearance);
    screen->cancel_->addTarget(tell(&DocumentPickerScreen::onCancel), UIControlEvent::touchUpInside);
    screen->up_ = makeButton("Up", appearance);
    screen->up_->addTarget(tell(&DocumentPickerScreen::onUp), UIControlEvent::touchUpInside);
    if (!actionTitle.empty()) {
        screen->action_ = makeButton(actionTitle, appearance);
        screen->action_->addTarget(tell(&DocumentPickerScreen::onAction), UIControlEvent::touchUpInside);
    }
    screen->rows_->choose = [weak](const PickerEntry& entry) {
        const auto self = weak.lock();
        if (const auto h = self ? self->onChoose : nullptr) h(entry);
    };
    // Later views lie in front: the bar comes first so that the title, place and buttons show over
    // it, and the note follows the table it covers. action_ is null when there is no action title,
    // hence the test in the loop.
    for (const auto& view : std::vector<std::shared_ptr<UIView>>{screen->bar_, screen->title_, screen->place_,
                                                                  screen->table_, screen->note_, screen->cancel_,
                                                                  screen->up_, screen->action_}) {
        if (view) screen->addSubview(view);
    }
    return screen;
}

void DocumentPickerScreen::show(const std::string& place, std::vector<PickerEntry> entries, const std::string& note,
                                bool canGoUp) {
    // A place shown anew starts at its first row; the same place listed
    // again keeps the rows where they were scrolled to.
    if (place != placeText_) {
        table_->setContentOffset({0, 0});
    }
    // Set after the comparison above, which needs the old place. The label itself gets a fitted
    // form at the next layout.
    placeText_ = place;
    rows_->entries = std::move(entries);
    note_->setText(note);
    // Asks rows_->entries, since the parameter has been moved from.
    note_->setHidden(!rows_->entries.empty());
    up_->setEnabled(canGoUp);
    table_->reloadData();
    setNeedsLayout();
}

const std::vector<PickerEntry>& DocumentPickerScreen::entries() const { return rows_->entries; }

void DocumentPickerScreen::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect b = bounds();
    bar_->setFrame({0, 0, b.width(), kBarHeight});
    cancel_->setFrame(kFirstRow);
    // Mirrors the Cancel button: in a window 1024 wide it runs from 912 to 1008, leaving the same
    // 16 points at the edge.
    const CGRect right{b.width() - kFirstRow.maxX(), kFirstRow.minY(), kFirstRow.width(), kFirstRow.height()};
    if (action_) action_->setFrame(right);
    // Centred on the screen, between the two buttons.
    const double half = b.width() / 2 - kFirstRow.maxX() - kGap;
    // At 1024 wide, half is 512 - 112 - 12 = 388, so the title runs from 124 to 900, 12 points
    // clear of either button. Below a width of 248 half turns negative, and the title's width is
    // held at zero.
    title_->setFrame({b.width() / 2 - half, kFirstRow.minY(), std::max(2 * half, 0.0), kFirstRow.height()});
    up_->setFrame(kSecondRow);
    const double placeStart = kSecondRow.maxX() + kGap;
    const double placeWidth = std::max(b.width() - kMargin - placeStart, 0.0);
    place_->setFrame({placeStart, kSecondRow.minY(), placeWidth, kSecondRow.height()});
    // Fitted from the full text at each layout, not from what the label holds, so a wider window
    // brings back folders that were cut.
    place_->setText(fittedFromTheEnd(placeText_, place_->font, placeWidth));
    table_->setFrame({0, kBarHeight, b.width(), std::max(b.height() - kBarHeight, 0.0)});
    note_->setFrame(table_->frame().insetBy(kMargin * 2, 0));
}

}  // namespace platform::ui
