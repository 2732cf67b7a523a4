#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform::foundation {

// A person's own group, and items that no one but their owner may write.
// Distributions put each person alone in a group of their own, named as
// they are (a user private group, Debian's default), and with it give them
// a umask of 002, under which what the person makes is open to that
// group: to the person alone. Any thread; blocking (the user and group
// databases are asked).

// Whether the group `group` is the user `owner`'s own: the owner's primary
// group, which bears the owner's name and names no member besides.
bool isPersonalGroup(uid_t owner, gid_t group);

// Whether no one but its owner may write the item at `path`, or the one
// open at `fd` (not O_PATH), `item` its status: others may not, nor its
// group, unless that group is the owner's own (isPersonalGroup()) and the
// item has no access list (with one, the group bits are its mask, which
// lets in those it names). An item whose list cannot be read is taken for
// one that others may write.
bool onlyItsOwnerMayWrite(const std::string& path, const struct stat& item);
bool onlyItsOwnerMayWrite(int fd, const struct stat& item);

}  // namespace platform::foundation
