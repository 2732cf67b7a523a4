/*
 * Builds the editor's view tree in one pass and stores its parts in the controller it is given. A
 * black root view carries the panel view and the gesture recognizers; the panel view remembers
 * each child's place on a 512 by 512 canvas and works out frames and font sizes anew at every
 * layout. Buttons, slider and gestures call back into the controller through weak references, so
 * these actions do not keep it alive. The controller must already be owned by a shared pointer,
 * because those references come from shared_from_this().
 */
#include "editor/audio_unit_view_controller_scene.h"

#include "editor/audio_unit_view_controller.h"
#include "platform/ui/bezier_path.h"
#include "platform/ui/graphics_context.h"
#include "presets/browser/file_view_controller_presets.h"

#include <utility>
#include <vector>

namespace zov {

using namespace platform::ui;

namespace {

constexpr double kCanvas = 512.0;  // the panel's canvas, in units

// Places in canvas units. The title bar runs from y 20 to 45 with the
// panel's title on the left and its caption on the right; the list's
// outline ends at y 484.5.
constexpr CGRect kPresetsButton{203, 25, 90, 22};
// The two buttons and the slider share the strip below the list's outline: they span x 31.5 to
// 109.5, 116 to 180 and 190 to 480, and all three are centred on y 498.
constexpr CGRect kContrastButton{31.5, 488, 78, 20};
constexpr CGRect kFreezeButton{116, 488, 64, 20};
constexpr CGRect kBrightnessSlider{190, 486, 290, 24};
// Centred across the canvas: 86 + 340 / 2 is 256, half of 512.
constexpr CGRect kInfoView{86, 236, 340, 56};

// Font sizes are in canvas units too, so 11 becomes 22 on a panel 1024 wide.
constexpr double kButtonFontSize = 11;
constexpr double kInfoFontSize = 15;
constexpr float kInitialContrast = 0.15f;  // the contrast frame's own start value

constexpr UIColor kBannerFill{0.08, 0.08, 0.09, 0.92};

// A button with a thin rounded outline in its tint colour.
class OutlinedButton : public UIButton {
public:
    using UIButton::UIButton;
    void draw(const CGRect& rect) override {
        if (CGContext* context = UIGraphicsGetCurrentContext()) {
            // A stroke lies half on each side of its path. The inset of 0.5 keeps a line of width
            // 1 wholly inside the bounds, where its outer half would otherwise be cut off.
            UIBezierPath outline = UIBezierPath::roundedRect(bounds().insetBy(0.5, 0.5), 3);
            outline.lineWidth = 1;
            context->setStrokeColor(tintColor);
            context->strokePath(outline);
        }
        // Drawn after the outline, and also when there is no context to stroke into.
        UIButton::draw(rect);
    }
};

// The banner's dark rounded card; its text (a subview) fills it, a little
// in from the sides.
class InfoBanner : public UIView {
public:
    using UIView::UIView;
    void layoutSubviews() override {
        UIView::layoutSubviews();
        for (const auto& subview : subviews()) {
            // At the canvas size the banner is 340 wide, so the text starts 10.2 in and is 319.6
            // wide.
            subview->setFrame(bounds().insetBy(bounds().width() * 0.03, 0));
        }
    }
    void draw(const CGRect&) override {
        if (CGContext* context = UIGraphicsGetCurrentContext()) {
            context->setFillColor(kBannerFill);
            // The card is filled before the outline is stroked, so the fill does not cover the
            // line.
            context->fillPath(UIBezierPath::roundedRect(bounds(), 8));
            UIBezierPath outline = UIBezierPath::roundedRect(bounds().insetBy(0.5, 0.5), 8);
            outline.lineWidth = 1;
            context->setStrokeColor(ZovParametricViewBase::orange());
            context->strokePath(outline);
        }
    }
};

// The plug-in view: lays its children out on the panel's square canvas,
// scaled to its own size, fonts included.
class PluginView : public UIView {
public:
    using UIView::UIView;

    // Only records the place; the frame is set at the next layout. Views placed later lie above
    // those placed earlier, so the order of calls matters.
    void place(const std::shared_ptr<UIView>& view, const CGRect& canvasFrame) {
        addSubview(view);
        placed_.push_back({view, canvasFrame});
    }
    void fill(const std::shared_ptr<UIView>& view) { place(view, {0, 0, kCanvas, kCanvas}); }
    // Keeps the bare address of the control, not a share in it, so the control must live as long
    // as this view can be laid out.
    void scaleFont(UIButton& button, double size) { buttons_.push_back({&button, size}); }
    void scaleFont(UILabel& label, double size) { labels_.push_back({&label, size}); }

    // Frames are worked out from the canvas places each time, never from the previous frames, so
    // repeated resizing adds up no rounding. At 1024 by 1024 both factors are 2, and {203, 25, 90,
    // 22} becomes {406, 50, 180, 44}.
    void layoutSubviews() override {
        UIView::layoutSubviews();
        const CGRect b = bounds();
        const double kx = b.width() / kCanvas;
        const double ky = b.height() / kCanvas;
        for (const auto& [view, frame] : placed_) {
            view->setFrame({frame.origin.x * kx, frame.origin.y * ky, frame.size.width * kx, frame.size.height * ky});
        }
        for (const auto& [button, size] : buttons_) {
            // The font keeps its name and gets a new size. The size follows the width alone, even
            // where the two factors differ.
            button->titleFont = UIFont(button->titleFont.fontName(), size * kx);
        }
        for (const auto& [label, size] : labels_) {
            label->font = UIFont(label->font.fontName(), size * kx);
        }
    }

private:
    std::vector<std::pair<std::shared_ptr<UIView>, CGRect>> placed_;
    // The buttons and labels are subviews of this view (or of one of them).
    std::vector<std::pair<UIButton*, double>> buttons_;
    std::vector<std::pair<UILabel*, double>> labels_;
};

// The font size given here holds until the first layout of the panel, which replaces it for
// buttons registered with scaleFont.
std::shared_ptr<UIButton> makeButton(const std::string& title, const UIColor& tint) {
    auto button = std::make_shared<OutlinedButton>();
    button->setTitle(title);
    button->tintColor = tint;
    button->titleFont = UIFont("HelveticaNeue-CondensedBold", kButtonFontSize);
    return button;
}

// An action that reaches the controller while it lives.
template <typename Sender>
auto action(AudioUnitViewController& controller, void (AudioUnitViewController::*method)(Sender&)) {
    const auto weak = std::weak_ptr(std::static_pointer_cast<AudioUnitViewController>(controller.shared_from_this()));
    // The locked pointer holds the controller for the whole call, so it cannot be destroyed in the
    // middle of its own handler; once it is gone, the action does nothing. The cast gives the
    // method the sender type it declares, so the action must be added to a control of that type.
    return [weak, method](auto& sender) {
        if (const auto strong = weak.lock()) {
            ((*strong).*method)(static_cast<Sender&>(sender));
        }
    };
}

// The recognizer's type is deduced from the handler's parameter, so the method passed in decides
// which gesture is made.
template <typename Recognizer>
std::shared_ptr<Recognizer> makeRecognizer(AudioUnitViewController& controller,
                                           void (AudioUnitViewController::*method)(Recognizer&)) {
    // A gesture that takes a touch takes it from the view under the finger;
    // the panel and the controls keep the touches they are editing with.
    return std::make_shared<Recognizer>(action(controller, method));
}

}  // namespace

// Runs from loadView(). viewDidLoad() relies on the fields filled here when it sets the main
// view's delegate and caption and shows the panel.
void buildEditorScene(AudioUnitViewController& controller) {
    auto root = std::make_shared<UIView>(UIViewController::defaultViewFrame);
    root->setBackgroundColor(UIColor::black());
    auto plugin = std::make_shared<PluginView>(CGRect{0, 0, kCanvas, kCanvas});
    plugin->setHidden(true);  // shown when the view has loaded
    root->addSubview(plugin);

    controller.pluginView = plugin;
    controller.pluginFrame = std::make_shared<PluginFrameEx>();
    controller.mainView = std::make_shared<ZovParametricView>();
    // The frame goes in first and the parametric view over it, both across the whole canvas; the
    // controls placed after them lie on top.
    plugin->fill(controller.pluginFrame);
    plugin->fill(controller.mainView);

    controller.presetsButton = makeButton("PRESETS", ZovParametricViewBase::orange());
    controller.presetsButton->addTarget(
        [weak = std::weak_ptr(controller.shared_from_this())](UIControl& sender) {
            if (const auto strong = weak.lock()) {
                strong->performSegue("showPresets", &sender);
            }
        },
        UIControlEvent::touchUpInside);
    plugin->place(controller.presetsButton, kPresetsButton);
    plugin->scaleFont(*controller.presetsButton, kButtonFontSize);
    // The same identifier is performed by the button above and tested in prepare(), which gives
    // the browser its delegate. All three must agree.
    controller.registerSegue("showPresets", [] { return std::make_shared<FileViewControllerPresets>(); });

    // Orange reads on the frame at any contrast.
    controller.contrastButton = makeButton("CONTRAST", ZovParametricViewBase::orange());
    controller.freezeButton = makeButton("FREEZE", ZovParametricViewBase::orange());
    controller.contrastButton->addTarget(action(controller, &AudioUnitViewController::onContrastButton),
                                         UIControlEvent::touchUpInside);
    controller.freezeButton->addTarget(action(controller, &AudioUnitViewController::onFreezeButton),
                                       UIControlEvent::touchUpInside);
    for (const auto& [button, frame] : {std::pair{controller.contrastButton, kContrastButton},
                                        std::pair{controller.freezeButton, kFreezeButton}}) {
        // Both stay hidden until a long press shows them.
        button->setHidden(true);
        button->setAlpha(kRestingAlpha);
        plugin->place(button, frame);
        plugin->scaleFont(*button, kButtonFontSize);
    }

    controller.brightnessSlider = std::make_shared<UISlider>();
    controller.brightnessSlider->minimumValue = 0.0f;
    controller.brightnessSlider->maximumValue = 1.0f;
    controller.brightnessSlider->setValue(kInitialContrast);
    controller.brightnessSlider->minimumTrackTintColor = ZovParametricViewBase::orange();
    controller.brightnessSlider->maximumTrackTintColor = UIColor::darkGray();
    controller.brightnessSlider->setHidden(true);
    controller.brightnessSlider->addTarget(action(controller, &AudioUnitViewController::onBrightnessSlider),
                                           UIControlEvent::valueChanged);
    plugin->place(controller.brightnessSlider, kBrightnessSlider);

    controller.infoView = std::make_shared<InfoBanner>();
    controller.infoView->setHidden(true);
    controller.infoMessage = std::make_shared<UILabel>();
    controller.infoMessage->font = UIFont("HelveticaNeue-CondensedBold", kInfoFontSize);
    controller.infoMessage->textColor = ZovParametricViewBase::orange();
    controller.infoMessage->textAlignment = NSTextAlignment::center;
    controller.infoMessage->numberOfLines = 2;
    // Placed last, so the banner lies above the other children. Its label is not placed on the
    // canvas: the banner sets the label's frame, while the panel scales its font.
    plugin->place(controller.infoView, kInfoView);
    controller.infoView->addSubview(controller.infoMessage);
    plugin->scaleFont(*controller.infoMessage, kInfoFontSize);

    controller.panGesture = makeRecognizer(controller, &AudioUnitViewController::onPanGesture);
    controller.pinchGesture = makeRecognizer(controller, &AudioUnitViewController::onPinchGesture);
    controller.doubleTapGesture = makeRecognizer(controller, &AudioUnitViewController::onDoubleTapGesture);
    controller.doubleTapGesture->numberOfTapsRequired = 2;
    controller.tapGesture = makeRecognizer(controller, &AudioUnitViewController::onTapGesture);
    // The single tap waits until the double tap has failed; without this, the first tap of a
    // double tap would be handled as a single one too.
    controller.tapGesture->require(controller.doubleTapGesture);
    controller.longPressGesture = makeRecognizer(controller, &AudioUnitViewController::onlongPressGesture);
    // The recognizers sit on the root, so gestures beside the panel count as well, and the root
    // stays still while the panel is moved or scaled.
    root->addGestureRecognizer(controller.panGesture);
    root->addGestureRecognizer(controller.pinchGesture);
    root->addGestureRecognizer(controller.doubleTapGesture);
    root->addGestureRecognizer(controller.tapGesture);
    root->addGestureRecognizer(controller.longPressGesture);

    // Handed over last, when the tree is complete and the controller's fields are set.
    controller.setView(root);
}

}  // namespace zov
