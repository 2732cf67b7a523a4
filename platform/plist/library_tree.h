#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>

namespace platform::plist {

// The XML library's trees of values, as the writer makes them. Private to
// the property-list serialisation; any thread, one tree per thread.

// Frees the tree at `root` (not part of another tree), or nothing for null.
// The library frees a tree by recursion, as deep as the tree goes; this
// walks it once, with no recursion of its own, and has the library free no
// more than a few dozen levels at a time, so that any tree is freed, and
// a wide one as fast as the library frees it.
void freeTree(plist_t root);

// libplist 2.3 and later are told by PLIST_UINT, a macro there that keeps
// the old name of their one integer type, PLIST_INT, whose values are
// signed or unsigned as they were made; in 2.2 (Debian 12's) PLIST_UINT is
// that type itself, and each value is written as a signed one.

// A node holding `value`, written as the signed number it is.
inline plist_t newSignedInteger(std::int64_t value) {
#ifdef PLIST_UINT
    return plist_new_int(value);
#else
    return plist_new_uint(static_cast<std::uint64_t>(value));
#endif
}

// Frees what the library hands out to be freed (a document it wrote, a
// key, an iterator): with its own call where it has one (2.3 and later),
// else with the C library's.
inline void freeLibraryMemory(void* memory) {
#ifdef PLIST_UINT
    plist_mem_free(memory);
#else
    std::free(memory);
#endif
}

}  // namespace platform::plist
