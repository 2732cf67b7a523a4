/*
 * Loads two presets in turn through the editor in a real desktop window, so that a caller can
 * watch the process's heap from load to load. open() connects to the display, builds a World with
 * its own folders and clock, saves the presets and waits for the first picture. Each load() then
 * selects a preset, has the banner drawn at a run of new scales and lets its animation finish. The
 * World holds everything that lives between loads, and its destructor puts the process-wide
 * settings back.
 */
#include "tests/app/preset_loads_in_a_window.h"

#include "editor/audio_unit_view_controller.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/run_loop.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/url.h"
#include "platform/line_sink.h"
#include "platform/ui/desktop_window.h"
#include "platform/ui/window.h"
#include "tests/support/process_usage.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_bounds.h"
#include "tests/unit/audio_unit_fixture.h"

#include <array>
#include <cmath>
#include <filesystem>

namespace zov::test {

namespace {

namespace fs = std::filesystem;
using namespace platform::ui;

// The banner's pictures at scales of their own, spread over its growth
// from nothing: the golden ratio's multiples, less their whole parts, never
// meet one another.
double bannerScale(long picture) {
    // Picture 0 gives 0.02, picture 1 about 0.626 and picture 2 about 0.251. The scale stays from
    // 0.02 up to 1, so the banner never shrinks to nothing.
    const double turn = static_cast<double>(picture) * 0.6180339887498949;
    return 0.02 + 0.98 * (turn - std::floor(turn));
}

// The banner's animation, shown and hidden again, with room to spare (in
// the editor: 440 frames of 9 ms).
constexpr double kBannerSeconds = 5.0;

}  // namespace

struct PresetLoadsInAWindow::World {
    platform::LineCapture printed;
    platform::dispatch::ManualClockScope clock;
    TempDir dir;
    std::shared_ptr<AudioUnitViewController> editor;
    std::shared_ptr<UIWindow> window;
    std::unique_ptr<DesktopWindow> desktop;
    std::array<fs::path, 2> presets;
    // Runs on across loads and is not set back, so a later load does not repeat the scales of an
    // earlier one.
    long pictures = 0;

    World() {
        platform::dispatch::RunLoop::main().reset();
        std::error_code ec;
        fs::create_directories(dir / "Riv_Eriruz_Erazudare.appex" / "Presets", ec);
        // This and the container home hold for the whole process, so only one World may live at a
        // time: the end of one would clear the settings of another.
        platform::foundation::Bundle::setMainBundleURL(
            platform::foundation::URL::fileURL((dir / "Riv_Eriruz_Erazudare.appex").string()));
        platform::foundation::FileManager::setContainerHome((dir / "home").string());
    }
    // The desktop window goes before the UIWindow it shows, and that before its root view
    // controller. The clock and the folder are members, so they outlive this body and are still
    // there while the editor is torn down.
    ~World() {
        desktop.reset();
        window.reset();
        editor.reset();
        platform::foundation::Bundle::setMainBundleURL(std::nullopt);
        platform::foundation::FileManager::setContainerHome(std::nullopt);
        platform::dispatch::RunLoop::main().reset();
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
};

PresetLoadsInAWindow::PresetLoadsInAWindow(std::unique_ptr<World> world) : world_(std::move(world)) {}

// Defaulted here and not in the class, since deleting the World needs its complete type.
PresetLoadsInAWindow::~PresetLoadsInAWindow() = default;

// `error` must not be null, as each failure writes through it. A failure after the World is made
// destroys it on return, but the changed environment variables stay.
std::unique_ptr<PresetLoadsInAWindow> PresetLoadsInAWindow::open(const std::string& display, std::string* error) {
    const auto fail = [error](const std::string& why) {
        *error = why;
        return nullptr;
    };
    if (::setenv("DISPLAY", display.c_str(), 1) != 0 || ::unsetenv("WAYLAND_DISPLAY") != 0) {
        return fail("the environment cannot name the display");
    }
    if (!DesktopWindow::connect(error)) {
        return nullptr;
    }
    // Made before the editor, because its constructor names the home folder that the presets below
    // are saved in.
    auto world = std::make_unique<World>();
    world->editor = std::make_shared<AudioUnitViewController>();
    world->editor->createAudioUnit(kUnitDescription);
    const auto unit = world->editor->audioUnit();
    if (!unit) {
        return fail("the editor made no unit");
    }
    // Two presets of the person's own, one value apart, so that each load
    // changes what the editor shows.
    const fs::path user = world->dir / "home/Documents/Presets/User";
    for (const auto& [name, delay] : {std::pair{"Morning", 0.3f}, std::pair{"Evening", 0.45f}}) {
        unit->setParameter(3, delay);
        platform::Error why;
        if (!unit->saveNewPreset(name, &why)) {
            return fail("the preset " + std::string(name) + " could not be saved: " + why.localizedDescription);
        }
    }
    world->presets = {user / "Morning.aupreset", user / "Evening.aupreset"};
    world->window = std::make_shared<UIWindow>(CGRect{{0, 0}, {640, 400}});
    world->window->setRootViewController(world->editor);
    world->window->makeKeyAndVisible();
    world->desktop = DesktopWindow::open(world->window, "Preset loads", error);
    if (!world->desktop) {
        return nullptr;
    }
    DesktopWindow& desktop = *world->desktop;
    // A pump() that returns false ends the wait as well, so the count is looked at again: without
    // that, a window that closed undrawn would pass for a drawn one.
    if (!waitFor([&] { return !desktop.pump() || desktop.drawCount() > 0; }) || desktop.drawCount() == 0) {
        return fail("the window drew no picture");
    }
    world->printed.clear();
    return std::unique_ptr<PresetLoadsInAWindow>(new PresetLoadsInAWindow(std::move(world)));
}

bool PresetLoadsInAWindow::load(std::string* error) {
    World& world = *world_;
    // Morning, Evening, Morning and so on. Evening was saved last, with 0.45 in place, so even the
    // first load, Morning with 0.3, changes the value.
    const std::string& preset = world.presets[static_cast<std::size_t>(loads_ % 2)].string();
    world.editor->onPresetFileSelect(0, preset);
    if (world.editor->infoMessage->text() != "A preset was loaded.") {
        *error = "the preset " + preset + " was not loaded: " + world.editor->infoMessage->text();
        return false;
    }
    // Counted only once the editor has taken the preset: after a refusal the next call tries the
    // same one again.
    ++loads_;
    DesktopWindow& desktop = *world.desktop;
    UIView& banner = *world.editor->infoView;
    for (int frame = 0; frame < kFramesALoad; ++frame) {
        // As the banner's animation sets them.
        const double scale = bannerScale(world.pictures++);
        banner.setAlpha(scale);
        banner.setTransform(CGAffineTransform::makeScale(scale, scale));
        // Read after the banner is changed and before pump() runs, so that only a picture drawn
        // from here on ends the wait.
        const std::uint64_t drawn = desktop.drawCount();
        if (!waitFor([&] { return !desktop.pump() || desktop.drawCount() > drawn; }) || desktop.drawCount() == drawn) {
            *error = "the window did not draw the banner at " + std::to_string(scale) + " of its size";
            return false;
        }
    }
    // The animation's 440 frames of 9 ms make 3.96 s, which leaves about a second over. A banner
    // still showing after that is reported as a failure.
    platform::dispatch::RunLoop::main().run(kBannerSeconds);
    if (!banner.isHidden()) {
        *error = "the banner did not go after its animation";
        return false;
    }
    world.printed.clear();
    return true;
}

// Counts the whole process and not this window alone, so only the difference between two readings
// taken at the same point, such as after a load(), says anything.
std::size_t PresetLoadsInAWindow::heapInUse() { return processUsage().allocatedBytes; }

}  // namespace zov::test
