// Renders the chorus's editor to a PNG so a person can look at it:
//   zov_panel_render --out panel.png [--size WxH] [--editor] [--scroll F]
//                    [--set ADDR=VALUE ...] [--contrast F] [--hotspots]
//                    [--touch "begin X,Y; move X,Y; wait S; end"] [--info TEXT] [--home DIR]
// The effect is made as a host makes it, through its principal class's
// factory (its documents in a temporary folder that is removed afterwards,
// or with --home in "Documents" of the container folder DIR, kept as the
// effect leaves it),
// and the editor's view is shown in a window of WxH (512 x 512 unless
// given), where the editor connects to the unit. The PNG shows the plug-in
// view (the panel over its contrast frame, a square as large as the window
// allows) or, with --editor, the whole window: the editor with its buttons,
// its banner and whatever it presents.
// --set changes a parameter of the unit first, --contrast sets the display
// contrast (parameter 0), --scroll the list's scroll position (0 top, 1
// bottom), and --hotspots outlines the touch areas the panel's drawing
// leaves behind. --touch plays one finger on the window (window points;
// "wait" lets seconds pass with the finger where it is, as a long press
// needs; "cancel" ends a touch as the system does), printing each step,
// what the panel tells the editor and the lines they print. --info shows
// the information banner with TEXT as it stands fully faded in.

#include "common/text_extensions.h"
#include "editor/audio_unit_view_controller.h"
#include "platform/audiounit/component_description.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/run_loop.h"
#include "platform/foundation/file_manager.h"
#include "platform/line_sink.h"
#include "platform/ui/view_snapshot.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace platform::ui;
namespace pa = platform::audiounit;
namespace fs = std::filesystem;
using platform::dispatch::RunLoop;

// Seconds from showInfo() to the last frame of the banner's fade-in (320
// frames of 0.009 s; the next tick starts the fade-out).
constexpr double kBannerShown = 320 * 0.009 + 0.004;

struct TouchStep {
    std::string phase;  // begin, move, wait, end, cancel
    CGPoint point;
    double seconds = 0;
};

struct Options {
    std::vector<TouchStep> touches;
    std::string out;
    CGSize size{512, 512};
    bool editor = false;
    std::optional<double> scroll;
    std::vector<std::pair<std::int32_t, float>> sets;
    bool hotspots = false;
    std::optional<std::string> info;
    std::optional<std::string> home;
};

void usage() {
    std::cerr << "usage: zov_panel_render --out panel.png [--size WxH] [--editor] [--scroll F] [--set ADDR=VALUE ...]\n"
                 "                        [--contrast F] [--hotspots] [--touch \"begin X,Y; move X,Y; wait S; end\"]\n"
                 "                        [--info TEXT] [--home DIR]\n";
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

// "begin 300,200; move 300,280; wait 0.6; end": steps separated by ';', a
// point after begin and move, seconds after wait; end and cancel lift the
// finger where it is.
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
        const std::string argument = space == std::string::npos ? "" : step.substr(space + 1);
        TouchStep parsed{step.substr(0, space), {}};
        if (parsed.phase == "begin" || parsed.phase == "move") {
            const std::size_t comma = argument.find(',');
            const auto x = number(argument.substr(0, comma));
            const auto y = comma == std::string::npos ? std::nullopt : number(argument.substr(comma + 1));
            if (!x || !y) {
                return std::nullopt;
            }
            parsed.point = {*x, *y};
        } else if (parsed.phase == "wait") {
            const auto seconds = number(argument);
            if (!seconds || *seconds < 0 || *seconds > 60) {
                return std::nullopt;
            }
            parsed.seconds = *seconds;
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
        if (arg == "--hotspots" || arg == "--editor") {
            (arg == "--editor" ? options.editor : options.hotspots) = true;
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
        } else if (arg == "--info") {
            options.info = value;
        } else if (arg == "--home") {
            options.home = value;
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

// The editor, saying what the panel tells it while touches are played.
class ReportingEditor : public zov::AudioUnitViewController {
public:
    void onZovParametricViewParameter(std::int64_t address, float value) override {
        report("onZovParametricViewParameter", address, value);
        AudioUnitViewController::onZovParametricViewParameter(address, value);
    }
    void onZovParametricViewParameterReadOnly(std::int64_t address, float value) override {
        report("onZovParametricViewParameterReadOnly", address, value);
        AudioUnitViewController::onZovParametricViewParameterReadOnly(address, value);
    }
    void onZovParametricViewOption(std::int64_t address, float value) override {
        report("onZovParametricViewOption", address, value);
        AudioUnitViewController::onZovParametricViewOption(address, value);
    }

    bool reporting = false;

private:
    void report(const char* call, std::int64_t address, float value) const {
        if (reporting) {
            platform::printLine(std::string(call) + "(address: " + std::to_string(address) +
                                ", value: " + zov::describe(value) + ")");
        }
    }
};

// Outlines the panel's touch areas, mapped from its canvas onto the panel.
class HotspotOverlay : public UIView {
public:
    explicit HotspotOverlay(std::shared_ptr<zov::ZovParametricView> panel) : panel_(std::move(panel)) {}

    void layoutSubviews() override { setFrame(panel_->frame()); }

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
        std::string pattern = platform::foundation::FileManager::defaultManager().temporaryDirectory().path() +
                              "/zov_panel_render.XXXXXX";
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

void playTouches(UIWindow& window, ReportingEditor& editor, const std::vector<TouchStep>& touches) {
    editor.reporting = true;
    CGPoint finger;
    for (const TouchStep& step : touches) {
        const bool placed = step.phase == "begin" || step.phase == "move";
        platform::printLine("touch " + step.phase +
                            (placed ? " " + zov::describe(step.point.x) + "," + zov::describe(step.point.y)
                             : step.phase == "wait" ? " " + zov::describe(step.seconds)
                                                    : ""));
        if (step.phase == "begin") {
            window.touchDown(finger = step.point);
        } else if (step.phase == "move") {
            window.touchMove(finger = step.point);
        } else if (step.phase == "wait") {
            RunLoop::main().run(step.seconds);
        } else if (step.phase == "end") {
            window.touchUp(finger);
        } else {
            window.touchCancel();
        }
        RunLoop::main().runUntilIdle();
        (void)snapshotImage(window);  // the screen shows each step: the panel's touch areas follow it
    }
    // A tap waits a moment for a second one.
    RunLoop::main().run(0.5);
    editor.reporting = false;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        usage();
        return 2;
    }
    std::optional<TemporaryHome> temporaryHome;
    if (options->home) {
        platform::foundation::FileManager::setContainerHome(*options->home);
    } else {
        temporaryHome.emplace();
    }
    // Timers (the gestures', the banner's) run on a clock that only moves
    // when the tool moves it, so the same options give the same picture.
    const platform::dispatch::ManualClockScope clock;

    auto editor = std::make_shared<ReportingEditor>();
    auto window = std::make_shared<UIWindow>(CGRect{{0, 0}, options->size});
    {
        // The start-up and connection lines tell nothing about the picture.
        const platform::LineCapture quiet;
        const auto unit = std::static_pointer_cast<zov::Riv_Eriruz_Erazudare_AudioUnit>(editor->createAudioUnit(
            {pa::fourCharCode("aumf"), pa::fourCharCode("pvrq"), pa::fourCharCode("KVRM"), 2, 0}));
        for (const auto& [address, value] : options->sets) {
            unit->setParameter(address, value);
        }
        window->setRootViewController(editor);
        window->makeKeyAndVisible();
        RunLoop::main().runUntilIdle();
    }
    if (options->scroll) {
        editor->mainView->baseClass().valueOffset = std::clamp(*options->scroll, 0.0, 1.0);
    }
    if (options->hotspots) {
        auto overlay = std::make_shared<HotspotOverlay>(editor->mainView);
        overlay->isUserInteractionEnabled = false;
        editor->pluginView->addSubview(overlay);
    }
    if (!options->touches.empty()) {
        (void)snapshotImage(*window);  // a finger finds what the screen shows
        playTouches(*window, *editor, options->touches);
    }
    if (options->info) {
        editor->showInfo(*options->info);
        RunLoop::main().run(kBannerShown);
    }

    std::string error;
    const bool written =
        writePNG(options->editor ? static_cast<UIView&>(*window) : *editor->pluginView, options->out, 1.0, &error);
    RunLoop::main().runUntilIdle();
    if (!written) {
        std::cerr << "zov_panel_render: " << error << "\n";
        return 1;
    }
    platform::printLine("zov_panel_render: wrote " + options->out);
    return 0;
}
