#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace zov::test {

// The effect's editor in a desktop window on the X display `display`, as a
// host shows it, its presets loaded one after another as a person loads
// them over a day, for the test that the heap levels off and the benchmark
// that shows it. Each load draws the banner that says so ("A preset was
// loaded.") at scales no picture drew before, as the banner grows in: a
// busy machine drops frames of its animation, and draws the others at
// scales of their own. The animation then runs its course, unseen, and
// hides the banner. On a manual clock, in a world of its own (a temporary
// container folder).
//
// A process opens one, before it starts a thread (see
// DesktopWindow::connect()).
class PresetLoadsInAWindow {
public:
    // The pictures of the banner each load draws.
    static constexpr int kFramesALoad = 20;

    // Null, with the reason in `error`, where the window cannot be opened.
    static std::unique_ptr<PresetLoadsInAWindow> open(const std::string& display, std::string* error);
    ~PresetLoadsInAWindow();
    PresetLoadsInAWindow(const PresetLoadsInAWindow&) = delete;
    PresetLoadsInAWindow& operator=(const PresetLoadsInAWindow&) = delete;

    // Loads the next of its two presets, draws the banner's pictures and
    // lets the banner go; false, with the reason in `error`, where the
    // preset did not load or a picture was not drawn.
    bool load(std::string* error);
    int loads() const { return loads_; }

    // What the allocator holds for the process now (processUsage()).
    static std::size_t heapInUse();

private:
    struct World;
    explicit PresetLoadsInAWindow(std::unique_ptr<World> world);
    std::unique_ptr<World> world_;
    int loads_ = 0;
};

}  // namespace zov::test
