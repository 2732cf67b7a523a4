#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::foundation {

// The access list of a file beyond its permission bits (a POSIX access
// control list, as setfacl sets one: "user:colleague:r--"), as its file
// system keeps it, in the kernel's own layout of the extended attribute
// "system.posix_acl_access". Where a file has one, the group bits of its
// st_mode are the list's mask, the most that any entry but the owner's and
// others' gives; so the bits alone say neither who is let in by name nor
// what the file's group may do.
//
// Any thread; blocking I/O.
class AccessList {
public:
    // The list of the item at `path`, a link not followed: an empty one
    // when it has only its permission bits, or its file system keeps no
    // lists. None, with errno set, when it cannot be read.
    static std::optional<AccessList> of(const std::string& path);

    // True when the file has only its permission bits.
    bool empty() const { return bytes_.empty(); }

    // Gives the file open at `fd` this list, or, when it is empty, takes
    // away any list the file has (one it took from its folder's default
    // list when it was made). False, with errno set, when the file system
    // refuses: it keeps no lists (EOPNOTSUPP), this process may not (EPERM),
    // or it takes no list of this shape (EINVAL). Taking away a list the
    // file does not have, or cannot have, is no failure.
    bool giveTo(int fd) const;

    // The same list with nothing for the file's group (its "group::"
    // entry): for a file that is left in another group than the one the
    // list was written for. The named users and groups keep what they had.
    AccessList withoutFileGroup() const;

    // The permission bits `bits` of a file with this list, narrowed for a
    // file that can keep only its bits, so that they let no one do more
    // than the list does: the owner keeps its own; the file's group gets what
    // the list gives the group, less what the list takes from anyone it
    // names; others get what it gives others, less what it takes from
    // anyone it names. Those whom the list lets in by name alone are shut
    // out. A list that cannot be read leaves only the owner's bits. The
    // bits beyond 0777 (set-ID, sticky) are kept.
    mode_t narrowed(mode_t bits) const;

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace platform::foundation
