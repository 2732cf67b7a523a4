#pragma once

#include <string_view>

namespace platform::plist {

// Valid UTF-8 made only of characters that XML 1.0 documents may hold:
// what a property list's keys and strings may be, read or written. Any
// thread.
bool isXmlText(std::string_view text);

}  // namespace platform::plist
