#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/url.h"

#include <optional>
#include <string_view>

namespace zov {

// Makes sure a folder stands at `url`, creating missing parents. True when
// a folder is there afterwards; anything else standing there, or a failed
// creation, logs one ERROR line and gives false. The line begins with
// `caller`, the name of the function the reader should look for; `error`,
// when given, says why. Any thread.
bool ensureDirectoryExists(const platform::foundation::URL& url,
                           std::string_view caller = "ensureDirectoryExists()",
                           platform::foundation::Error* error = nullptr);

// The check every name from outside passes before it becomes part of a path.
using platform::foundation::isSinglePathComponent;

// The first documents folder of the user domain, looked up anew; absent when
// the system names none. Any thread.
std::optional<platform::foundation::URL> lookUpDocumentsURL();

// The unit's documents folder and its bundle's resource folder, as found by
// the last getPaths(). Read and written on the main thread.
std::optional<platform::foundation::URL>& documentsURL();
std::optional<platform::foundation::URL>& resourcesURL();

// Looks both folders up again and logs them. Main thread.
void getPaths();

}  // namespace zov
