/*
 * Builds the text by joining strings alone: nothing is parsed or escaped, so entries and innermost
 * text must already be XML.
 */
#include "tests/support/hostile_property_lists.h"

namespace zov::test {

namespace {

std::string nested(int levels, const std::string& open, const std::string& innermost, const std::string& close) {
    std::string text;
    // The exact final length, so that no append reallocates: two arrays around "x" take 2 * (7 +
    // 8) + 1 = 31 bytes.
    text.reserve(static_cast<std::size_t>(levels) * (open.size() + close.size()) + innermost.size());
    for (int i = 0; i < levels; ++i) {
        text += open;
    }
    text += innermost;
    for (int i = 0; i < levels; ++i) {
        text += close;
    }
    return text;
}

}  // namespace

std::string nestedArrays(int levels, const std::string& innermost) {
    return nested(levels, "<array>", innermost, "</array>");
}

std::string nestedDictionaries(int levels, const std::string& innermost) {
    return nested(levels, "<dict><key>k</key>", innermost, "</dict>");
}

std::string propertyListHiding(const std::string& entries, Hiding how) {
    // Each kind gets one opening bait before the entries and its "-->" at the very end; the
    // attribute kind has no document type.
    const bool attribute = how == Hiding::attributeValue;
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
           (attribute ? "" : "<!DOCTYPE plist SYSTEM \"> <!-- \">\n") + "<plist version=\"1.0\">\n" +
           (attribute ? "<dict x=\"> <!-- \">" : "<dict>") + entries + "</dict>\n</plist>\n" +
           (attribute ? "-->\n" : "<!-- -->\n");
}

}  // namespace zov::test
