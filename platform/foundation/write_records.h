#pragma once

#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/temporary_files.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace platform::foundation {

// Records of steps that a process killed outright (SIGKILL, a power cut)
// could leave half taken, on file systems where a file cannot take its
// place in one step: FAT through FUSE, whose rename either replaces
// nothing (fusefat 0.3), so that a replacement moves the old file aside
// first, or offers no way to refuse a name in use, so that a new name is
// claimed with a file of its own first (fusefat 0.1a, a Windows share);
// and where copies are written at their places as cp writes them (see
// copyIntoFolder()), and where a new file, or a writer's own folder, is
// made under a temporary's name that nothing else can tell from another's.
// Before the first step (the temporary's making among them) a writer
// writes a record of the steps, naming the folder they are taken in, the
// files and their identities (size and a digest of their bytes), puts it
// on the disk and holds it locked (flock) until the last step is done, and
// then removes it. What starts using that folder next (see
// removeAbandonedTemporaries()) finds a record whose writer is gone and
// finishes or undoes the steps, so that every file is at its own name
// again and nothing is left under a temporary's name.
//
// The records are kept in a folder of the user's own on this machine (see
// write_record_store.h), never in the folder of the steps: there anyone
// who may write the folder, or who handed over the stick, could have left
// one, to have a start remove or move the person's files, and nothing on
// such a file system tells a writer's file from theirs. A record appears
// in the store whole and locked, in one step (a file made without a name,
// then given one), and holds what no copy of it can: the number and the
// birth time the kernel gave its file; one whose file does not bear them (a
// store restored from a backup, copied, or handed over with a home) is
// none of this machine's writers', and is read no further. Even so a
// record acts on nothing but what its writer named in the record's folder
// and made, and opens nothing there but regular files. Any thread;
// blocking I/O.

// A regular file's size, and a digest of its bytes (64-bit FNV-1a over
// its first and last 64 KiB, all of a smaller file): what tells a file a
// writer made from another.
struct FileIdentity {
    off_t size = 0;
    std::uint64_t digest = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file open at `fd` (for reading; read from its start
// without moving its position), or of the regular file `name` in the
// folder open at `folder` (AT_FDCWD: `name` a path), never through a link
// and never opening anything but a regular file; none when it cannot be
// read.
std::optional<FileIdentity> identityOf(int fd);
std::optional<FileIdentity> identityOf(int folder, const std::string& name);

// A record being held. Its fields are lines of a key and a value; a value
// holds anything but a line break and a backslash as it is, and those as
// "\n" and "\\".
class WriteRecord {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    // What the steps are. Files are named by their names in the record's
    // folder; a path (one that begins with '/') names a file elsewhere,
    // which is looked at but never opened, renamed nor removed.
    enum class Kind {
        // A file that replaces another: the old one is renamed aside, the
        // new one takes its name, the old one goes. Fields: name (the
        // place), aside (the old file's name meanwhile), new (the new
        // file), temporary ("yes" where the new file is a writer's
        // temporary, which goes where the old file stays), old and made
        // (the identities of the old and the new file, see identityOf()).
        replacement,
        // A new name taken through a claim: a file of the record's own
        // bytes is made at the name, and the file renamed over it. Fields:
        // name, claim (the claim's bytes, in hex), from (the file),
        // temporary ("yes" where that is a writer's temporary, made to be
        // put there), made (its identity).
        claim,
        // Files written where they are to stand, one by one, as cp writes
        // them. Fields, for each: file (its path below the record's
        // folder), source (the path of what it is a copy of), made (that
        // source's identity).
        copy,
        // A writer's own folder (see StagingFolder), from before it is
        // made until it is removed. Fields: name.
        folder,
        // A new file being written under a temporary's name, to be put in
        // place once whole (see PendingFile). Fields: name.
        pending,
    };

    // Writes a new record of `kind` with `fields`, of steps in the folder
    // open at `folder`, into the store, locked; on the disk first when
    // `sync` is set. None where it cannot be kept (no store this user may
    // keep, a full disk there): the steps are then taken unrecorded, and a
    // line says once in the process that what a writer killed in their
    // midst leaves is not put in order.
    static std::optional<WriteRecord> write(int folder, Kind kind, const Fields& fields, bool sync);

    WriteRecord(WriteRecord&&) noexcept = default;
    WriteRecord& operator=(WriteRecord&&) noexcept = default;
    // Removes it, unless that was done (see remove()).
    ~WriteRecord();

    const std::string& name() const { return name_; }
    // Removes it while it still holds its lock: the steps are done, or
    // undone.
    void remove();
    // Lets go of it where it stands: the steps left a file where only the
    // next start can mend it.
    void keep();

private:
    WriteRecord(FileDescriptor store, FileDescriptor file, std::string name, const struct stat& made,
                HeldTemporaryFile held);

    FileDescriptor store_;  // the store, held open
    FileDescriptor file_;   // open while the steps run: its lock
    std::string name_;
    struct stat made_ {};
    HeldTemporaryFile held_;  // for removal by a termination signal
};

// How a record's field holds `identity`, and `bytes` (in hex).
std::string identityField(const FileIdentity& identity);
std::string bytesField(std::span<const unsigned char> bytes);

// Finishes or undoes what the records of the folder open at `folder` stand
// for, whose writers have let go of them, and removes each once every file
// it names is at its own name or gone where it should. One whose files
// another's file stands in the way of is kept, to be tried again at the
// next start, and said once, in one line for its folder. The work is
// bounded whatever a record holds: each file's identity is read once, no
// file is read whole into memory, and a failure (memory that cannot be had)
// is said and goes no further.
void finishAbandonedRecords(int folder) noexcept;
// The same, for the folder open at `folder` and every folder below it,
// found by what the records name rather than by reading the folders (a
// folder of thousands of hidden files on a stick through FUSE takes seconds
// to read): each reached only where the path its writer was given by the
// kernel leads there still.
void finishAbandonedRecordsBelow(int folder) noexcept;

}  // namespace platform::foundation
