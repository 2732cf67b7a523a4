#pragma once

#include <string>

namespace zov::test {

// Property lists shaped to get past a reader that does not read XML as XML
// is read. Small enough to build in a test; nothing of them is committed.

// `levels` arrays, each inside the one before, around `innermost`.
std::string nestedArrays(int levels, const std::string& innermost = "<string>x</string>");
// `levels` dictionaries, each the value of the key "k" in the one before.
std::string nestedDictionaries(int levels, const std::string& innermost = "<string>x</string>");

// Where the quoted "> <!-- " stands that makes a reader which ends a tag or
// a declaration at its first '>' take all that follows for a comment,
// running to a "-->" after the end of the document.
enum class Hiding {
    // In an attribute of the root dictionary, the "-->" as text after the
    // root element: as first sent. XML refuses it ('<' in an attribute).
    attributeValue,
    // In the system identifier of the document type, the "-->" closing a
    // comment of its own after the root element: well-formed XML.
    doctypeIdentifier,
};

// An XML property list whose root dictionary holds `entries` (keys and
// their values), hidden so.
std::string propertyListHiding(const std::string& entries, Hiding how = Hiding::attributeValue);

}  // namespace zov::test
