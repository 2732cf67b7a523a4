/*
 * Builds the preset browser's screen in code: a bar with the title and five buttons, the list
 * below it, and the four cell prototypes the list draws its rows from. buildPresetBrowserScene()
 * makes the views, registers the prototypes, fills the screen's outlets, binds the buttons and
 * hands over the root view last. The order of subviews in a prototype is a contract with
 * tableViewCellForRowAt(), which finds them by position. Frames that depend on the width are
 * worked out again in layoutSubviews() of the root and the cells. The picker appearance at the end
 * reuses the same colours, fonts and icons.
 */
#include "presets/browser/preset_browser_scene.h"

#include "common/text_extensions.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/bezier_path.h"
#include "platform/ui/graphics_renderer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "presets/browser/file_table_view_presets.h"
#include "presets/browser/file_view_controller_presets.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <optional>
#include <string>

namespace zov {

using namespace platform::ui;

namespace {

// The effect's own colours.
constexpr UIColor kOrange{0.846, 0.385, 0.134, 1};
constexpr UIColor kBlue{0.108, 0.592, 0.778, 1};
constexpr UIColor kBar{0.13, 0.135, 0.16, 1};
constexpr UIColor kButtonFace{0.24, 0.245, 0.28, 1};
constexpr UIColor kSecondaryText{0.45, 0.45, 0.48, 1};

// Where a top-level row's icon sits; labels start 54 points right of it.
// The labels' widths are the room their row leaves them (see RowCell).
constexpr CGRect kAnchorFrame{16, 6, 44, 44};
// The 70 is the anchor's 16 plus the 54 of kLabelOffset in the cells file, so the two must change
// together. A row at depth 2 has its name at 16 + 2 * 20 + 54 = 110.
constexpr CGRect kNameFrame{70, 6, 520, 26};
constexpr CGRect kDetailFrame{70, 31, 400, 19};
// The 44-point icon with 6 points above and below it; the export button is centred too, with 11 +
// 34 + 11.
constexpr double kRowHeight = 56;
constexpr double kIconScale = 2;  // pixels per point of the icons
constexpr double kMargin = 16;    // at either side of the rows and the bar
constexpr double kLabelGap = 12;  // between a label and what follows it on its line
// A preset row narrower than this shows its size under the name, which
// leaves the name the width up to the export button: about 120 points more
// than beside the size, and as much as a name of forty-odd letters needs.
constexpr double kOneLinePresetRow = 768;
// The x of 0 is never read: PresetRowCell works out the place from the right edge and takes only
// the top, height and wide-row width from here.
constexpr CGRect kExportButton{0, 11, 100, 34};  // at the margin on the right; narrow, as wide as its title
constexpr double kNarrowGap = 8;                 // between the parts of a narrow preset row

// The bar: two rows of buttons, the title in the first between them.
constexpr double kBarHeight = 108;
constexpr double kBarButtonWidth = 96;
constexpr double kBarButtonGap = 10;
constexpr double kSetButtonWidth = 120;
constexpr double kTitleGap = 8;  // at least, between the title and a button

// The actions draw in points on a 44 by 44 canvas, which gives 88 by 88 pixels at the icon scale.
std::shared_ptr<UIImage> drawIcon(const std::function<void(CGContext&)>& actions) {
    return UIGraphicsImageRenderer({kAnchorFrame.width(), kAnchorFrame.height()}, kIconScale).image(actions);
}

std::shared_ptr<UIImage> folderIcon() {
    // Drawn at the first call and then shared by every folder row and the picker. The other icons
    // are kept in the same way.
    static const auto icon = drawIcon([](CGContext& context) {
        // The tab goes first, because the body, starting at y 12, has to cover its lower part,
        // which reaches y 17.
        UIBezierPath tab = UIBezierPath::roundedRect({5, 9, 16, 8}, 2.5);
        context.setFillColor(UIColor(0.70, 0.31, 0.10, 1));
        context.fillPath(tab);
        context.setFillColor(kOrange);
        context.fillPath(UIBezierPath::roundedRect({5, 12, 34, 24}, 3.5));
    });
    return icon;
}

std::shared_ptr<UIImage> presetIcon() {
    static const auto icon = drawIcon([](CGContext& context) {
        context.setFillColor(kBlue);
        context.fillPath(UIBezierPath::roundedRect({4, 4, 36, 36}, 8));
        // Two voices of a chorus, one a little behind the other.
        for (const double phase : {0.0, 0.9}) {
            UIBezierPath wave;
            for (int i = 0; i <= 26; ++i) {
                const double x = 9 + i;
                // One full period over 26 steps, around y 22 with a height of 7: the first wave
                // starts at 22, rises to about 15 near step 6 and crosses 22 again at step 13. The
                // division must stay in floating point; as integers, i / 26 would be 0 until the
                // last step.
                const double y = 22 - 7 * std::sin((i / 26.0) * 2 * std::numbers::pi + phase);
                i == 0 ? wave.move({x, y}) : wave.addLine({x, y});
            }
            wave.lineWidth = 2.2;
            wave.lineCapStyle = CGLineCap::round;
            wave.lineJoinStyle = CGLineJoin::round;
            context.setStrokeColor(UIColor::white(1, phase == 0.0 ? 1.0 : 0.55));
            context.strokePath(wave);
        }
    });
    return icon;
}

// A sheet of paper with its corner folded.
void drawPage(CGContext& context) {
    UIBezierPath page;
    page.move({10, 5});
    page.addLine({27, 5});
    page.addLine({35, 13});
    page.addLine({35, 39});
    page.addLine({10, 39});
    page.close();
    context.setFillColor(UIColor::white(0.86, 1));
    context.fillPath(page);
    // The triangle fills exactly the corner that the page's outline cuts off between (27, 5) and
    // (35, 13).
    UIBezierPath fold;
    fold.move({27, 5});
    fold.addLine({27, 13});
    fold.addLine({35, 13});
    fold.close();
    context.setFillColor(UIColor::white(0.68, 1));
    context.fillPath(fold);
}

std::shared_ptr<UIImage> fileIcon() {
    static const auto icon = drawIcon(drawPage);
    return icon;
}

std::shared_ptr<UIImage> unsupportedIcon() {
    static const auto icon = drawIcon([](CGContext& context) {
        drawPage(context);
        UIBezierPath strike;
        strike.move({15, 30});
        strike.addLine({30, 18});
        strike.lineWidth = 2.5;
        strike.lineCapStyle = CGLineCap::round;
        context.setStrokeColor(UIColor::white(0.55, 1));
        context.strokePath(strike);
    });
    return icon;
}

std::shared_ptr<UILabel> makeLabel(const CGRect& frame, const UIFont& font, const UIColor& color) {
    auto label = std::make_shared<UILabel>(frame);
    label->font = font;
    label->textColor = color;
    return label;
}

// Rounded up to whole points, so that a label given this width does not lose its last letter to a
// fraction.
double textWidth(const std::string& text, const UIFont& font) {
    TextAttributes attributes;
    attributes.font = font;
    return std::ceil(NSAttributedString(text, attributes).size().width);
}

// The label keeps its place (the list moves it sideways by the row's
// depth) and ends at `end`, cut with an ellipsis when its text is longer.
void endLabelAt(UILabel& label, double end, std::optional<double> top = std::nullopt) {
    const CGRect f = label.frame();
    // A deeply nested label can start beyond its end; its width is then 0 rather than negative.
    label.setFrame({f.minX(), top.value_or(f.minY()), std::max(end - f.minX(), 0.0), f.height()});
}

// A row whose labels end at the margin.
class RowCell : public UITableViewCell {
public:
    using UITableViewCell::UITableViewCell;
    // Only the right end is set here; the left edge stays where the list's moveLabel() put it for
    // the row's depth. In a content view 320 wide the labels end at 304, so a top-level name
    // starting at 70 gets 234 points and one at depth 2, starting at 110, gets 194.
    void layoutSubviews() override {
        UITableViewCell::layoutSubviews();
        const auto& content = *contentView();
        for (const auto& view : content.subviews()) {
            // Image views fail the cast and are passed over. A label placed by constraints is left
            // to them, since a frame set here would compete with the constraints.
            if (const auto label = std::dynamic_pointer_cast<UILabel>(view);
                label && label->translatesAutoresizingMaskIntoConstraints) {
                endLabelAt(*label, content.bounds().width() - kMargin);
            }
        }
    }
};

// A preset row: the name, the size and the export button. Wide, they share
// one line, the size right-aligned before the button; narrow, the size
// goes under the name, which then reaches the button.
class PresetRowCell : public UITableViewCell {
public:
    // Takes the same objects that the prototype adds to the content view. The constructor does not
    // add them: the caller must, after the anchor and icon.
    PresetRowCell(const char* identifier, std::shared_ptr<UILabel> name, std::shared_ptr<UILabel> size,
                  std::shared_ptr<UIButton> exportButton)
        : UITableViewCell(identifier), name_(std::move(name)), size_(std::move(size)),
          export_(std::move(exportButton)) {}

    // Works from right to left: the button first, then the size before it, then the name in what
    // is left. At a width of 768 the button starts at 768 - 16 - 100 = 652 and the size ends at
    // 632; a size text 80 wide starts at 552, so the name ends at 540. At 320, with a title 45
    // wide, the button is 61 wide and starts at 251, and both labels end at 243.
    void layoutSubviews() override {
        UITableViewCell::layoutSubviews();
        const double width = contentView()->bounds().width();
        const bool oneLine = width >= kOneLinePresetRow;
        const double buttonWidth =
            oneLine ? kExportButton.width() : textWidth(export_->title(), export_->titleFont) + 2 * kNarrowGap;
        const CGRect button{width - (oneLine ? kMargin : kNarrowGap) - buttonWidth, kExportButton.minY(), buttonWidth,
                            kExportButton.height()};
        export_->setFrame(button);
        const double sizeEnd = button.minX() - (oneLine ? 20 : kNarrowGap);
        // The cap keeps the size from starting left of the content view when the text is wider
        // than the room before the button.
        const double sizeWidth = std::min(textWidth(size_->text(), size_->font), sizeEnd);
        if (oneLine) {
            // One line, centred in the row.
            size_->setFrame({sizeEnd - sizeWidth, 18, sizeWidth, 20});
            // Needs the size's new frame, so it comes after it. The top of 6 + 9 = 15 puts the
            // middle of the 26-point name at 28, level with the size (18 + 10) and the button (11
            // + 17).
            endLabelAt(*name_, size_->frame().minX() - kLabelGap, kNameFrame.minY() + 9);
        } else {
            size_->setFrame({sizeEnd - sizeWidth, kDetailFrame.minY(), sizeWidth, kDetailFrame.height()});
            // The top is given here as well, because a cell that was wide before still has its
            // name at 15.
            endLabelAt(*name_, button.minX() - kNarrowGap, kNameFrame.minY());
        }
    }

private:
    // Subviews of the content view, which owns them as well.
    std::shared_ptr<UILabel> name_;
    std::shared_ptr<UILabel> size_;
    std::shared_ptr<UIButton> export_;
};

// Adds the anchor and an icon: the first two subviews of three of the
// prototypes.
void addAnchorAndIcon(UITableViewCell& cell, const std::shared_ptr<UIImage>& icon) {
    // The anchor stays hidden at depth 0 and is never moved. The list measures each shift from it,
    // so it must be subview 0 and the icon subview 1.
    auto anchor = std::make_shared<UIImageView>(kAnchorFrame);
    anchor->setHidden(true);
    cell.contentView()->addSubview(anchor);
    auto iconView = std::make_shared<UIImageView>(icon);
    iconView->setFrame(kAnchorFrame);
    cell.contentView()->addSubview(iconView);
}

std::shared_ptr<UITableViewCell> rowWithIcon(const char* identifier, const std::shared_ptr<UIImage>& icon) {
    auto cell = std::make_shared<RowCell>(identifier);
    addAnchorAndIcon(*cell, icon);
    return cell;
}

// These five fonts serve both the browser and presetBrowserPickerAppearance(), so a change shows
// in both.
UIFont barButtonFont() { return {"HelveticaNeue-Medium", 16}; }
UIFont titleFont() { return {"HelveticaNeue-CondensedBold", 26}; }
UIFont nameFont() { return {"HelveticaNeue", 17}; }
UIFont folderNameFont() { return {"HelveticaNeue-Medium", 17}; }
UIFont detailFont() { return {"HelveticaNeue", 13}; }

// No frame is set: BrowserRootView gives each button its place and size at layout.
std::shared_ptr<UIButton> makeButton(const char* title) {
    auto button = std::make_shared<UIButton>();
    button->setTitle(title);
    button->tintColor = UIColor::whiteColor();
    button->titleFont = barButtonFont();
    button->setBackgroundColor(kButtonFace);
    return button;
}

// The browser's screen. It places the bar's title and buttons for the width
// it has, so the title always shows whole between the buttons: Import
// moves down to the second row when the first has no room for it.
class BrowserRootView : public UIView {
public:
    using UIView::UIView;

    // Subviews of this view, which owns them as well.
    std::shared_ptr<UILabel> title;
    // These and the title must be set before the first layout, which uses them without a check.
    std::shared_ptr<UIButton> close, save, import, factory, user;

    // Sets the buttons before the title, because the title takes the room between their edges.
    // Nothing is carried over from an earlier pass, so a change of width in either direction gives
    // the right rows.
    void layoutSubviews() override {
        UIView::layoutSubviews();
        const double width = bounds().width();
        const double titleWidth = textWidth(title->text(), title->font);
        constexpr double top = 12, height = 40, secondTop = 60, secondHeight = 36;

        double buttonWidth = kBarButtonWidth;
        // Close, Import and Save, the gap between the last two, and a margin and title gap at
        // either side: 288 + 10 + 48 = 346 plus the title. A title 90 wide therefore needs a
        // screen at least 436 wide.
        const double inFirstRow = 3 * buttonWidth + kBarButtonGap + 2 * (kMargin + kTitleGap) + titleWidth;
        const bool importInFirstRow = width >= inFirstRow;
        if (!importInFirstRow) {
            // Close and Save share what the title leaves.
            buttonWidth = std::clamp((width - 2 * (kMargin + kTitleGap) - titleWidth) / 2, 0.0, kBarButtonWidth);
        }
        close->setFrame({kMargin, top, buttonWidth, height});
        save->setFrame({width - kMargin - buttonWidth, top, buttonWidth, height});
        double titleEnd = save->frame().minX() - kTitleGap;
        if (importInFirstRow) {
            import->setFrame({save->frame().minX() - kBarButtonGap - buttonWidth, top, buttonWidth, height});
            titleEnd = import->frame().minX() - kTitleGap;
            factory->setFrame({kMargin, secondTop, kSetButtonWidth, secondHeight});
            user->setFrame({kMargin + kSetButtonWidth + kBarButtonGap, secondTop, kSetButtonWidth, secondHeight});
        } else {
            // Three equal buttons share the second row, up to 120 each. A width of 320 gives (320
            // - 32 - 20) / 3, about 89; from 412 on they have their full width.
            const double setWidth =
                std::clamp((width - 2 * kMargin - 2 * kBarButtonGap) / 3, 0.0, kSetButtonWidth);
            double x = kMargin;
            for (const auto& button : {factory, user, import}) {
                button->setFrame({x, secondTop, setWidth, secondHeight});
                x += setWidth + kBarButtonGap;
            }
        }
        // Centred on the screen where the room allows, else in the room.
        const double titleStart = close->frame().maxX() + kTitleGap;
        // The distance from the screen's centre to the nearer limit, so that twice it is the
        // widest centred frame. With a title 90 wide on a screen 320 wide, the room runs from 115
        // to 205, half is 45, and the title just fits centred. At 500, Import ends the room at
        // 274, half is only 24, and the title takes the whole room from 120 to 274 instead.
        const double half = std::min(width / 2 - titleStart, titleEnd - width / 2);
        if (2 * half >= titleWidth) {
            title->setFrame({width / 2 - half, top, 2 * half, height});
        } else {
            title->setFrame({titleStart, top, std::max(titleEnd - titleStart, 0.0), height});
        }
    }
};

}  // namespace

// Expects a table already owned by a shared_ptr, since it takes a weak pointer to it below. The
// closures make bare cells; texts, indentation and the button's row number come from
// tableViewCellForRowAt().
void registerPresetBrowserPrototypes(FileTableViewPresets& table) {
    table.rowHeight = kRowHeight;

    table.registerCell(kFolderItem, [=] {
        // With the anchor and icon at 0 and 1, the name becomes subview 2 and the size subview 3,
        // where the list looks for them.
        auto cell = rowWithIcon(kFolderItem, folderIcon());
        cell->contentView()->addSubview(makeLabel(kNameFrame, folderNameFont(), UIColor::black()));
        cell->contentView()->addSubview(makeLabel(kDetailFrame, detailFont(), kSecondaryText));
        return cell;
    });

    table.registerCell(kFolderInfoItem, [=] {
        // A plain cell without anchor or icon: the description is subview 0 and is not indented.
        // Constraints place it, so RowCell's layout is not needed.
        auto cell = std::make_shared<UITableViewCell>(kFolderInfoItem);
        auto description = makeLabel({}, UIFont("HelveticaNeue-Italic", 14), kSecondaryText);
        description->numberOfLines = 2;
        cell->contentView()->addSubview(description);
        // Must be off before the constraints are activated, or the label's empty frame would be
        // turned into constraints that conflict with them. The label must also be in the content
        // view by then, as a constraint needs a common ancestor.
        description->translatesAutoresizingMaskIntoConstraints = false;
        const auto content = cell->contentView();
        NSLayoutConstraint::activate({
            description->leadingAnchor().constraint(content->leadingAnchor(), kAnchorFrame.minX()),
            description->trailingAnchor().constraint(content->trailingAnchor(), -kAnchorFrame.minX()),
            description->topAnchor().constraint(content->topAnchor(), 4),
            description->bottomAnchor().constraint(content->bottomAnchor(), -4),
        });
        return cell;
    });

    // Weak, because the table keeps these closures and the cells made from them; a strong pointer
    // would form a cycle and the table would never be freed.
    const std::weak_ptr<UIView> list = table.weak_from_this();
    table.registerCell(kSoundItem, [=] {
        auto name = makeLabel(kNameFrame.offsetBy(0, 9), nameFont(), UIColor::black());
        auto size = makeLabel({}, detailFont(), kSecondaryText);
        size->textAlignment = NSTextAlignment::right;
        auto exportButton = std::make_shared<UIButton>();
        auto cell = std::make_shared<PresetRowCell>(kSoundItem, name, size, exportButton);
        // Has to come before the loop that adds the other views, so that name, size and button
        // land at 2, 3 and 4.
        addAnchorAndIcon(*cell, presetIcon());
        exportButton->setTitle("Export");
        exportButton->tintColor = kBlue;
        exportButton->titleFont = UIFont("HelveticaNeue-Medium", 15);
        exportButton->addTarget(
            [list](UIControl& sender) {
                // The button's tag tells onButtonExport() which row is meant. A press after the
                // table is gone does nothing.
                if (const auto table = std::static_pointer_cast<FileTableViewPresets>(list.lock())) {
                    table->onButtonExport(sender);
                }
            },
            UIControlEvent::touchUpInside);
        for (const auto& view : std::initializer_list<std::shared_ptr<UIView>>{name, size, exportButton}) {
            cell->contentView()->addSubview(view);
        }
        return cell;
    });

    // The same positions as a folder row, but the list fills the second label with a notice
    // instead of a size.
    table.registerCell(kItem, [=] {
        auto cell = rowWithIcon(kItem, unsupportedIcon());
        cell->contentView()->addSubview(makeLabel(kNameFrame, nameFont(), kSecondaryText));
        cell->contentView()->addSubview(makeLabel(kDetailFrame, detailFont(), kSecondaryText));
        return cell;
    });
}

// The screen must already be owned by a shared_ptr: without one the weak pointer taken below would
// be empty and no button would act.
void buildPresetBrowserScene(FileViewControllerPresets& screen) {
    auto root = std::make_shared<BrowserRootView>(UIViewController::defaultViewFrame);
    root->setBackgroundColor(UIColor::whiteColor());

    auto bar = std::make_shared<UIView>();
    bar->setBackgroundColor(kBar);
    bar->translatesAutoresizingMaskIntoConstraints = false;
    // Added before the title and the buttons, so that they are drawn on top of it.
    root->addSubview(bar);

    auto title = makeLabel({}, titleFont(), kOrange);
    title->setText("PRESETS");
    title->textAlignment = NSTextAlignment::center;
    root->addSubview(title);

    auto table = std::make_shared<FileTableViewPresets>();
    table->translatesAutoresizingMaskIntoConstraints = false;
    root->addSubview(table);
    registerPresetBrowserPrototypes(*table);

    screen.closeButton = makeButton("Close");
    screen.buttonFactory = makeButton("Factory");
    screen.buttonUser = makeButton("User");
    screen.buttonSave = makeButton("Save");
    screen.buttonImport = makeButton("Import");
    // Both set buttons stay hidden until viewDidLoad() shows them.
    screen.buttonFactory->setHidden(true);
    screen.buttonUser->setHidden(true);
    for (const auto& button : {screen.closeButton, screen.buttonFactory, screen.buttonUser, screen.buttonSave,
                               screen.buttonImport}) {
        root->addSubview(button);
    }
    screen.FileTableViewPresets = table;
    // The root gets the same objects as the screen's outlets: the screen acts on them, the root
    // places them.
    root->title = title;
    root->close = screen.closeButton;
    root->save = screen.buttonSave;
    root->import = screen.buttonImport;
    root->factory = screen.buttonFactory;
    root->user = screen.buttonUser;

    // Only the bar and the table are placed by constraints; the title and buttons get frames from
    // the root. The bar's 108 points hold the second button row, which ends at 60 + 36 = 96, with
    // 12 to spare.
    NSLayoutConstraint::activate({
        bar->topAnchor().constraint(root->topAnchor()),
        bar->leadingAnchor().constraint(root->leadingAnchor()),
        bar->trailingAnchor().constraint(root->trailingAnchor()),
        bar->heightAnchor().constraint(kBarHeight),
        table->topAnchor().constraint(root->topAnchor(), kBarHeight),
        table->leadingAnchor().constraint(root->leadingAnchor()),
        table->trailingAnchor().constraint(root->trailingAnchor()),
        table->bottomAnchor().constraint(root->bottomAnchor()),
    });

    // Weak for the same reason as the table's: the screen owns the view, the view its buttons, and
    // the buttons these closures.
    const std::weak_ptr<UIViewController> weakScreen = screen.weak_from_this();
    // The reference capture is sound only because bind is used within this function. The inner
    // closure outlives it and so copies the weak pointer.
    const auto bind = [&weakScreen](UIButton& button, void (FileViewControllerPresets::*action)(UIResponder*)) {
        button.addTarget(
            [weakScreen, action](UIControl& sender) {
                if (const auto self = std::static_pointer_cast<FileViewControllerPresets>(weakScreen.lock())) {
                    ((*self).*action)(&sender);
                }
            },
            UIControlEvent::touchUpInside);
    };
    // Bound by hand because onCloseButton() takes a UIButton, which does not fit bind's action
    // type. The cast holds, as the sender is the close button itself.
    screen.closeButton->addTarget(
        [weakScreen](UIControl& sender) {
            if (const auto self = std::static_pointer_cast<FileViewControllerPresets>(weakScreen.lock())) {
                self->onCloseButton(static_cast<UIButton*>(&sender));
            }
        },
        UIControlEvent::touchUpInside);
    bind(*screen.buttonFactory, &FileViewControllerPresets::onButtonFactory);
    bind(*screen.buttonUser, &FileViewControllerPresets::onButtonUser);
    bind(*screen.buttonSave, &FileViewControllerPresets::onButtonSave);
    bind(*screen.buttonImport, &FileViewControllerPresets::onButtonImport);

    // Last, so that by the time the screen has its view, everything the root's layout reads is in
    // place.
    screen.setView(root);
}

UIDocumentPickerAppearance presetBrowserPickerAppearance() {
    UIDocumentPickerAppearance look;
    look.barColor = kBar;
    look.titleColor = kOrange;
    look.titleFont = titleFont();
    look.buttonColor = kButtonFace;
    look.buttonTitleColor = UIColor::whiteColor();
    look.buttonFont = barButtonFont();
    look.placeColor = UIColor::white(0.8, 1);
    look.placeFont = UIFont("HelveticaNeue", 15);
    look.rowHeight = kRowHeight;
    look.nameColor = UIColor::black();
    look.nameFont = nameFont();
    look.folderNameFont = folderNameFont();
    look.detailColor = kSecondaryText;
    look.detailFont = detailFont();
    look.icon = [](const std::string& name, bool isFolder) {
        if (isFolder) return folderIcon();
        // The dot counts here: "Warm.AuPreset" gets the preset icon, "Warmaupreset" the plain
        // page.
        return uppercased(name).ends_with(".AUPRESET") ? presetIcon() : fileIcon();
    };
    return look;
}

}  // namespace zov
