#include "presets/browser/preset_browser_scene.h"

#include "platform/ui/bezier_path.h"
#include "platform/ui/graphics_renderer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "presets/browser/file_table_view_presets.h"
#include "presets/browser/file_view_controller_presets.h"

#include <cmath>
#include <numbers>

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
constexpr CGRect kAnchorFrame{16, 6, 44, 44};
constexpr CGRect kNameFrame{70, 6, 520, 26};
constexpr CGRect kDetailFrame{70, 31, 400, 19};
constexpr double kRowHeight = 56;
constexpr double kIconScale = 2;  // pixels per point of the icons

std::shared_ptr<UIImage> drawIcon(const std::function<void(CGContext&)>& actions) {
    return UIGraphicsImageRenderer({kAnchorFrame.width(), kAnchorFrame.height()}, kIconScale).image(actions);
}

std::shared_ptr<UIImage> folderIcon() {
    static const auto icon = drawIcon([](CGContext& context) {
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

std::shared_ptr<UIImage> unsupportedIcon() {
    static const auto icon = drawIcon([](CGContext& context) {
        UIBezierPath page;
        page.move({10, 5});
        page.addLine({27, 5});
        page.addLine({35, 13});
        page.addLine({35, 39});
        page.addLine({10, 39});
        page.close();
        context.setFillColor(UIColor::white(0.86, 1));
        context.fillPath(page);
        UIBezierPath fold;
        fold.move({27, 5});
        fold.addLine({27, 13});
        fold.addLine({35, 13});
        fold.close();
        context.setFillColor(UIColor::white(0.68, 1));
        context.fillPath(fold);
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

// A new cell with the anchor and an icon: the first two subviews of three
// of the prototypes.
std::shared_ptr<UITableViewCell> cellWithIcon(const char* identifier, const std::shared_ptr<UIImage>& icon) {
    auto cell = std::make_shared<UITableViewCell>(identifier);
    auto anchor = std::make_shared<UIImageView>(kAnchorFrame);
    anchor->setHidden(true);
    cell->contentView()->addSubview(anchor);
    auto iconView = std::make_shared<UIImageView>(icon);
    iconView->setFrame(kAnchorFrame);
    cell->contentView()->addSubview(iconView);
    return cell;
}

// Places `view` at a fixed distance from the content view's right edge.
void pinRight(UIView& content, const std::shared_ptr<UIView>& view, double right, double top, double width,
              double height) {
    content.addSubview(view);
    view->translatesAutoresizingMaskIntoConstraints = false;
    NSLayoutConstraint::activate({
        view->trailingAnchor().constraint(content.trailingAnchor(), -right),
        view->topAnchor().constraint(content.topAnchor(), top),
        view->widthAnchor().constraint(width),
        view->heightAnchor().constraint(height),
    });
}

std::shared_ptr<UIButton> makeButton(const char* title) {
    auto button = std::make_shared<UIButton>();
    button->setTitle(title);
    button->tintColor = UIColor::whiteColor();
    button->titleFont = UIFont("HelveticaNeue-Medium", 16);
    button->setBackgroundColor(kButtonFace);
    button->translatesAutoresizingMaskIntoConstraints = false;
    return button;
}

}  // namespace

void registerPresetBrowserPrototypes(FileTableViewPresets& table) {
    table.rowHeight = kRowHeight;
    const UIFont nameFont("HelveticaNeue", 17);
    const UIFont detailFont("HelveticaNeue", 13);

    table.registerCell(kFolderItem, [=] {
        auto cell = cellWithIcon(kFolderItem, folderIcon());
        cell->contentView()->addSubview(makeLabel(kNameFrame, UIFont("HelveticaNeue-Medium", 17), UIColor::black()));
        cell->contentView()->addSubview(makeLabel(kDetailFrame, detailFont, kSecondaryText));
        return cell;
    });

    table.registerCell(kFolderInfoItem, [=] {
        auto cell = std::make_shared<UITableViewCell>(kFolderInfoItem);
        auto description = makeLabel({}, UIFont("HelveticaNeue-Italic", 14), kSecondaryText);
        description->numberOfLines = 2;
        cell->contentView()->addSubview(description);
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

    const std::weak_ptr<UIView> list = table.weak_from_this();
    table.registerCell(kSoundItem, [=] {
        auto cell = cellWithIcon(kSoundItem, presetIcon());
        auto& content = *cell->contentView();
        content.addSubview(makeLabel(kNameFrame.offsetBy(0, 9), nameFont, UIColor::black()));
        auto size = makeLabel({}, detailFont, kSecondaryText);
        size->textAlignment = NSTextAlignment::right;
        pinRight(content, size, 136, 18, 160, 20);
        auto exportButton = std::make_shared<UIButton>();
        exportButton->setTitle("Export");
        exportButton->tintColor = kBlue;
        exportButton->titleFont = UIFont("HelveticaNeue-Medium", 15);
        exportButton->addTarget(
            [list](UIControl& sender) {
                if (const auto table = std::static_pointer_cast<FileTableViewPresets>(list.lock())) {
                    table->onButtonExport(sender);
                }
            },
            UIControlEvent::touchUpInside);
        pinRight(content, exportButton, 16, 11, 100, 34);
        return cell;
    });

    table.registerCell(kItem, [=] {
        auto cell = cellWithIcon(kItem, unsupportedIcon());
        cell->contentView()->addSubview(makeLabel(kNameFrame, nameFont, kSecondaryText));
        cell->contentView()->addSubview(makeLabel(kDetailFrame, detailFont, kSecondaryText));
        return cell;
    });
}

void buildPresetBrowserScene(FileViewControllerPresets& screen) {
    auto root = std::make_shared<UIView>(UIViewController::defaultViewFrame);
    root->setBackgroundColor(UIColor::whiteColor());

    auto bar = std::make_shared<UIView>();
    bar->setBackgroundColor(kBar);
    bar->translatesAutoresizingMaskIntoConstraints = false;
    root->addSubview(bar);

    auto title = makeLabel({}, UIFont("HelveticaNeue-CondensedBold", 26), kOrange);
    title->setText("PRESETS");
    title->textAlignment = NSTextAlignment::center;
    title->translatesAutoresizingMaskIntoConstraints = false;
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
    screen.buttonFactory->setHidden(true);
    screen.buttonUser->setHidden(true);
    for (const auto& button : {screen.closeButton, screen.buttonFactory, screen.buttonUser, screen.buttonSave,
                               screen.buttonImport}) {
        root->addSubview(button);
    }
    screen.FileTableViewPresets = table;

    constexpr double barHeight = 108;  // two rows of buttons
    NSLayoutConstraint::activate({
        bar->topAnchor().constraint(root->topAnchor()),
        bar->leadingAnchor().constraint(root->leadingAnchor()),
        bar->trailingAnchor().constraint(root->trailingAnchor()),
        bar->heightAnchor().constraint(barHeight),
        title->topAnchor().constraint(root->topAnchor(), 12),
        title->centerXAnchor().constraint(root->centerXAnchor()),
        title->widthAnchor().constraint(300.0),
        title->heightAnchor().constraint(40.0),
        screen.closeButton->topAnchor().constraint(root->topAnchor(), 12),
        screen.closeButton->leadingAnchor().constraint(root->leadingAnchor(), 16),
        screen.closeButton->widthAnchor().constraint(96.0),
        screen.closeButton->heightAnchor().constraint(40.0),
        screen.buttonSave->topAnchor().constraint(root->topAnchor(), 12),
        screen.buttonSave->trailingAnchor().constraint(root->trailingAnchor(), -16),
        screen.buttonSave->widthAnchor().constraint(96.0),
        screen.buttonSave->heightAnchor().constraint(40.0),
        screen.buttonImport->topAnchor().constraint(root->topAnchor(), 12),
        screen.buttonImport->trailingAnchor().constraint(root->trailingAnchor(), -122),
        screen.buttonImport->widthAnchor().constraint(96.0),
        screen.buttonImport->heightAnchor().constraint(40.0),
        screen.buttonFactory->topAnchor().constraint(root->topAnchor(), 60),
        screen.buttonFactory->leadingAnchor().constraint(root->leadingAnchor(), 16),
        screen.buttonFactory->widthAnchor().constraint(120.0),
        screen.buttonFactory->heightAnchor().constraint(36.0),
        screen.buttonUser->topAnchor().constraint(root->topAnchor(), 60),
        screen.buttonUser->leadingAnchor().constraint(root->leadingAnchor(), 146),
        screen.buttonUser->widthAnchor().constraint(120.0),
        screen.buttonUser->heightAnchor().constraint(36.0),
        table->topAnchor().constraint(root->topAnchor(), barHeight),
        table->leadingAnchor().constraint(root->leadingAnchor()),
        table->trailingAnchor().constraint(root->trailingAnchor()),
        table->bottomAnchor().constraint(root->bottomAnchor()),
    });

    const std::weak_ptr<UIViewController> weakScreen = screen.weak_from_this();
    const auto bind = [&weakScreen](UIButton& button, void (FileViewControllerPresets::*action)(UIResponder*)) {
        button.addTarget(
            [weakScreen, action](UIControl& sender) {
                if (const auto self = std::static_pointer_cast<FileViewControllerPresets>(weakScreen.lock())) {
                    ((*self).*action)(&sender);
                }
            },
            UIControlEvent::touchUpInside);
    };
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

    screen.setView(root);
}

}  // namespace zov
