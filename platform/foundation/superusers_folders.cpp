#include "platform/foundation/superusers_folders.h"

#include "platform/ascii.h"
#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/folder_entries.h"
#include "platform/line_sink.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform::foundation {

namespace {

constexpr uid_t kSuperuser = 0;

// Whether the folder `name` in the folder open at `in`, of the status
// `entry` (`in`'s being `above`), is one that a run as the superuser made
// and left closed to this user: the superuser's, on the file system of the
// folder that holds it (a mount point is no folder a run made), and one
// this user may not write (a team's folder that an administrator made there
// on purpose, open to this user through its group or its access list, is
// no harm).
bool isLeftClosed(int in, const std::string& name, const struct stat& entry, const struct stat& above) {
    return S_ISDIR(entry.st_mode) && entry.st_uid == kSuperuser && entry.st_dev == above.st_dev &&
           ::faccessat(in, name.c_str(), W_OK, AT_EACCESS) != 0;
}

// The topmost folders of the superuser's below the folder open at `folder`
// (`path`), one of this user's, going down only into this user's own.
void collectBelow(int folder, const std::string& path, std::vector<std::string>& found) {
    const auto names = entryNames(folder);
    struct stat above {};
    if (!names || ::fstat(folder, &above) != 0) {
        return;
    }
    for (const auto& name : *names) {
        struct stat entry {};
        if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(entry.st_mode)) {
            continue;
        }
        const std::string below = path + "/" + name;
        if (isLeftClosed(folder, name, entry, above)) {
            found.push_back(below);
        } else if (entry.st_uid == ::geteuid()) {
            const FileDescriptor inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (inner.isOpen()) {
                collectBelow(inner.get(), below, found);
            }
        }
    }
}

// The name that the database `find` (getpwuid_r(), getgrgid_r()) gives
// the number `id` in the field `name`, or the number where it has none.
template <typename Id, typename Entry>
std::string nameOf(Id id, int (*find)(Id, Entry*, char*, std::size_t, Entry**), char* Entry::*name) {
    char buffer[4096];
    Entry entry{};
    Entry* found = nullptr;
    return find(id, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr ? entry.*name : std::to_string(id);
}

std::string userName(uid_t uid) { return nameOf(uid, &::getpwuid_r, &passwd::pw_name); }
std::string groupName(gid_t gid) { return nameOf(gid, &::getgrgid_r, &group::gr_name); }

// `text` as one word of the shell: as it is where the shell takes it so.
std::string quoted(const std::string& text) {
    if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
            return platform::isAsciiAlphanumeric(c) || std::string_view("/._-:+@,").find(c) != std::string_view::npos;
        })) {
        return text;
    }
    std::string word = "'";
    for (const char c : text) {
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}

}  // namespace

std::vector<std::string> superusersFoldersIn(const std::string& containerHome) {
    std::vector<std::string> found;
    if (::geteuid() == kSuperuser || containerHome.empty() || containerHome.front() != '/') {
        return found;
    }
    // Down the way to it, as the kernel finds it, from the first folder of
    // this user's: one of the superuser's in it is the top of what was left.
    std::vector<std::string> names;
    for (std::size_t start = 0; start < containerHome.size();) {
        const std::size_t end = std::min(containerHome.find('/', start), containerHome.size());
        if (end > start) {
            names.push_back(containerHome.substr(start, end - start));
        }
        start = end + 1;
    }
    bool inOwnFolder = false;
    std::string path;
    FileDescriptor above(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const auto& name : names) {
        path += "/" + name;
        struct stat aboveStatus {};
        struct stat entry {};
        if (!above.isOpen() || ::fstat(above.get(), &aboveStatus) != 0 ||
            ::fstatat(above.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            return found;
        }
        // Judged as it stands, a link not followed: one leads to a folder that
        // the person chose, not to one a run made.
        if (inOwnFolder && isLeftClosed(above.get(), name, entry, aboveStatus)) {
            found.push_back(path);
            return found;
        }
        FileDescriptor folder(::openat(above.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat status {};
        if (!folder.isOpen() || ::fstat(folder.get(), &status) != 0) {
            return found;
        }
        inOwnFolder = status.st_uid == ::geteuid();
        above = std::move(folder);
    }
    if (inOwnFolder) {
        const FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.isOpen()) {
            collectBelow(folder.get(), path, found);
        }
    }
    return found;
}

void sayOnceOfTheSuperusersFolders(const std::string& containerHome) {
    static std::atomic<bool> said{false};
    if (::geteuid() == kSuperuser || said.exchange(true)) {
        return;
    }
    const auto found = superusersFoldersIn(containerHome);
    if (found.empty()) {
        return;
    }
    // Given back to the person, in the group of the folder they are in, as
    // what the superuser makes there now is (see made_for_folder_owner.h).
    struct stat above {};
    const std::string first = found.front();
    const gid_t group = ::stat(first.substr(0, first.rfind('/')).c_str(), &above) == 0 ? above.st_gid : ::getegid();
    std::string named;
    std::string words;
    for (std::size_t i = 0; i < found.size(); ++i) {
        named += (i == 0 ? "" : i + 1 == found.size() ? " and " : ", ") + std::string("'") + found[i] + "'";
        words += " " + quoted(found[i]);
    }
    const bool one = found.size() == 1;
    printLine("WARNING: " + std::string(one ? "The folder " : "The folders ") + named + (one ? " belongs" : " belong") +
              " to " + userName(kSuperuser) + ", not to you, so nothing can be saved in " + (one ? "it" : "them") +
              " (a program run as " + userName(kSuperuser) + " with your HOME, as sudo -E runs it, leaves " +
              "the folders it makes so). To give " + (one ? "it" : "them") + " back to you, run as " +
              userName(kSuperuser) + ": chown -R " + quoted(userName(::geteuid()) + ":" + groupName(group)) + words);
}

}  // namespace platform::foundation
