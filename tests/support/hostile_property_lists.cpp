#include "tests/support/hostile_property_lists.h"

namespace zov::test {

std::string nestedArrays(int levels, const std::string& innermost) {
    std::string text;
    text.reserve(static_cast<std::size_t>(levels) * 15 + innermost.size());
    for (int i = 0; i < levels; ++i) {
        text += "<array>";
    }
    text += innermost;
    for (int i = 0; i < levels; ++i) {
        text += "</array>";
    }
    return text;
}

std::string propertyListHiding(const std::string& entries, Hiding how) {
    const bool attribute = how == Hiding::attributeValue;
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
           (attribute ? "" : "<!DOCTYPE plist SYSTEM \"> <!-- \">\n") + "<plist version=\"1.0\">\n" +
           (attribute ? "<dict x=\"> <!-- \">" : "<dict>") + entries + "</dict>\n</plist>\n" +
           (attribute ? "-->\n" : "<!-- -->\n");
}

}  // namespace zov::test
