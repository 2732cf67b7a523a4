#pragma once

#include "tests/app/windowed_application.h"
#include "tests/support/virtual_display.h"

#include <filesystem>
#include <optional>
#include <string>

namespace zov::test {

// A window manager (openbox) on the session's display, its settings its
// own, once it has started whole (see startOpenbox()); false (said) where it
// has not.
bool startWindowManager(const WindowedApplication& session, std::optional<Child>& manager);

// i3 on the session's display, with settings of the test's own (no bar, its
// socket in the test's folder); `why` says why not where it did not start.
struct I3 {
    std::optional<Child> manager;
    std::filesystem::path socket;
    std::string why;

    explicit I3(const WindowedApplication& session);

    // What `i3-msg ARGUMENTS` printed.
    std::string message(const std::string& arguments) const;
    // A command for the application's window, done.
    void command(const std::string& what) const;
};

// Asks the window to close as a window manager does when a person closes
// it (WM_DELETE_WINDOW); false where the display cannot be reached.
bool askToClose(const std::string& display, unsigned long window);

}  // namespace zov::test
