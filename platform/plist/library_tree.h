#pragma once

#include <plist/plist.h>

namespace platform::plist {

// The XML library's trees of values, as the writer makes them. Private to
// the property-list serialisation; any thread, one tree per thread.

// Frees the tree at `root` (not part of another tree), or nothing for null.
// The library frees a tree by recursion, as deep as the tree goes; this
// walks it once, with no recursion of its own, and has the library free no
// more than a few dozen levels at a time, so that any tree is freed, and
// a wide one as fast as the library frees it.
void freeTree(plist_t root);

}  // namespace platform::plist
