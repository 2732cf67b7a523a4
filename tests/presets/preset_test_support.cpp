/*
 * Builds XML property-list text for the preset tests, parses it into dictionaries, and prints a
 * Report readably when a comparison of recorded parameters fails.
 */
#include "tests/presets/preset_test_support.h"

#include "platform/plist/property_list_serialization.h"

#include <gtest/gtest.h>

namespace zov::test {

using platform::plist::Data;
using platform::plist::Dictionary;
using platform::plist::PropertyListSerialization;

std::ostream& operator<<(std::ostream& out, const Report& report) {
    return out << "{" << report.group << ", \"" << report.identifier << "\", " << report.address << ", "
               << report.value << "}";
}

std::string xmlDocument(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

Dictionary dictionaryFromXml(const std::string& body) {
    const std::string document = xmlDocument(body);
    const Data bytes(document.begin(), document.end());
    platform::Error error;
    const auto value = PropertyListSerialization::propertyList(bytes, nullptr, &error);
    // EXPECT does not stop the function, so a failed parse still needs the fallback below: the
    // caller goes on with an empty dictionary instead of dereferencing null.
    EXPECT_TRUE(value && value->asDictionary()) << error.localizedDescription;
    return value && value->asDictionary() ? *value->asDictionary() : Dictionary();
}

}  // namespace zov::test
