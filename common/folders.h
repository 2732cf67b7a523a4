#pragma once

#include "platform/foundation/url.h"

#include <optional>
#include <string_view>

namespace zov {

// Makes sure a folder stands at `url`, creating missing parents. True when
// a folder is there afterwards; anything else standing there, or a failed
// creation, logs one ERROR line and gives false. Any thread.
bool ensureDirectoryExists(const platform::foundation::URL& url);

// True when `name` can stand as one entry of a folder: not empty, no "/",
// no NUL, not "." or "..". Any name that comes from outside and becomes part
// of a path passes this first.
bool isSinglePathComponent(std::string_view name);

// The unit's documents folder and its bundle's resource folder, as found by
// the last getPaths(). Read and written on the main thread.
std::optional<platform::foundation::URL>& documentsURL();
std::optional<platform::foundation::URL>& resourcesURL();

// Looks both folders up again and logs them. Main thread.
void getPaths();

}  // namespace zov
