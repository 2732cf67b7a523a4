#pragma once

#include "platform/foundation/url.h"

#include <string>

namespace platform::ui {

// Hands a web address to the desktop's browser (xdg-open), as the
// platform's application does when asked to open a web page. Only http and
// https addresses go out; the address is passed as one argument, never
// through a shell. Returns at once; false when the address is refused or
// the opener cannot be started (the reason in `error`). Any thread.
bool openInSystemBrowser(const foundation::URL& url, std::string* error = nullptr);

}  // namespace platform::ui
