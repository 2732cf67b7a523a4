#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/file_descriptor.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>

namespace platform::foundation {

// Where a file written to a path puts its bytes. A regular file, or nothing,
// is replaced atomically: the new file is written beside it and renamed over
// it. A character device or a FIFO (/dev/null, a pipe a reader listens on)
// is never replaced, since a rename would put a plain file where the node
// was: it is written into as it is. Anything else (a folder, a block device,
// a socket) is refused, and so is a file of another user in a folder where
// only its owner may replace it (the sticky bit, as /tmp has), and a file
// of another name that the file system takes the name for ("Chorus" for
// "chorus" where capital and small letters are one, see folded_names.h).
//
// A symbolic link is followed, so the link stays and the file it names is
// replaced; but in a folder that others may write (writable by its group or
// by all) only a link of the user's own or of the folder's owner is, as the
// kernel follows links in a sticky folder open to all: anyone who may write
// there could have planted any other, to lead the write into the user's
// files. A device or a FIFO in such a folder is written into only when it
// is the user's own: another user's pipe would receive what was written,
// or hold the writer for good. The links in the folders of the path are
// left to the kernel, which follows them when the folder is opened.
//
// A regular file is replaced only where the user may write it (see
// mayWriteFile()): a rename over a file asks nothing of the file, only of
// its folder, so a take or a preset a person made read-only would be
// replaced without a word where cp or a shell's > refuse.
// Any thread.
struct WriteDestination {
    std::string path;  // the links at its end followed; those before left as they are
    bool inPlace = false;
    // What stood at `path` when it was looked at: a node written in place
    // is opened only while it is still that node.
    dev_t device = 0;
    ino_t inode = 0;

    // The destination of a write to `path`; none, with `error` set, when
    // it is refused (also for a symbolic link that leads nowhere).
    static std::optional<WriteDestination> of(const std::string& path, Error* error = nullptr);
    // The destination of a write to a file that a program keeps for itself
    // at `path` (a mark): nothing there, or a regular file at that very
    // name, replaced as of() replaces one. Anything else is refused
    // (EEXIST), and left as it is: a symbolic link is never followed, and a
    // pipe or a device never written into.
    static std::optional<WriteDestination> ofFileItself(const std::string& path, Error* error = nullptr);
};

// Opens a destination written in place, for writing. A FIFO that no one
// reads fails at once (ENXIO) instead of waiting for a reader; once open,
// writes wait for the reader as writes into a pipe do. What stands at its
// path now must be the node that of() found there: one put in its place
// meanwhile, a link included, is refused (ESTALE) before anything is
// written.
FileDescriptor openInPlace(const WriteDestination& destination, Error* error = nullptr);

// Whether this process may write the regular file `name` in the folder
// open at `folder` (AT_FDCWD: `name` is a path), as open(2) for writing
// would decide: by its permission bits and access list, for the user,
// group and capabilities that open() goes by (the effective ones, not the
// real ones that access(2) asks for), so that the superuser, whom open()
// lets write any file, may replace any. The kernel decides, and a network
// file system's server where it asks one (NFS does; sshfs asks its server
// only when a file is opened, and says yes here unless it is mounted with
// default_permissions). False, with `error` set, when it may not (EACCES
// or EPERM, said as isReadOnlyRefusal() knows it), when the file may only
// be appended to (chattr +a; EPERM), which no one may replace, or when the
// question fails otherwise (EROFS for a file system mounted read-only);
// true when nothing stands there. Writers ask before a write begins and again just
// before the rename: a mode changed between the two is seen, one changed
// after the last ask is not, as no system call renames only over a file
// one may write.
bool mayWriteFile(int folder, const std::string& name, Error* error = nullptr);

// Whether `error` is the refusal of mayWriteFile(): the file is read-only
// to this process.
bool isReadOnlyRefusal(const Error& error);

// The folder that holds the entry at `path`, as the path names it: "."
// for a bare name, "/" for an entry of the root.
std::string folderOf(const std::string& path);

// The path of `name` in the folder that holds the entry at `path`.
std::string besideOf(const std::string& path, const std::string& name);

// Sets the permission bits `mode` of the file open at `fd`, which this
// process made. A file system that holds no Unix permissions (FAT, exFAT)
// refuses them (EPERM, ENOSYS, EOPNOTSUPP) and keeps the bits it has for
// every file; that is no failure, as it is none for cp. False, with errno
// set, for any other failure.
bool setPermissionBits(int fd, mode_t mode);

// Puts what was written into `file` on the disk, and then closes it, so
// that a power cut after a copy is said done finds the whole copy. False,
// with errno set, when the sync or the close fails: the copy is whole
// nowhere then, and a second sync would not say so, as the kernel tells a
// lost write-back to one sync only.
bool syncAndClose(FileDescriptor& file);

// Puts the entries of the folder open at `folder` (any descriptor of it,
// O_PATH too), or of the folder at `path`, on the disk: a name given or
// taken there lasts through a power cut. A folder that cannot be opened to
// be read (one its writer may only write and enter), or a file system that
// syncs no folders (EINVAL), leaves them to the file system's own time: the
// name is given, and the file whole, either way, and nothing has failed that
// a caller could mend or should be told of.
void syncFolder(int folder);
void syncFolder(const std::string& path);

// Writes all of `bytes`, going on after interruptions; false with errno set.
bool writeAll(int fd, std::span<const std::uint8_t> bytes);

// Reads up to `length` bytes at `offset` of the file open at `fd` into
// `into`, going on after interruptions, without moving its position: the
// count, short only at the file's end; -1 with errno set where a read
// failed.
ssize_t readAt(int fd, std::uint8_t* into, std::size_t length, off_t offset);

// Writes all that can be read from `from` into `to`, up to the end of
// `from`, going on after interruptions; false with errno set when a read or
// a write fails.
bool copyAll(int from, int to);

}  // namespace platform::foundation
