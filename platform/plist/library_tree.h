#pragma once

#include "platform/error.h"
#include "platform/plist/value.h"
#include "platform/plist/xml_guard.h"

#include <plist/plist.h>

#include <optional>
#include <string_view>
#include <vector>

namespace platform::plist {

// The XML library's trees of values, as the reader takes them over. Private
// to the property-list serialisation; any thread, one tree per thread.

// Valid UTF-8 made only of characters that XML 1.0 documents may hold.
bool isXmlText(std::string_view text);

// The value of the tree at `root`, as the parser made it from a document
// whose dates the scan read (`dates`, each carried by the library as the
// stand-in of its number). Fails (nullopt, with `error` filled) for text
// that is not valid UTF-8, a date that is no stand-in, an element of an
// unknown kind, and containers nested deeper than `maximumDepth`: the walk
// goes no deeper than that, whatever the tree.
std::optional<Value> valueOfTree(plist_t root, const std::vector<DateElement>& dates, int maximumDepth,
                                 Error* error);

// Frees the tree at `root` (not part of another tree), or nothing for null.
// The library frees a tree by recursion, as deep as the tree goes; this
// walks it once, with no recursion of its own, and has the library free no
// more than a few dozen levels at a time, so that any tree is freed, and
// a wide one as fast as the library frees it.
void freeTree(plist_t root);

}  // namespace platform::plist
