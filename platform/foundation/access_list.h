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
    // The same of the item open at `fd` (not O_PATH).
    static std::optional<AccessList> of(int fd);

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

    // The list for a file that was `user`'s, with the permission bits
    // `bits`, and is given to another owner: `user` is named in it and
    // given `permissions` (0 to 7, what it had as the owner), so that it
    // keeps what it could do. A file that had only its bits gets a list
    // made of them. The mask a named user needs caps the file's group and
    // every named user and group as well, so first each of those is held
    // to what the old mask let it have; the mask is then made anew, as
    // setfacl makes it (all that its entries give), and opens nothing to
    // any of them that the old one kept closed; where that would give
    // nothing, it is what others may do, since with an empty mask the
    // kernel takes those the list names for others. A list that cannot be
    // read is kept as it is.
    AccessList withNamedUser(uid_t user, unsigned permissions, mode_t bits) const;

    // The permission bits that a file with this list has, which are the
    // list's own (the owner's entry, the mask, or the file's group's where
    // there is none, and others' entry); the bits beyond 0777 (set-ID,
    // sticky) of `bits` are kept, and `bits` are taken whole for an empty
    // list, or one that cannot be read.
    mode_t permissionBits(mode_t bits) const;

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
    // The list as `read` reads the attribute, as getxattr(2) does, into
    // the bytes and size it is given (none: the size it needs).
    template <typename Read>
    static std::optional<AccessList> readWith(Read read);

    std::vector<std::uint8_t> bytes_;
};

}  // namespace platform::foundation
