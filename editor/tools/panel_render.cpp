// Renders the parametric panel of the chorus to a PNG so a person can look
// at it:
//   zov_panel_render --out panel.png [--size WxH] [--scroll F]
//                    [--set ADDR=VALUE ...] [--contrast F] [--hotspots]
//                    [--touch "begin X,Y; move X,Y; end"]
// The audio unit is made as a host makes it (its documents in a temporary
// folder that is removed afterwards), its parameters are given to the panel
// as the editor gives them, and the panel is drawn over its contrast frame.
// --set changes a parameter of the unit first, --contrast sets the display
// contrast (parameter 0), --scroll the list's scroll position (0 top, 1
// bottom), and --hotspots outlines the touch areas the drawing leaves behind.
// --touch plays one finger on the drawn panel (view points; "cancel" ends a
// touch as the system does), printing each step, what the panel tells its
// delegate and the lines it logs; the PNG shows the panel afterwards.

#include "common/text_extensions.h"
#include "editor/plugin_frame_ex.h"
#include "editor/zov_parametric_view.h"
#include "platform/audiounit/component_description.h"
#include "platform/dispatch/run_loop.h"
#include "platform/foundation/file_manager.h"
#include "platform/line_sink.h"
#include "platform/ui/view_snapshot.h"
#include "platform/ui/window.h"
#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace platform::ui;
namespace pa = platform::audiounit;
namespace fs = std::filesystem;

struct TouchStep {
    std::string phase;  // begin, move, end, cancel
    CGPoint point;
};

struct Options {
    std::vector<TouchStep> touches;
    std::string out;
    CGSize size{512, 512};
    std::optional<double> scroll;
    std::vector<std::pair<std::int32_t, float>> sets;
    bool hotspots = false;
};

void usage() {
    std::cerr << "usage: zov_panel_render --out panel.png [--size WxH] [--scroll F] [--set ADDR=VALUE ...]\n"
                 "                        [--contrast F] [--hotspots] [--touch \"begin X,Y; move X,Y; end\"]\n";
}

std::optional<double> number(const std::string& text) {
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        return used == text.size() ? std::optional(value) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

// "begin 300,200; move 300,280; end": steps separated by ';', a point
// after begin and move; end and cancel lift the finger where it is.
std::optional<std::vector<TouchStep>> parseTouches(const std::string& text) {
    std::vector<TouchStep> steps;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t to = std::min(text.find(';', from), text.size());
        std::string step = text.substr(from, to - from);
        from = to + 1;
        step.erase(0, step.find_first_not_of(' '));
        step.erase(step.find_last_not_of(' ') + 1);
        if (step.empty()) {
            continue;
        }
        const std::size_t space = step.find(' ');
        TouchStep parsed{step.substr(0, space), {}};
        if (parsed.phase == "begin" || parsed.phase == "move") {
            const std::string point = space == std::string::npos ? "" : step.substr(space + 1);
            const std::size_t comma = point.find(',');
            const auto x = number(point.substr(0, comma));
            const auto y = comma == std::string::npos ? std::nullopt : number(point.substr(comma + 1));
            if (!x || !y) {
                return std::nullopt;
            }
            parsed.point = {*x, *y};
        } else if ((parsed.phase != "end" && parsed.phase != "cancel") || space != std::string::npos) {
            return std::nullopt;
        }
        steps.push_back(parsed);
    }
    return steps;
}

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--hotspots") {
            options.hotspots = true;
            continue;
        }
        if (i + 1 >= argc) {
            return std::nullopt;
        }
        const std::string value = argv[++i];
        if (arg == "--out") {
            options.out = value;
        } else if (arg == "--size") {
            const auto x = value.find('x');
            const auto w = number(value.substr(0, x));
            const auto h = x == std::string::npos ? std::nullopt : number(value.substr(x + 1));
            if (!w || !h || *w < 1 || *h < 1 || *w > 8192 || *h > 8192) {
                return std::nullopt;
            }
            options.size = {*w, *h};
        } else if (arg == "--scroll") {
            options.scroll = number(value);
            if (!options.scroll) {
                return std::nullopt;
            }
        } else if (arg == "--touch") {
            auto steps = parseTouches(value);
            if (!steps) {
                return std::nullopt;
            }
            options.touches.insert(options.touches.end(), steps->begin(), steps->end());
        } else if (arg == "--set" || arg == "--contrast") {
            const auto eq = value.find('=');
            const std::string addressText = arg == "--contrast" ? "0" : value.substr(0, eq);
            const auto address = number(addressText);
            const auto v = number(arg == "--contrast" ? value : eq == std::string::npos ? "" : value.substr(eq + 1));
            if (!address || !v || *address != static_cast<std::int32_t>(*address)) {
                return std::nullopt;
            }
            options.sets.emplace_back(static_cast<std::int32_t>(*address), static_cast<float>(*v));
        } else {
            return std::nullopt;
        }
    }
    if (options.out.empty()) {
        return std::nullopt;
    }
    return options;
}

// The editor's part, as far as the panel needs it: the unit's parameters
// and tree, edits back to the unit, the display contrast to frame and panel.
class PanelEditor : public zov::ZovParametricViewOwner, public zov::ZovParametricViewDelegate {
public:
    PanelEditor(std::shared_ptr<zov::Riv_Eriruz_Erazudare_AudioUnit> unit, std::shared_ptr<zov::PluginFrameEx> frame,
                std::shared_ptr<zov::ZovParametricView> panel)
        : unit_(std::move(unit)), frame_(std::move(frame)), panel_(std::move(panel)) {
        tree_ = unit_->parameterTree();
        parameters_ = tree_->allParameters();
    }

    const std::vector<std::shared_ptr<pa::AUParameter>>& getParameters() override {
        std::sort(parameters_.begin(), parameters_.end(),
                  [](const auto& a, const auto& b) { return a->address() < b->address(); });
        return parameters_;
    }
    std::shared_ptr<pa::AUParameterTree> getParameterTree() override { return tree_; }

    void onZovParametricViewParameter(std::int64_t address, float value) override {
        report("onZovParametricViewParameter", address, value);
        unit_->setParameter(static_cast<std::int32_t>(address), value);
    }
    void onZovParametricViewParameterReadOnly(std::int64_t address, float value) override {
        report("onZovParametricViewParameterReadOnly", address, value);
    }
    void onZovParametricViewOption(std::int64_t address, float value) override {
        report("onZovParametricViewOption", address, value);
        if (address == 0) {
            frame_->setContrast(value);
            panel_->setContrast(value);
        }
    }

    // Delegate calls are printed while touches are played.
    bool reporting = false;

private:
    void report(const char* call, std::int64_t address, float value) const {
        if (reporting) {
            platform::printLine(std::string(call) + "(address: " + std::to_string(address) +
                                ", value: " + zov::describe(value) + ")");
        }
    }

    std::shared_ptr<zov::Riv_Eriruz_Erazudare_AudioUnit> unit_;
    std::shared_ptr<zov::PluginFrameEx> frame_;
    std::shared_ptr<zov::ZovParametricView> panel_;
    std::shared_ptr<pa::AUParameterTree> tree_;
    std::vector<std::shared_ptr<pa::AUParameter>> parameters_;
};

// Outlines the panel's touch areas, mapped from its canvas onto the view.
class HotspotOverlay : public UIView {
public:
    explicit HotspotOverlay(std::shared_ptr<zov::ZovParametricView> panel)
        : UIView(panel->frame()), panel_(std::move(panel)) {}

    void draw(const CGRect& rect) override {
        CGContext* context = UIGraphicsGetCurrentContext();
        const zov::ZovParametricViewBase& base = panel_->baseClass();
        const CGRect canvas = base.applyScaling({0, 0, 512, base.mainViewHeight}, rect);
        context->saveGState();
        context->translateBy(canvas.origin.x, canvas.origin.y);
        context->scaleBy(base.scaling.width, base.scaling.height);
        context->setStrokeColor(base.colorHotspots.withAlphaComponent(1.0));
        context->setFillColor(base.colorHotspots);
        std::vector<const UIBezierPath*> paths{&base.hotspotExpertPath, &base.hotspotScrollbarPath,
                                               &base.hotspotScrollviewPath};
        for (const auto* list : {&base.dynamicHotspotSliderPaths, &base.dynamicHotspotMIDIPaths}) {
            for (const UIBezierPath& path : *list) {
                paths.push_back(&path);
            }
        }
        for (const UIBezierPath* path : paths) {
            context->fillPath(*path);
            context->strokePath(*path);
        }
        context->restoreGState();
    }

private:
    std::shared_ptr<zov::ZovParametricView> panel_;
};

// A folder of its own for the unit's documents, removed at the end.
class TemporaryHome {
public:
    TemporaryHome() {
        std::string pattern = (fs::temp_directory_path() / "zov_panel_render.XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
            platform::foundation::FileManager::setContainerHome(path_);
        }
    }
    ~TemporaryHome() {
        platform::foundation::FileManager::setContainerHome(std::nullopt);
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove_all(path_, ec);
        }
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

private:
    std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        usage();
        return 2;
    }
    const TemporaryHome home;
    std::shared_ptr<zov::Riv_Eriruz_Erazudare_AudioUnit> unit;
    {
        // The unit's start-up lines tell nothing about the picture.
        const platform::LineCapture quiet;
        unit = zov::Riv_Eriruz_Erazudare_AudioUnit::create(
            {pa::fourCharCode("aumf"), pa::fourCharCode("pvrq"), pa::fourCharCode("KVRM"), 2, 0});
        for (const auto& [address, value] : options->sets) {
            unit->setParameter(address, value);
        }
        platform::dispatch::RunLoop::main().runUntilIdle();
    }

    const CGRect bounds{0, 0, options->size.width, options->size.height};
    auto window = std::make_shared<UIWindow>(bounds);
    auto root = std::make_shared<UIView>(bounds);
    window->addSubview(root);
    root->setBackgroundColor(UIColor::black());
    auto frame = std::make_shared<zov::PluginFrameEx>(bounds);
    auto panel = std::make_shared<zov::ZovParametricView>(bounds);
    root->addSubview(frame);
    root->addSubview(panel);
    if (options->hotspots) {
        auto overlay = std::make_shared<HotspotOverlay>(panel);
        overlay->isUserInteractionEnabled = false;
        root->addSubview(overlay);
    }

    auto editor = std::make_shared<PanelEditor>(unit, frame, panel);
    panel->setViewController(editor);
    panel->delegate = editor;
    panel->setCaption("ZOV CHORUS");
    panel->setColor(zov::ZovParametricViewBase::orange());
    for (const auto& parameter : editor->getParameters()) {
        panel->setParameter(static_cast<std::int64_t>(parameter->address()), parameter->value());
    }
    if (options->scroll) {
        panel->baseClass().valueOffset = std::clamp(*options->scroll, 0.0, 1.0);
    }

    if (!options->touches.empty()) {
        (void)snapshotImage(*root);  // a finger finds what the screen shows
        editor->reporting = true;
        CGPoint finger;
        for (const TouchStep& step : options->touches) {
            platform::printLine("touch " + step.phase +
                                (step.phase == "begin" || step.phase == "move"
                                     ? " " + zov::describe(step.point.x) + "," + zov::describe(step.point.y)
                                     : ""));
            if (step.phase == "begin") {
                window->touchDown(finger = step.point);
            } else if (step.phase == "move") {
                window->touchMove(finger = step.point);
            } else if (step.phase == "end") {
                window->touchUp(finger);
            } else {
                window->touchCancel();
            }
            platform::dispatch::RunLoop::main().runUntilIdle();
            (void)snapshotImage(*root);  // the screen shows each step
        }
        editor->reporting = false;
    }

    std::string error;
    const bool written = writePNG(*root, options->out, 1.0, &error);
    platform::dispatch::RunLoop::main().runUntilIdle();
    if (!written) {
        std::cerr << "zov_panel_render: " << error << "\n";
        return 1;
    }
    std::cout << "zov_panel_render: wrote " << options->out << "\n";
    return 0;
}
