#include "platform/foundation/access_list.h"

#include <cerrno>
#include <cstddef>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace platform::foundation {

namespace {

constexpr const char* kAttribute = "system.posix_acl_access";

// The layout is little-endian whatever the machine: a 32-bit version, then
// entries of a 16-bit tag, 16-bit permissions and a 32-bit user or group.
constexpr std::size_t kHeaderSize = sizeof(posix_acl_xattr_header);
constexpr std::size_t kEntrySize = sizeof(posix_acl_xattr_entry);
constexpr std::size_t kTagAt = offsetof(posix_acl_xattr_entry, e_tag);
constexpr std::size_t kPermissionsAt = offsetof(posix_acl_xattr_entry, e_perm);

unsigned readLittleEndian(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size) {
    unsigned value = 0;
    for (std::size_t i = size; i-- > 0;) {
        value = (value << 8) | bytes[at + i];
    }
    return value;
}

bool wellFormed(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= kHeaderSize && (bytes.size() - kHeaderSize) % kEntrySize == 0 &&
           readLittleEndian(bytes, 0, 4) == POSIX_ACL_XATTR_VERSION;
}

// How often a list is read again that grew between asking its size and
// reading it.
constexpr int kReads = 8;

}  // namespace

std::optional<AccessList> AccessList::of(const std::string& path) {
    AccessList list;
    for (int read = 0; read < kReads; ++read) {
        const ssize_t size = ::lgetxattr(path.c_str(), kAttribute, nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA || errno == EOPNOTSUPP) {
                return list;
            }
            return std::nullopt;
        }
        list.bytes_.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::lgetxattr(path.c_str(), kAttribute, list.bytes_.data(), list.bytes_.size());
        if (got >= 0) {
            list.bytes_.resize(static_cast<std::size_t>(got));
            return list;
        }
        if (errno != ERANGE) {
            return errno == ENODATA ? std::optional(AccessList()) : std::nullopt;
        }
    }
    return std::nullopt;
}

bool AccessList::giveTo(int fd) const {
    if (!empty()) {
        return ::fsetxattr(fd, kAttribute, bytes_.data(), bytes_.size(), 0) == 0;
    }
    return ::fremovexattr(fd, kAttribute) == 0 || errno == ENODATA || errno == EOPNOTSUPP;
}

AccessList AccessList::withoutFileGroup() const {
    AccessList narrowed = *this;
    if (!wellFormed(bytes_)) {
        return narrowed;
    }
    for (std::size_t at = kHeaderSize; at < bytes_.size(); at += kEntrySize) {
        if (readLittleEndian(bytes_, at + kTagAt, 2) == ACL_GROUP_OBJ) {
            narrowed.bytes_[at + kPermissionsAt] = 0;
            narrowed.bytes_[at + kPermissionsAt + 1] = 0;
        }
    }
    return narrowed;
}

mode_t AccessList::narrowed(mode_t bits) const {
    if (empty()) {
        return bits & 07777;
    }
    const mode_t kept = bits & (07000 | S_IRWXU);
    if (!wellFormed(bytes_)) {
        return kept;
    }
    unsigned mask = 07;  // a list without a mask caps nothing
    unsigned fileGroup = 0;
    unsigned others = 0;
    // What every named user, and every named group, is given at least.
    std::optional<unsigned> namedUsers;
    std::optional<unsigned> namedGroups;
    for (std::size_t at = kHeaderSize; at < bytes_.size(); at += kEntrySize) {
        const unsigned permissions = readLittleEndian(bytes_, at + kPermissionsAt, 2) & 07;
        switch (readLittleEndian(bytes_, at + kTagAt, 2)) {
            case ACL_MASK: mask = permissions; break;
            case ACL_GROUP_OBJ: fileGroup = permissions; break;
            case ACL_OTHER: others = permissions; break;
            case ACL_USER: namedUsers = namedUsers.value_or(07) & permissions; break;
            case ACL_GROUP: namedGroups = namedGroups.value_or(07) & permissions; break;
            default: break;
        }
    }
    // The mask caps what the names are given. A named user has its entry
    // alone, also when it is in the file's group; a user of a named group
    // who is not in the file's has that group's entry (or the union of
    // several's), where the bits would give it others'.
    const unsigned users = namedUsers ? *namedUsers & mask : 07;
    const unsigned groups = namedGroups ? *namedGroups & mask : 07;
    const unsigned group = fileGroup & mask & users;
    const unsigned other = others & users & groups;
    return kept | static_cast<mode_t>(group << 3) | static_cast<mode_t>(other);
}

}  // namespace platform::foundation
