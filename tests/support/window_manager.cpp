/*
 * Starts openbox with a startup command that creates a marker file, then polls until the file
 * appears or the process ends. The child stays in the caller's `manager` whatever the outcome, and
 * the result is empty only on success.
 */
#include "tests/support/window_manager.h"

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_bounds.h"

#include <chrono>
#include <vector>

namespace zov::test {

using namespace std::chrono_literals;

std::string startOpenbox(const std::string& display, const std::filesystem::path& folder,
                         std::optional<Child>& manager) {
    // The folder must not hold this file beforehand, or the wait would end at once.
    const auto started = folder / "openbox.started";
    const std::string startup = "touch " + shellQuoted(started);
    manager.emplace(std::vector<std::string>{"openbox", "--startup", startup}, folder / "openbox.log",
                    std::vector<std::string>{"DISPLAY=" + display, "HOME=" + folder.string(),
                                             "XDG_CONFIG_HOME=" + (folder / "config").string()},
                    false);
    std::optional<int> ended;
    const bool running = manager->pid > 0 && waitFor([&] {
        // Asks without waiting, so an early end is noticed at the next look instead of after the
        // whole of patience(). An end counts as failure even if the file exists.
        ended = manager->exitStatus(0ms);
        return ended.has_value() || std::filesystem::exists(started);
    }) && !ended;
    if (running) {
        return std::string();
    }
    return (ended ? "openbox ended (status " + std::to_string(*ended) + ") before its"
                  : "within " + secondsText(patience()) + " s, no file from openbox's") +
           " startup command (" + startup + "); it says: " + readFile(folder / "openbox.log");
}

}  // namespace zov::test
