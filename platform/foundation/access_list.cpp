#include "platform/foundation/access_list.h"

#include <algorithm>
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

constexpr std::size_t kIdAt = offsetof(posix_acl_xattr_entry, e_id);

void writeLittleEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size, unsigned value) {
    for (std::size_t i = 0; i < size; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

struct Entry {
    unsigned tag = 0;
    unsigned permissions = 0;
    unsigned id = ACL_UNDEFINED_ID;  // of a named user or group
};

std::vector<Entry> entriesOf(const std::vector<std::uint8_t>& bytes) {
    std::vector<Entry> entries;
    for (std::size_t at = kHeaderSize; at < bytes.size(); at += kEntrySize) {
        entries.push_back({readLittleEndian(bytes, at + kTagAt, 2),
                           readLittleEndian(bytes, at + kPermissionsAt, 2) & 07,
                           readLittleEndian(bytes, at + kIdAt, 4)});
    }
    return entries;
}

// The kernel takes a list only in its order: by tag (the owner, named
// users, the file's group, named groups, the mask, others), and named users
// and groups each by number.
std::vector<std::uint8_t> bytesOf(std::vector<Entry> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.tag != b.tag ? a.tag < b.tag : a.id < b.id; });
    std::vector<std::uint8_t> bytes(kHeaderSize + entries.size() * kEntrySize);
    writeLittleEndian(bytes, 0, 4, POSIX_ACL_XATTR_VERSION);
    std::size_t at = kHeaderSize;
    for (const Entry& entry : entries) {
        const bool named = entry.tag == ACL_USER || entry.tag == ACL_GROUP;
        writeLittleEndian(bytes, at + kTagAt, 2, entry.tag);
        writeLittleEndian(bytes, at + kPermissionsAt, 2, entry.permissions);
        writeLittleEndian(bytes, at + kIdAt, 4, named ? entry.id : ACL_UNDEFINED_ID);
        at += kEntrySize;
    }
    return bytes;
}

bool inGroupClass(const Entry& entry) {
    return entry.tag == ACL_USER || entry.tag == ACL_GROUP_OBJ || entry.tag == ACL_GROUP;
}

}  // namespace

template <typename Read>
std::optional<AccessList> AccessList::readWith(Read read) {
    AccessList list;
    for (int attempt = 0; attempt < kReads; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA || errno == EOPNOTSUPP) {
                return list;
            }
            return std::nullopt;
        }
        list.bytes_.resize(static_cast<std::size_t>(size));
        const ssize_t got = read(list.bytes_.data(), list.bytes_.size());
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

std::optional<AccessList> AccessList::of(const std::string& path) {
    return readWith(
        [&path](void* bytes, std::size_t size) { return ::lgetxattr(path.c_str(), kAttribute, bytes, size); });
}

std::optional<AccessList> AccessList::of(int fd) {
    return readWith([fd](void* bytes, std::size_t size) { return ::fgetxattr(fd, kAttribute, bytes, size); });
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

AccessList AccessList::withNamedUser(uid_t user, unsigned permissions, mode_t bits) const {
    if (!empty() && !wellFormed(bytes_)) {
        return *this;
    }
    std::vector<Entry> entries = empty() ? std::vector<Entry>{{ACL_USER_OBJ, (bits >> 6) & 07u},
                                                              {ACL_GROUP_OBJ, (bits >> 3) & 07u},
                                                              {ACL_OTHER, bits & 07u}}
                                         : entriesOf(bytes_);
    unsigned mask = 07;  // a list without a mask caps nothing
    unsigned others = 0;
    for (const Entry& entry : entries) {
        if (entry.tag == ACL_MASK) {
            mask = entry.permissions;
        } else if (entry.tag == ACL_OTHER) {
            others = entry.permissions;
        }
    }
    std::erase_if(entries, [user](const Entry& entry) {
        return entry.tag == ACL_MASK || (entry.tag == ACL_USER && entry.id == user);
    });
    unsigned newMask = permissions & 07;
    for (Entry& entry : entries) {
        if (inGroupClass(entry)) {
            entry.permissions &= mask;
            newMask |= entry.permissions;
        }
    }
    entries.push_back({ACL_USER, permissions & 07, static_cast<unsigned>(user)});
    // Where the mask gives nothing, the kernel passes the list by and goes
    // by the bits, where those it names are others: a mask of what others
    // may do keeps them out, as every entry it caps gives nothing then.
    entries.push_back({ACL_MASK, newMask != 0 ? newMask : others});
    AccessList named;
    named.bytes_ = bytesOf(std::move(entries));
    return named;
}

mode_t AccessList::permissionBits(mode_t bits) const {
    if (empty() || !wellFormed(bytes_)) {
        return bits & 07777;
    }
    unsigned owner = 0;
    unsigned group = 0;
    unsigned others = 0;
    std::optional<unsigned> mask;
    for (const Entry& entry : entriesOf(bytes_)) {
        switch (entry.tag) {
            case ACL_USER_OBJ:
                owner = entry.permissions;
                break;
            case ACL_GROUP_OBJ:
                group = entry.permissions;
                break;
            case ACL_MASK:
                mask = entry.permissions;
                break;
            case ACL_OTHER:
                others = entry.permissions;
                break;
            default:
                break;
        }
    }
    return (bits & 07000) | static_cast<mode_t>((owner << 6) | (mask.value_or(group) << 3) | others);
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
