#include "platform/foundation/writer_temporaries.h"

#include "platform/ascii.h"
#include "platform/foundation/folded_names.h"
#include "platform/foundation/folder_entries.h"
#include "platform/foundation/made_for_folder_owner.h"
#include "platform/foundation/mount_answers.h"
#include "platform/foundation/personal_group.h"
#include "platform/foundation/temporary_files.h"
#include "platform/foundation/write_destination.h"
#include "platform/foundation/write_records.h"
#include "platform/line_sink.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <new>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform::foundation {

namespace {

constexpr std::string_view kPrefix = ".writing-";
constexpr std::size_t kUniqueLength = 6;

// The mark of a writer's temporary: an extended attribute in the user's
// name space, which nothing but these writers sets.
constexpr const char* kMark = "user.zov-chorus.writer-temporary";
constexpr std::string_view kMarkValue = "1";

bool isAlphanumeric(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return platform::isAsciiAlphanumeric(c); });
}

bool hasTemporaryName(std::string_view name) {
    return name.size() == kPrefix.size() + kUniqueLength && name.starts_with(kPrefix) &&
           isAlphanumeric(name.substr(kPrefix.size()));
}

std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Marks the item open at `fd` as a writer's temporary, where its file
// system holds extended attributes; elsewhere it stays unmarked, and no
// cleaner ever takes it for one.
void mark(int fd) {
    (void)::fsetxattr(fd, kMark, kMarkValue.data(), kMarkValue.size(), 0);
}

// Takes the mark away from a file put into place, which is no temporary
// any more.
void unmark(int fd) {
    (void)::fremovexattr(fd, kMark);
}

bool isMarked(int fd) {
    return ::fgetxattr(fd, kMark, nullptr, 0) >= 0;
}

// Whether no one but its owner could have put the mark on the item
// `item`, reached at `at` (its path, or a descriptor of it): whoever may
// write an item may mark it. A writer's folder is its own alone (0700, also
// in a folder that gives new folders its group); a writer's file may be
// read by others, but written by none but its owner, whose own group (the
// one a umask of 002 opens their files to) is theirs alone.
template <typename At>
bool onlyItsOwnerCouldMark(const struct stat& item, const At& at) {
    if (S_ISDIR(item.st_mode)) {
        return (item.st_mode & 0777) == 0700;
    }
    return S_ISREG(item.st_mode) && onlyItsOwnerMayWrite(at, item);
}

// removeEntryIfStill() for an item that `hold` holds for removal by a
// termination signal, let go of with it in one step (see TerminationHeld):
// a signal in between would look at a name that is free, or another's
// item at it, which a file system that numbers its items by where they
// stand may number as the item removed.
bool removeHeldEntry(int parent, const std::string& name, const struct stat& held, HeldTemporaryFile& hold) {
    // Removed also where the process is being ended: the handler would
    // remove it as well.
    const TerminationHeld termination;
    const bool removed = removeEntryIfStill(parent, name, held);
    const int code = errno;
    hold.forget();
    errno = code;
    return removed;
}

// Removes everything in the folder open at `folder`, a writer's own that no
// one else may enter, through descriptors only: no name is followed that
// could lead out of it. A folder in it that its bits close to its owner (a
// copy of a read-only folder) is opened to its owner first. True when it is
// empty.
bool emptyFolder(int folder) {
    const auto names = entryNames(folder);
    if (!names) {
        return false;
    }
    bool emptied = true;
    for (const auto& name : *names) {
        struct stat entry {};
        if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            emptied = emptied && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(entry.st_mode)) {
            if ((entry.st_mode & S_IRWXU) != S_IRWXU &&
                ::fchmodat(folder, name.c_str(), (entry.st_mode & 07777) | S_IRWXU, 0) != 0) {
                emptied = false;
                continue;
            }
            const FileDescriptor inner(
                ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!inner.isOpen() || !emptyFolder(inner.get())) {
                emptied = false;
                continue;
            }
        }
        if (::unlinkat(folder, name.c_str(), S_ISDIR(entry.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
            emptied = false;
        }
    }
    return emptied;
}

// How often a new temporary is made again after its name was taken.
constexpr int kAttempts = 100;

// How many numbered names beside a destination are tried.
constexpr int kMostNumberedNames = 1000;
// The longest name most file systems hold, in bytes.
constexpr std::size_t kLongestName = 255;

// `text` cut, at the start of a character of its UTF-8, to leave `room`
// bytes of a name for what follows it.
std::string cutToLeave(const std::string& text, std::size_t room) {
    if (text.size() + room <= kLongestName) {
        return text;
    }
    std::size_t keep = room >= kLongestName ? 0 : kLongestName - room;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    return text.substr(0, keep);
}

struct Seam {
    std::mutex mutex;
    PendingFileTesting::Seen beforeFirstWrite;
};

Seam& seam() {
    static Seam held;
    return held;
}

// Read where nothing may allocate or lock (see WriterStepTesting).
std::atomic<WriterStepTesting::Seen> afterStep{nullptr};

// A new temporary in the folder open at `folder`, made by `make`, locked
// and then marked. `make` makes the item of the name it is given, anew, and
// opens it: false when it cannot be made (errno says why; EEXIST, the name
// is taken, has another name tried), else the descriptor, which is closed
// when the item was gone before it could be opened. The mark comes once the
// lock is held, so no cleaner ever finds a marked temporary free while it
// is being made. Where `chosen` names it (a name recorded before, see
// newTemporaryName()), that name alone is tried: EEXIST where it is taken.
template <typename Make>
std::optional<std::pair<FileDescriptor, std::string>> makeLocked(int folder, Make make, Error* error,
                                                                 const std::string& chosen = {}) {
    for (int attempt = 0; attempt < (chosen.empty() ? kAttempts : 1); ++attempt) {
        std::string name = chosen.empty() ? newTemporaryName() : chosen;
        FileDescriptor item;
        if (!make(name, item)) {
            if (errno == EEXIST) {
                continue;
            }
            failWith(error, errno);
            return std::nullopt;
        }
        if (!item.isOpen()) {
            continue;
        }
        struct stat held {};
        if (::fstat(item.get(), &held) != 0 || ::flock(item.get(), LOCK_EX) != 0) {
            const int code = errno;
            if (held.st_ino != 0) {
                removeEntryIfStill(folder, name, held);
            }
            failWith(error, code);
            return std::nullopt;
        }
        struct stat named {};
        if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            mark(item.get());
            return std::pair(std::move(item), std::move(name));
        }
    }
    failWith(error, EEXIST);
    return std::nullopt;
}

// Whether a file made without a name can be given one: linkat() reaches
// it only through /proc.
bool canNameUnnamedFiles() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// Gives the folder just made with the bits 0700, reached at `folder` (a
// descriptor of O_PATH) with the status `made`, all of them where it has
// fewer: made under a umask that takes the owner's bits, it would be closed
// to its writer. It is never more open than that, where a file system
// holds Unix permissions at all; one that holds none (FAT and the like)
// refuses them (EPERM, ENOSYS, EOPNOTSUPP), which is no failure. False,
// with errno set, for any other failure.
bool giveOwnersBits(int folder, const struct stat& made) {
    if ((made.st_mode & 0777) == 0700) {
        return true;
    }
    // A descriptor of O_PATH takes no fchmod(); its path in /proc leads to
    // the very folder, where a name could have been swapped meanwhile.
    return ::chmod(pathOfDescriptor(folder).c_str(), 0700) == 0 || errno == EPERM || errno == ENOSYS ||
           errno == EOPNOTSUPP;
}

// The path by which a termination signal reaches the item `name` in the
// folder open at `folder` (or AT_FDCWD, `name` a path): through /proc,
// which leads to the very folder, where it can, else by the folder's path
// `folderPath` where it is known.
std::string heldPath(int folder, const std::string& name, const std::string& folderPath = {}) {
    if (folder == AT_FDCWD) {
        return name;
    }
    return (canNameUnnamedFiles() || folderPath.empty() ? pathOfDescriptor(folder) : folderPath) + "/" + name;
}

// What a claim holds: bytes that no one else writes, by which it is known
// where its number is not. fusefat 0.3 (through libfuse 3) may give a file
// that is made while another process looks up its name two numbers, one
// through the descriptor that made it and another through its name.
using ClaimMark = std::array<unsigned char, 16>;

ClaimMark newClaimMark() {
    ClaimMark mark{};
    if (::getrandom(mark.data(), mark.size(), GRND_NONBLOCK) != static_cast<ssize_t>(mark.size())) {
        const std::string letters = uniqueSuffix() + uniqueSuffix() + uniqueSuffix();
        std::copy_n(letters.begin(), mark.size(), mark.begin());
    }
    return mark;
}

// Whether the name `name` in the folder open at `folder` still finds the
// claim `claimed`: by its number, or, where its file system numbers it
// otherwise by its name (see ClaimMark), by the mark it holds (`marked`
// where it was written). Allocates nothing.
bool isStillClaim(int folder, const std::string& name, const struct stat& claimed, const ClaimMark& mark,
                  bool marked) {
    struct stat named {};
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (named.st_dev == claimed.st_dev && named.st_ino == claimed.st_ino) {
        return true;
    }
    if (!marked || !S_ISREG(named.st_mode) || named.st_size != static_cast<off_t>(mark.size()) ||
        named.st_dev != claimed.st_dev) {
        return false;
    }
    const FileDescriptor file(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    std::array<unsigned char, std::tuple_size_v<ClaimMark> + 1> held{};
    return file.isOpen() && ::read(file.get(), held.data(), held.size()) == static_cast<ssize_t>(mark.size()) &&
           std::equal(mark.begin(), mark.end(), held.begin());
}

// Removes the claim `claimed` at `name` while the name still finds it (see
// isStillClaim()), and lets go of its hold in the same step (see
// removeHeldEntry()). True when it was removed.
bool removeClaim(int folder, const std::string& name, const struct stat& claimed, const ClaimMark& mark, bool marked,
                 HeldTemporaryFile& hold) {
    const TerminationHeld termination;
    const bool removed = isStillClaim(folder, name, claimed, mark, marked) && ::unlinkat(folder, name.c_str(), 0) == 0;
    hold.forget();
    return removed;
}

// The folder open at `folder`, or the one that holds the path `name`
// (AT_FDCWD), held open where it had to be opened.
struct FolderOf {
    FileDescriptor opened;
    int fd = -1;
};

FolderOf folderHolding(int folder, const std::string& name) {
    FolderOf found;
    if (folder != AT_FDCWD) {
        found.fd = folder;
        return found;
    }
    found.opened = FileDescriptor(::open(folderOf(name).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    found.fd = found.opened.get();
    return found;
}

// The folder that a record of steps at `name` in the folder open at
// `folder` (or AT_FDCWD, `name` a path) goes in, and the name's last
// component there.
struct RecordPlace {
    FolderOf folder;
    std::string name;
};

RecordPlace recordPlace(int folder, const std::string& name) {
    return {folderHolding(folder, name), folder == AT_FDCWD ? lastComponent(name) : name};
}

// What is kept of whether a rename replaces nothing on a mount, refusing
// any name in use (EEXIST), as fusefat's does from 0.2 on.
constexpr std::string_view kRenamesReplaceNothing = "renames replace nothing";

// Whether the rename of the file system that holds `name` in the folder
// open at `folder` (or AT_FDCWD) is known to replace nothing: found by the
// first rename of a writer's over its own claim, or over a file it
// replaces, there (see renameOverClaim(), renameOverOwnNameAt()).
bool knownToReplaceNothing(int folder, const std::string& name) {
    const FolderOf held = folderHolding(folder, name);
    return held.fd >= 0 && knownOfMount(held.fd, kRenamesReplaceNothing) == true;
}

// Keeps what a rename over a name found of its file system.
void learnRenames(int folder, const std::string& name, bool replaceNothing) {
    const FolderOf held = folderHolding(folder, name);
    if (held.fd >= 0) {
        learnOfMount(held.fd, kRenamesReplaceNothing, replaceNothing);
    }
}

// How a record in the folder of `to` names `from`: by its name where the
// two share a folder, else by its path.
std::string recordedSource(int fromFolder, const std::string& from, int toFolder, const std::string& to) {
    if (fromFolder == toFolder && fromFolder != AT_FDCWD) {
        return from;
    }
    if (fromFolder == AT_FDCWD && toFolder == AT_FDCWD && folderOf(from) == folderOf(to)) {
        return lastComponent(from);
    }
    std::string folder;
    if (fromFolder != AT_FDCWD) {
        std::error_code ec;
        folder = std::filesystem::read_symlink(pathOfDescriptor(fromFolder), ec).string();
    } else if (!from.starts_with('/')) {
        std::error_code ec;
        folder = std::filesystem::current_path(ec).string();
    }
    return folder.empty() ? from : folder + "/" + from;
}

// Renames the file `from` in the folder open at `fromFolder` to `to` in
// the one open at `toFolder` (or AT_FDCWD), unless something stands at
// `to`, on a file system that offers neither a rename that refuses to
// replace nor links (FAT, a Windows share). The name is claimed first, by
// a file made there in the one step that fails when anything stands at it
// (O_EXCL), holding a mark of its own (see ClaimMark), and the file is
// renamed over the claim only while the name still finds it: another
// writer of a new file meets the claim and is refused. One that replaces
// whatever stands at the name could still put its file there between that
// last look and the rename, which no call of such a file system closes.
// The claim is held for removal by a termination signal from the moment it
// is made (see makeTemporaryFile()). A writer killed outright between the
// claim and the rename would leave the claim at the name, a file never
// written: a record of the claim, naming its bytes and the file, is on the
// disk before it is made, so that the next start in the folder finishes
// the rename or removes the claim (see write_records.h); `temporary` says
// that `from` is a writer's temporary, which a rename that never happened
// leaves nowhere. The claim is made only once the file is whole, just
// before the rename. A file system whose rename replaces nothing (fusefat
// from 0.2 on) refuses the rename over the claim: there the claim, still
// ours, goes before it, and what that says of the mount is kept, so that
// later renames there take no claim (the rename itself refuses a name in
// use).
bool renameOverClaim(int fromFolder, const std::string& from, int toFolder, const std::string& to, bool temporary,
                     Error* error) {
    // Taken already: no claim would be made, nor need its record.
    struct stat taken {};
    if (::fstatat(toFolder, to.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        return failWith(error, EEXIST);
    }
    const std::string path = heldPath(toFolder, to);
    const ClaimMark mark = newClaimMark();
    const RecordPlace place = recordPlace(toFolder, to);
    std::optional<WriteRecord> record;
    if (const auto made = identityOf(fromFolder, from); made && place.folder.fd >= 0) {
        record = WriteRecord::write(place.folder.fd, WriteRecord::Kind::claim,
                                    {{"name", place.name},
                                     {"claim", bytesField(mark)},
                                     {"from", recordedSource(fromFolder, from, toFolder, to)},
                                     {"temporary", temporary ? "yes" : "no"},
                                     {"made", identityField(*made)}},
                                    true);
        afterWriterStep("claim recorded");
    }
    struct stat claimed {};
    HeldTemporaryFile held;
    FileDescriptor claim(makeTemporaryFile(
        path,
        [&] { return ::openat(toFolder, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); },
        claimed, held));
    if (!claim.isOpen()) {
        return failWith(error, errno);
    }
    afterWriterStep("claim made");
    // A claim that could not be marked (a full disk) is known by its number
    // alone.
    const bool marked = writeAll(claim.get(), mark);
    // Closed first: a Windows share renames over no file that is open.
    int code = claim.close() ? 0 : errno;
    afterWriterStep("claim marked");
    if (code == 0 && claimed.st_ino == 0) {
        code = EIO;  // made, but its status could not be had: it cannot be told from another's
    }
    if (code == 0 && !isStillClaim(toFolder, to, claimed, mark, marked)) {
        code = EEXIST;  // another item was put at the name meanwhile
    }
    if (code == 0 && ::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) != 0) {
        code = errno;
        if (code == EEXIST && removeClaim(toFolder, to, claimed, mark, marked, held)) {
            learnRenames(toFolder, to, true);
            code = ::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0 ? 0 : errno;
        }
    } else if (code == 0) {
        learnRenames(toFolder, to, false);
    }
    if (code == 0) {
        afterWriterStep("renamed over the claim");
    }
    if (code != 0 && claimed.st_ino != 0 && !removeClaim(toFolder, to, claimed, mark, marked, held) &&
        record && isStillClaim(toFolder, to, claimed, mark, marked)) {
        record->keep();  // for the next start to remove the claim that could not be removed now
    }
    return code == 0 || failWith(error, code);
}

// renameWithoutReplacing() between folders open at `fromFolder` and
// `toFolder` (or AT_FDCWD); `temporary` says that `from` is a writer's
// temporary (see renameOverClaim()).
bool renameWithoutReplacingAt(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                              bool temporary, Error* error) {
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return failWith(error, errno);
    }
    // A file system without the flag: a file is linked to its new name,
    // which fails when the name is taken, and then loses its old one; where
    // files have no links either (FAT and the like say EPERM), a rename
    // known to replace nothing refuses a name in use itself, and elsewhere
    // the file takes a claim on the name (see renameOverClaim()).
    struct stat source {};
    if (::fstatat(fromFolder, from.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0) {
        return failWith(error, errno);
    }
    if (!S_ISDIR(source.st_mode)) {
        if (::linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) == 0) {
            // The old name goes only while it is still the item moved.
            removeEntryIfStill(fromFolder, from, source);
            return true;
        }
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
            return failWith(error, errno);
        }
    }
    if (!S_ISDIR(source.st_mode) && !knownToReplaceNothing(toFolder, to)) {
        return renameOverClaim(fromFolder, from, toFolder, to, temporary, error);
    }
    // Folders have no links, and FAT renames none over the empty folder
    // that would be a claim: for them only a test ahead of the rename is
    // left. A rename known to replace nothing has the look all the same:
    // where the kernel numbers mounts anew (before Linux 6.8), a mount that
    // took another's place may be taken for it, and a rename there replace
    // what stands at the name.
    struct stat taken {};
    if (::fstatat(toFolder, to.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        return failWith(error, EEXIST);
    }
    return ::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0 || failWith(error, errno);
}

// Whether the item `name` in the folder open at `folder` (or AT_FDCWD) is
// a mount point: a file bound over another, as a container has them, which
// no file system replaces (EBUSY), in use or not. A kernel that does not
// tell (before Linux 5.8) says it is none.
bool isMountPoint(int folder, const std::string& name) {
    struct statx item {};
    return ::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, 0, &item) == 0 &&
           (item.stx_attributes_mask & item.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Puts the file `from` at `to` in the folder open at `folder` (or
// AT_FDCWD) over the file `replaced` that stands there, on a file system
// whose rename replaces nothing (fusefat from 0.2 on, see
// renameOverClaim()): the old file is renamed aside to a temporary's
// name, the new one takes the name, and then the old one goes; where the
// new one cannot take it, the old one gets its name back. A termination
// signal waits for the three (see TerminationHeld), so none leaves the
// name without its file. Before them a record of the three, naming both
// files and what they hold, is put on the disk, so that after a process
// killed outright in their midst, or a power cut, the next start in the
// folder puts the new file, or else the old one, at the name and lets the
// other go (see write_records.h); where what they hold cannot be read, the
// three go unrecorded. `temporary` says that `from` is a writer's
// temporary, which a replacement that never happened leaves nowhere.
// Nothing among the three allocates: a thread that a handler interrupted
// may hold the allocator's lock.
bool replaceWhereRenamesReplaceNothing(int folder, const std::string& from, const std::string& to,
                                       const struct stat& replaced, bool temporary, Error* error) {
    const RecordPlace place = recordPlace(folder, to);
    const auto oldIdentity = identityOf(folder, to);
    const auto newIdentity = identityOf(folder, from);
    const std::string source = recordedSource(folder, from, folder, to);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string name = newTemporaryName();
        const std::string aside = folder == AT_FDCWD ? besideOf(to, name) : name;
        std::optional<WriteRecord> record;
        if (oldIdentity && newIdentity && place.folder.fd >= 0) {
            record = WriteRecord::write(place.folder.fd, WriteRecord::Kind::replacement,
                                        {{"name", place.name},
                                         {"aside", name},
                                         {"new", source},
                                         {"temporary", temporary ? "yes" : "no"},
                                         {"old", identityField(*oldIdentity)},
                                         {"made", identityField(*newIdentity)}},
                                        true);
            afterWriterStep("replacement recorded");
        }
        int code = 0;
        bool asideTaken = false;
        bool keptAside = false;
        {
            const TerminationHeld termination;
            if (!termination) {
                return failWith(error, EINTR);
            }
            if (::renameat(folder, to.c_str(), folder, aside.c_str()) != 0) {
                code = errno;
                asideTaken = code == EEXIST;
                // Gone meanwhile: the name is free, and such a rename takes
                // no name in use.
                if (code == ENOENT) {
                    code = ::renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
                }
            } else {
                afterWriterStep("old aside");
                struct stat moved {};
                if (::fstatat(folder, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 ||
                    moved.st_dev != replaced.st_dev || moved.st_ino != replaced.st_ino) {
                    code = EEXIST;  // another item stood at the name by then, not the file to replace
                    keptAside = ::renameat(folder, aside.c_str(), folder, to.c_str()) != 0;
                } else if (::renameat(folder, from.c_str(), folder, to.c_str()) != 0) {
                    code = errno;
                    keptAside = ::renameat(folder, aside.c_str(), folder, to.c_str()) != 0;
                } else {
                    afterWriterStep("new in place");
                    removeEntryIfStill(folder, aside, replaced);
                    afterWriterStep("old removed");
                }
            }
        }
        if (asideTaken) {
            continue;
        }
        if (keptAside) {
            platform::printLine("WARNING: What stood at '" + to + "' could not get its name back after its " +
                                "replacement failed: it is kept as '" + aside + "'.");
            if (record) {
                record->keep();
            }
        }
        return code == 0 || failWith(error, code);
    }
    return failWith(error, EEXIST);
}

// Renames `from` to `to` in the folder open at `folder` (or AT_FDCWD): where
// nothing stands at `to`, or over the item of that very name. `temporary`
// says that `from` is a writer's temporary (see renameOverClaim()).
bool renameOverOwnNameAt(int folder, const std::string& from, const std::string& to, bool temporary,
                         Error* error) {
    Error refused;
    if (renameWithoutReplacingAt(folder, from, folder, to, temporary, &refused)) {
        return true;
    }
    if (refused.code != EEXIST) {
        if (error != nullptr) {
            *error = refused;
        }
        return false;
    }
    const auto other = folder == AT_FDCWD ? otherNameFoundFor(to) : otherNameFoundFor(folder, to);
    if (other) {
        if (error != nullptr) {
            *error = takenByOtherName(*other);
        }
        return false;
    }
    // Only over a file the user may write, asked again now: it may have
    // been made read-only since the write began.
    struct stat replaced {};
    if (::fstatat(folder, to.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(replaced.st_mode) &&
        !mayWriteFile(folder, to, error)) {
        return false;
    }
    if (::renameat(folder, from.c_str(), folder, to.c_str()) == 0) {
        return true;
    }
    const int code = errno;
    // A rename that replaces at all replaces a file: one that finds the
    // name of a file taken is a file system whose rename replaces nothing.
    if (code == EEXIST && S_ISREG(replaced.st_mode)) {
        learnRenames(folder, to, true);
        return replaceWhereRenamesReplaceNothing(folder, from, to, replaced, temporary, error);
    }
    if (code == EBUSY && error != nullptr && !isMountPoint(folder, to)) {
        // A share's server refuses to remove a file that someone has open
        // (a sharing violation), and so to replace it.
        *error = {"NSPOSIXErrorDomain", EBUSY, "It is in use, and its file system replaces no file in use"};
        return false;
    }
    return failWith(error, code);
}

// What is kept of whether a file system keeps the marks of temporaries.
constexpr std::string_view kKeepsMarks = "keeps marks";

// Whether the file system of the folder open at `folder` (any descriptor
// of it) keeps the marks of temporaries (extended attributes in the user's
// name space), asked before one is made there. A folder that cannot be
// read to ask is taken for one that keeps none, this time only: a record
// that was not needed then goes once the temporary is made and marked.
bool keepsMarks(int folder) {
    if (const auto known = knownOfMount(folder, kKeepsMarks)) {
        return *known;
    }
    // Not through askMount(): a writer's own folder is made within its
    // probes (see copy_into_folder.cpp), and this look may well be taken
    // twice at once.
    const FileDescriptor opened(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.isOpen()) {
        return false;
    }
    const bool keeps = ::fgetxattr(opened.get(), kMark, nullptr, 0) >= 0 || errno == ENODATA;
    if (keeps || errno == ENOTSUP) {
        learnOfMount(folder, kKeepsMarks, keeps);
    }
    return keeps;
}

// A temporary made by `make` (given its name and where to say why it
// failed; EEXIST where the name is taken) once `recordOf` (given the name)
// has written the record that names it, held in `record`: where nothing
// marks a temporary, a writer killed outright as it is made, or just
// after, leaves it named in a record, by which the next start in its
// folder removes it (see write_records.h); one killed before leaves a
// record of nothing, which goes. A name taken meanwhile has its record go,
// and another is tried. Where no record can be kept, it is made all the
// same, unrecorded.
template <typename RecordOf, typename Make>
std::invoke_result_t<const Make&, const std::string&, Error*> madeAfterItsRecord(const RecordOf& recordOf,
                                                                                const Make& make,
                                                                                std::optional<WriteRecord>& record,
                                                                                Error* error) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string name = newTemporaryName();
        record.reset();
        record = recordOf(name);
        if (record) {
            afterWriterStep("temporary recorded");
        }
        Error failed;
        auto made = make(name, &failed);
        if (made) {
            afterWriterStep("temporary made");
            return made;
        }
        record.reset();
        if (failed.code != EEXIST) {
            if (error != nullptr) {
                *error = failed;
            }
            return std::nullopt;
        }
    }
    failWith(error, EEXIST);
    return std::nullopt;
}

// Removes the temporaries that writers marked and left directly inside
// `folder` (see removeIfAbandoned()).
void removeMarkedTemporariesIn(const std::string& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return;
    }
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(listing)) {
        if (hasTemporaryName(entry->d_name)) {
            found.emplace_back(entry->d_name);
        }
    }
    ::closedir(listing);
    for (const auto& name : found) {
        removeIfAbandoned(folder + "/" + name);
    }
}

}  // namespace

std::string uniqueSuffix() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned> counter{0};
    unsigned char random[kUniqueLength] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        const auto seed = static_cast<unsigned long long>(
                              std::chrono::steady_clock::now().time_since_epoch().count()) ^
                          (static_cast<unsigned long long>(::getpid()) << 20) ^ counter.fetch_add(1);
        for (std::size_t i = 0; i < kUniqueLength; ++i) {
            random[i] = static_cast<unsigned char>(seed >> (i * 8));
        }
    }
    std::string suffix;
    for (const unsigned char byte : random) {
        suffix += kAlphabet[byte % (sizeof kAlphabet - 1)];
    }
    return suffix;
}

std::string pathOfDescriptor(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool hasWriterTemporaryName(std::string_view name) { return hasTemporaryName(name); }

std::string newTemporaryName() { return std::string(kPrefix) + uniqueSuffix(); }

std::optional<NamedTemporary> createNamedTemporary(int folder, const std::string& folderPath, mode_t mode,
                                                   bool held, Error* error, const std::string& chosen) {
    NamedTemporary made;
    auto named = makeLocked(
        folder,
        [&](const std::string& name, FileDescriptor& item) {
            const auto make = [&] {
                return ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            };
            if (!held) {
                item = FileDescriptor(make());
                if (item.isOpen() && ::fstat(item.get(), &made.made) != 0) {
                    made.made = {};
                }
                return item.isOpen();
            }
            item = FileDescriptor(makeTemporaryFile(heldPath(folder, name, folderPath), make, made.made, made.held));
            return item.isOpen();
        },
        error, chosen);
    if (!named) {
        return std::nullopt;
    }
    made.file = std::move(named->first);
    made.name = std::move(named->second);
    return made;
}

bool removeHeldTemporary(int folder, const std::string& name, const struct stat& made, HeldTemporaryFile& held) {
    return removeHeldEntry(folder, name, made, held);
}

void WriterStepTesting::setAfterStep(Seen seen) { afterStep.store(seen); }

void afterWriterStep(const char* step) {
    if (const WriterStepTesting::Seen seen = afterStep.load()) {
        seen(step);
    }
}

bool isWriterTemporary(const std::string& path) {
    // The mark is read without opening the item: opening a person's device
    // node or FIFO may do something.
    struct stat item {};
    return hasTemporaryName(lastComponent(path)) && ::lgetxattr(path.c_str(), kMark, nullptr, 0) >= 0 &&
           ::lstat(path.c_str(), &item) == 0 && onlyItsOwnerCouldMark(item, path);
}

bool removeIfAbandoned(const std::string& path) {
    if (!isWriterTemporary(path)) {
        return false;
    }
    // Reached through its folder, and opened only when it is a file or a
    // folder, without following a link: a link is never a writer's
    // temporary, and opening a device or a FIFO may do something.
    const std::string name = lastComponent(path);
    const FileDescriptor parent(::open(folderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat found {};
    if (!parent.isOpen() || ::fstatat(parent.get(), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(S_ISREG(found.st_mode) || S_ISDIR(found.st_mode))) {
        return false;
    }
    const FileDescriptor item(
        ::openat(parent.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    // The mark is read again once the lock is had: a writer takes it away
    // while it holds the lock, and then lets go of the whole file to give
    // it its name (see PendingFile). Read before, it could be the mark of
    // a file that was finished meanwhile.
    if (!item.isOpen() || ::flock(item.get(), LOCK_EX | LOCK_NB) != 0 || !isMarked(item.get())) {
        return false;  // still being written, or not ours to look at
    }
    // Held, and emptied through its descriptor, while it is removed: it is
    // the item that was found free, not one put at its name meanwhile.
    // Only what no one but its owner could have marked is a writer's: in a
    // folder others may write (a team's, without the sticky bit), one of
    // them may rename a person's folder as a temporary is named and mark
    // it. Another user's temporary is theirs to clear away.
    struct stat locked {};
    if (::fstat(item.get(), &locked) != 0 || locked.st_uid != ::geteuid() ||
        !onlyItsOwnerCouldMark(locked, item.get())) {
        return false;
    }
    if (S_ISDIR(locked.st_mode) && !emptyFolder(item.get())) {
        return false;
    }
    return removeEntryIfStill(parent.get(), name, locked);
}

void removeAbandonedTemporariesBelow(const std::string& folder) {
    const FileDescriptor opened(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!opened.isOpen()) {
        return;
    }
    finishAbandonedRecordsBelow(opened.get());
    if (!keepsMarks(opened.get())) {
        return;
    }
    std::vector<std::string> folders{folder};
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statusError;
        if (it->is_directory(statusError) && !it->is_symlink(statusError)) {
            folders.push_back(it->path().string());
        }
    }
    for (const auto& found : folders) {
        removeMarkedTemporariesIn(found);
    }
}

bool removeLeftWritersFolder(int parent, const std::string& name) {
    struct stat found {};
    if (::fstatat(parent, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(found.st_mode) ||
        found.st_uid != ::geteuid()) {
        return false;
    }
    const FileDescriptor folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat locked {};
    if (!folder.isOpen() || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(folder.get(), &locked) != 0 ||
        locked.st_uid != ::geteuid() || !emptyFolder(folder.get())) {
        return false;
    }
    return removeEntryIfStill(parent, name, locked);
}

void removeAbandonedTemporaries(const std::string& folder) {
    const FileDescriptor opened(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!opened.isOpen()) {
        return;
    }
    // What the records of steps in this folder name first (see
    // write_records.h): on a file system that keeps no marks, nothing else
    // tells a writer's temporary from another's item, and the folder is
    // read no further.
    finishAbandonedRecords(opened.get());
    if (keepsMarks(opened.get())) {
        removeMarkedTemporariesIn(folder);
    }
}

PendingFile::PendingFile(FileDescriptor file, FileDescriptor held, const struct stat& made, FileDescriptor folder,
                         std::string temporary, HeldTemporaryFile onTermination)
    : file_(std::move(file)),
      held_(std::move(held)),
      made_(made),
      folder_(std::move(folder)),
      temporary_(std::move(temporary)),
      on_termination_(std::move(onTermination)) {}

std::optional<PendingFile> PendingFile::create(const std::string& folder, mode_t mode, Error* error) {
    FileDescriptor opened(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!opened.isOpen()) {
        failWith(error, errno);
        return std::nullopt;
    }
    FileDescriptor file;
    std::string temporary;
    if (canNameUnnamedFiles()) {
        FileDescriptor unnamed(::openat(opened.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
        // Locked before it has a name, so no one ever sees it free.
        if (unnamed.isOpen() && ::flock(unnamed.get(), LOCK_EX) == 0) {
            file = std::move(unnamed);
        }
        // A file system without unnamed files: made as a temporary below.
    }
    const int in = opened.get();
    // Held for removal by a termination signal from the moment it is made:
    // where its file system keeps no mark (FAT), nothing else would ever
    // remove it. There a record names it before it is made, for a writer
    // killed outright; not where its rename is known to replace (above).
    HeldTemporaryFile onTermination;
    std::optional<WriteRecord> record;
    if (!file.isOpen()) {
        const auto recordOf = [&](const std::string& name) {
            return WriteRecord::write(in, WriteRecord::Kind::pending, {{"name", name}}, true);
        };
        const auto make = [&](const std::string& chosen, Error* failed) {
            return createNamedTemporary(in, folder, mode, true, failed, chosen);
        };
        const bool recorded = !keepsMarks(in) && knownOfMount(in, kRenamesReplaceNothing) != false;
        auto named = recorded ? madeAfterItsRecord(recordOf, make, record, error) : make({}, error);
        if (!named) {
            return std::nullopt;
        }
        file = std::move(named->file);
        temporary = std::move(named->name);
        onTermination = std::move(named->held);
        // Its file system marked it after all, or marked none where it was
        // taken to: what the mark is to a cleaner, the record is.
        if (isMarked(file.get())) {
            record.reset();
        } else if (!record && knownOfMount(in, kRenamesReplaceNothing) != false) {
            record = recordOf(temporary);
        }
    }
    // Held through /proc, which leads to the very file; without it, by its
    // name, only while that name still finds it (one made without a name
    // needs /proc).
    struct stat made {};
    FileDescriptor held;
    int code = 0;
    if (::fstat(file.get(), &made) != 0) {
        code = errno;
    } else {
        // The path through /proc takes memory from descriptor 10 on: the
        // temporary made goes should there be none for it.
        std::string self;
        try {
            self = canNameUnnamedFiles() ? pathOfDescriptor(file.get()) : std::string();
        } catch (const std::bad_alloc&) {
            file.close();
            if (!temporary.empty()) {
                removeEntryIfStill(in, temporary, made);
            }
            throw;
        }
        held = FileDescriptor(canNameUnnamedFiles()
                                  ? ::open(self.c_str(), O_PATH | O_CLOEXEC)
                                  : ::openat(in, temporary.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat reached {};
        if (!held.isOpen() || ::fstat(held.get(), &reached) != 0) {
            code = errno;
        } else if (reached.st_dev != made.st_dev || reached.st_ino != made.st_ino) {
            code = ESTALE;  // its name was given to another item meanwhile
        }
    }
    if (code != 0) {
        file.close();
        if (!temporary.empty() && made.st_ino != 0) {
            removeEntryIfStill(in, temporary, made);
        }
        failWith(error, code);
        return std::nullopt;
    }
    PendingFile pending(std::move(file), std::move(held), made, std::move(opened), std::move(temporary),
                        std::move(onTermination));
    pending.record_ = std::move(record);
    // The superuser's file in a person's folder is the person's from its
    // first byte (see made_for_folder_owner.h); given once it is locked, so
    // that no one holds its writer waiting for the lock. One that cannot be
    // given goes again.
    if (!giveToFolderOwner(pending.fd(), pending.folderFd())) {
        failWith(error, errno);
        return std::nullopt;
    }
    return pending;
}

PendingFile::~PendingFile() {
    // Closed first: a Windows share refuses to remove a file that is open.
    // Then removed only while its name is still its own: in a folder others
    // may write, one of them may have put another file there, the person's
    // too. It stays held meanwhile, so no other file can come to be
    // numbered as it is. Where no cleaner can know it for a temporary (its
    // file system keeps no user attributes), only this removes it; one that
    // refuses now (a server gone away) keeps it.
    file_.close();
    if (held_.isOpen() && !placed_ && !temporary_.empty()) {
        removeHeldEntry(folder_.get(), temporary_, made_, on_termination_);
    }
}

bool PendingFile::placeWithoutReplacing(const std::string& name, Error* error) {
    if (!temporary_.empty()) {
        return renameWithoutReplacingAt(folder_.get(), temporary_, folder_.get(), name, true, error);
    }
    // A link never replaces: the one step that makes the name or finds it
    // taken.
    return ::linkat(AT_FDCWD, pathOfDescriptor(held_.get()).c_str(), folder_.get(), name.c_str(),
                    AT_SYMLINK_FOLLOW) == 0 ||
           failWith(error, errno);
}

bool PendingFile::giveTemporaryName(Error* error) {
    // Its writing descriptor, and with it the lock, is gone. So that a
    // writer killed before the rename leaves a temporary that the next
    // write removes, the file is opened again, locked and marked before it
    // has a name (no one else can reach it before). It stays open until it
    // has its own name; a file system that makes files without a name
    // renames open ones. Where it cannot be opened (bits that close it to
    // its owner), it is named unmarked, as a named temporary is once let go
    // of, and renamed at once.
    const std::string self = pathOfDescriptor(held_.get());
    FileDescriptor reopened(::open(self.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (reopened.isOpen() && ::flock(reopened.get(), LOCK_EX | LOCK_NB) == 0) {
        mark(reopened.get());
        locked_ = std::move(reopened);
    }
    for (int attempt = 0;; ++attempt) {
        std::string name = newTemporaryName();
        if (::linkat(AT_FDCWD, self.c_str(), folder_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary_ = std::move(name);
            return true;
        }
        if (errno != EEXIST || attempt == kAttempts) {
            return failWith(error, errno);
        }
    }
}

void PendingFile::checkTemporaryName() {
    struct stat named {};
    if (!temporary_.empty() && (::fstatat(folder_.get(), temporary_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                                named.st_dev != made_.st_dev || named.st_ino != made_.st_ino)) {
        temporary_.clear();
        on_termination_.forget();
    }
}

bool PendingFile::finishWriting(Error* error) {
    // A failed sync stays failed: the kernel tells a lost write-back to one
    // sync and forgets it, so a second one would succeed over bytes that
    // never reached the disk. So does a failed close, which a network file
    // system fails where the bytes did not reach its server.
    if (sync_failure_ == 0 && file_.isOpen()) {
        if (::fsync(file_.get()) != 0) {
            sync_failure_ = errno;
        } else {
            // The mark goes while the lock is held: a marked temporary let
            // go of is one its writer left, which the next write in the
            // folder would remove before it takes its name.
            if (!temporary_.empty()) {
                unmark(file_.get());
            }
            if (!file_.close()) {
                sync_failure_ = errno;
            }
        }
    }
    if (sync_failure_ != 0) {
        return failWith(error, sync_failure_);
    }
    return true;
}

void PendingFile::tookName() {
    placed_ = true;
    on_termination_.forget();
    record_.reset();
    // No temporary any more (see giveTemporaryName()).
    if (locked_.isOpen()) {
        unmark(locked_.get());
        locked_.close();
    }
    syncFolder(folder_.get());
}

bool PendingFile::putInPlace(const std::string& destination, bool replace, Error* error) {
    if (!held_.isOpen() || placed_) {
        return failWith(error, EBADF);
    }
    if (!finishWriting(error)) {
        return false;
    }
    checkTemporaryName();
    const std::string name = lastComponent(destination);
    Error refused;
    if (!placeWithoutReplacing(name, &refused)) {
        if (!replace || refused.code != EEXIST) {
            if (error != nullptr) {
                *error = refused;
            }
            return false;
        }
        // Something stands at the name. A rename replaces in one step, but
        // needs a name to rename.
        if (temporary_.empty() && !giveTemporaryName(error)) {
            return false;
        }
        if (!renameOverOwnNameAt(folder_.get(), temporary_, name, true, error)) {
            return false;
        }
    }
    tookName();
    if (!in_place_line_.empty()) {
        platform::printLine(in_place_line_);
    }
    return true;
}

std::optional<std::string> PendingFile::putBeside(const std::string& destination, Error* error) {
    if (!held_.isOpen() || placed_) {
        failWith(error, EBADF);
        return std::nullopt;
    }
    if (!finishWriting(error)) {
        return std::nullopt;
    }
    checkTemporaryName();
    std::string name = lastComponent(destination);
    name.erase(0, std::min(name.find_first_not_of('.'), name.size()));
    const auto dot = name.rfind('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    const std::string stem = name.substr(0, name.size() - extension.size());
    // Past the numbered names, which anyone who may write the folder can
    // take ahead of time, come names that no one can guess.
    for (int attempt = 1; attempt <= kMostNumberedNames + kAttempts; ++attempt) {
        const std::string suffix =
            " (" + (attempt <= kMostNumberedNames ? std::to_string(attempt) : uniqueSuffix()) + ")" + extension;
        std::string free = cutToLeave(stem, suffix.size()) + suffix;
        Error refused;
        if (placeWithoutReplacing(free, &refused)) {
            tookName();
            return free;
        }
        if (refused.code != EEXIST) {
            if (error != nullptr) {
                *error = refused;
            }
            return std::nullopt;
        }
    }
    failWith(error, EEXIST);
    return std::nullopt;
}

void beforeFirstWrite(const PendingFile& file) {
    PendingFileTesting::Seen seen;
    {
        std::lock_guard lock(seam().mutex);
        seen = seam().beforeFirstWrite;
    }
    if (seen) {
        seen(file.folderFd(), file.temporaryName(), file.fd());
    }
}

void PendingFileTesting::setBeforeFirstWrite(Seen seen) {
    std::lock_guard lock(seam().mutex);
    seam().beforeFirstWrite = std::move(seen);
}

StagingFolder::StagingFolder(FileDescriptor parent, FileDescriptor folder, std::string name, std::string path)
    : parent_(std::move(parent)), folder_(std::move(folder)), name_(std::move(name)), path_(std::move(path)) {}

std::optional<StagingFolder> StagingFolder::create(const std::string& parent, Error* error) {
    FileDescriptor opened(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!opened.isOpen()) {
        failWith(error, errno);
        return std::nullopt;
    }
    auto made = makeIn(std::move(opened), error);
    if (made) {
        made->path_ = parent + (parent.ends_with('/') ? "" : "/") + made->name_;
    }
    return made;
}

std::optional<StagingFolder> StagingFolder::createIn(int parent, Error* error) {
    FileDescriptor held(::fcntl(parent, F_DUPFD_CLOEXEC, 3));
    if (!held.isOpen()) {
        failWith(error, errno);
        return std::nullopt;
    }
    return makeIn(std::move(held), error);
}

std::optional<StagingFolder> StagingFolder::makeIn(FileDescriptor parent, Error* error) {
    const int in = parent.get();
    const auto make = [in](const std::string& chosen, Error* failed) {
        return makeLocked(
            in,
            [in](const std::string& name, FileDescriptor& made) {
                if (::mkdirat(in, name.c_str(), 0700) != 0) {
                    return false;
                }
                // Reached without being read: made under a umask that takes
                // the owner's bits, it is closed to its writer until it has them.
                const FileDescriptor reached(
                    ::openat(in, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                struct stat held {};
                if (!reached.isOpen() || ::fstat(reached.get(), &held) != 0) {
                    return errno == ENOENT;  // gone meanwhile: another name is tried
                }
                if (!giveOwnersBits(reached.get(), held) ||
                    !(made = FileDescriptor(::openat(reached.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)))
                         .isOpen()) {
                    const int code = errno;
                    removeEntryIfStill(in, name, held);
                    errno = code;
                    return false;
                }
                return true;
            },
            failed, chosen);
    };
    // Where nothing can mark it, a record names it from before it is made
    // until it is removed (see write_records.h): one that a writer killed
    // outright leaves, at any step, is removed by the next start.
    std::optional<WriteRecord> record;
    const auto recordOf = [in](const std::string& name) {
        return WriteRecord::write(in, WriteRecord::Kind::folder, {{"name", name}}, true);
    };
    auto folder = keepsMarks(in) ? make({}, error) : madeAfterItsRecord(recordOf, make, record, error);
    if (!folder) {
        return std::nullopt;
    }
    if (isMarked(folder->first.get())) {
        record.reset();
    } else if (!record) {
        record = recordOf(folder->second);
    }
    StagingFolder made(std::move(parent), std::move(folder->first), std::move(folder->second), {});
    made.record_ = std::move(record);
    return made;
}

StagingFolder::~StagingFolder() {
    // Emptied through the descriptor that made it, and its name removed
    // only while it still names it: in a folder others may write (a team's,
    // without the sticky bit), one of them may have moved it aside and put
    // the person's folder at its name.
    struct stat held {};
    const bool removed = folder_.isOpen() && ::fstat(folder_.get(), &held) == 0 && emptyFolder(folder_.get()) &&
                         removeEntryIfStill(parent_.get(), name_, held);
    // Its record goes with it; where it stays, the next start removes it.
    if (record_ && !removed) {
        record_->keep();
    }
}

bool renameWithoutReplacing(const std::string& from, const std::string& to, Error* error) {
    return renameWithoutReplacingAt(AT_FDCWD, from, AT_FDCWD, to, false, error);
}

bool moveCopyIntoPlace(const std::string& from, const std::string& to, Error* error) {
    struct stat copy {};
    // Its bits set back through the descriptor that set them: in its
    // place, its name is the person's to change.
    const FileDescriptor folder(::open(from.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    const std::string held = pathOfDescriptor(folder.get());
    const bool shut = folder.isOpen() && ::fstat(folder.get(), &copy) == 0 && S_ISDIR(copy.st_mode) &&
                      (copy.st_mode & S_IWUSR) == 0 && ::chmod(held.c_str(), (copy.st_mode & 07777) | S_IWUSR) == 0;
    if (!moveGivingToFolderOwner(from, to, error)) {
        return false;  // the copy is dropped with its staging folder
    }
    // Whole on the disk already (see copyItemTree()); now its name.
    syncFolder(folderOf(to));
    if (shut && ::chmod(held.c_str(), copy.st_mode & 07777) != 0) {
        // The copy is in place, whole; only its bits differ from its source's.
        platform::printLine("WARNING: The folder '" + to + "' keeps its owner's write permission, which it had " +
                            "for its move alone: its own permissions could not be set again (" +
                            Error::posix(errno).localizedDescription + ").");
    }
    return true;
}

bool removeEntryIfStill(int parent, const std::string& name, const struct stat& held) {
    struct stat named {};
    if (::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
        errno = ESTALE;
        return false;
    }
    return ::unlinkat(parent, name.c_str(), S_ISDIR(held.st_mode) ? AT_REMOVEDIR : 0) == 0;
}

bool removeIfStill(const std::string& path, const struct stat& held) {
    return removeEntryIfStill(AT_FDCWD, path, held);
}

bool renameOverOwnName(const std::string& from, const std::string& to, Error* error) {
    return renameOverOwnNameAt(AT_FDCWD, from, to, false, error);
}

}  // namespace platform::foundation
