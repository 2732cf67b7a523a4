#include "platform/foundation/personal_group.h"

#include "platform/foundation/access_list.h"

#include <grp.h>
#include <pwd.h>
#include <string_view>
#include <vector>

namespace platform::foundation {

namespace {

template <typename ListOf>
bool onlyOwnerWrites(const struct stat& item, ListOf listOf) {
    if ((item.st_mode & S_IWOTH) != 0) {
        return false;
    }
    if ((item.st_mode & S_IWGRP) == 0) {
        return true;
    }
    const auto list = listOf();
    return list && list->empty() && isPersonalGroup(item.st_uid, item.st_gid);
}

}  // namespace

bool isPersonalGroup(uid_t owner, gid_t group) {
    std::vector<char> buffer(16384);
    passwd user{};
    passwd* foundUser = nullptr;
    if (::getpwuid_r(owner, &user, buffer.data(), buffer.size(), &foundUser) != 0 || foundUser == nullptr ||
        user.pw_gid != group) {
        return false;
    }
    std::vector<char> groupBuffer(16384);
    ::group entry{};
    ::group* foundGroup = nullptr;
    // Named as the owner: a primary group of another name is one that
    // several accounts may have as theirs, which it never lists as members
    // (Debian's "nogroup", the "users" of systems without groups of their
    // own), and so is open to them all.
    if (::getgrgid_r(group, &entry, groupBuffer.data(), groupBuffer.size(), &foundGroup) != 0 ||
        foundGroup == nullptr || std::string_view(entry.gr_name) != user.pw_name) {
        return false;
    }
    for (char** member = entry.gr_mem; *member != nullptr; ++member) {
        if (std::string_view(*member) != user.pw_name) {
            return false;
        }
    }
    return true;
}

bool onlyItsOwnerMayWrite(const std::string& path, const struct stat& item) {
    return onlyOwnerWrites(item, [&path] { return AccessList::of(path); });
}

bool onlyItsOwnerMayWrite(int fd, const struct stat& item) {
    return onlyOwnerWrites(item, [fd] { return AccessList::of(fd); });
}

}  // namespace platform::foundation
