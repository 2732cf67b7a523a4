#pragma once

#include "tests/support/virtual_display.h"

#include <filesystem>
#include <optional>
#include <string>

namespace zov::test {

// A window manager (openbox) on `display`, its settings its own and its log
// (openbox.log) in `folder`, once its main loop takes events: empty then,
// else why not (it ended first, or did not get there within patience()),
// with what it said. Openbox says what it supports (_NET_SUPPORTED) early in
// its start, and reads the events that come after that into a queue of its
// own, which its main loop looks at only when the next event comes: a
// window mapped meanwhile (a test's own, a dock) was left unmanaged for as
// long as nothing else happened on the display, and what waited for it to
// be shown waited for ever. The command it runs once it has started
// (--startup) tells when its main loop takes events.
std::string startOpenbox(const std::string& display, const std::filesystem::path& folder,
                         std::optional<Child>& manager);

}  // namespace zov::test
