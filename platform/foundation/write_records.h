#pragma once

#include "platform/foundation/error.h"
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
// Before the first step (the temporary's making among them) a writer writes
// a record in the folder of the steps, of a temporary's name, naming the
// files and their identities (size and a digest of their bytes), puts it
// on the disk and holds it locked (flock) until the last step is done, and
// then removes it. What starts using the folder next (see
// removeAbandonedTemporaries()) finds a record whose writer is gone and
// finishes or undoes the steps, so that every file is at its own name
// again and nothing is left under a temporary's name or taken for a file
// it is not: but for a record made in the very moment its writer was
// killed, before it held a byte, which nothing tells from another's.
//
// Such a file system keeps no extended attributes, so nothing marks the
// product's files there, and a name says nothing of who made a file: a
// record is known by what it holds, which begins with a line that only
// these writers write, and by being this user's and writable by no one
// else; and the files it names are acted on only while they still hold
// what it says (another's file put at one of their names meanwhile is
// left as it is). Any thread; blocking I/O.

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
// folder open at `folder` (AT_FDCWD: `name` a path), never through a link;
// none when it cannot be read.
std::optional<FileIdentity> identityOf(int fd);
std::optional<FileIdentity> identityOf(int folder, const std::string& name);

// A record being held. Its fields are lines of a key and a value; a value
// holds anything but a line break and a backslash as it is, and those as
// "\n" and "\\".
class WriteRecord {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    // What the steps are.
    enum class Kind {
        // A file that replaces another: the old one is renamed aside, the
        // new one takes its name, the old one goes. Fields: name (the
        // place), aside (the old file's name meanwhile), new (the new
        // file: its name in the folder, or its path), temporary ("yes"
        // where the new file is a writer's temporary, which goes where the
        // old file stays), old and made (the identities of the old and the
        // new file, see identityOf()).
        replacement,
        // A new name taken through a claim: a file of the record's own
        // bytes is made at the name, and the file renamed over it. Fields:
        // name, claim (the claim's bytes, in hex), from (the file: its
        // name or path), temporary ("yes" where that is a writer's
        // temporary, made to be put there), made (its identity).
        claim,
        // Files written where they are to stand, one by one, as cp writes
        // them. Fields, for each: file (its path below the record's
        // folder), source (the path of what it is a copy of), made (that
        // source's identity).
        copy,
        // A writer's own folder (see writeStagingRecord()): no fields.
        staging,
        // A writer's own folder being made, in the folder it is made in,
        // before it is, until the record inside it is whole (see
        // StagingFolder). Fields: name (the folder's), record (the name
        // of the record inside it).
        folder,
        // A new file being written under a temporary's name, to be put in
        // place once whole (see PendingFile). Fields: name.
        pending,
    };

    // Writes a new record of `kind` with `fields` in the folder open at
    // `folder`, whose path is `folderPath` where known (what a termination
    // signal goes by where /proc is not), locked; on the disk first when
    // `sync` is set, with its name in the folder. None, with `error` set,
    // when it cannot be made or written.
    static std::optional<WriteRecord> write(int folder, const std::string& folderPath, Kind kind,
                                            const Fields& fields, bool sync, Error* error = nullptr);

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
    WriteRecord(FileDescriptor folder, FileDescriptor file, std::string name, const struct stat& made,
                HeldTemporaryFile held);

    FileDescriptor folder_;  // its folder, held open (O_PATH)
    FileDescriptor file_;    // open while the steps run: its lock
    std::string name_;
    struct stat made_ {};
    HeldTemporaryFile held_;  // for removal by a termination signal
};

// How a record's field holds `identity`, and `bytes` (in hex).
std::string identityField(const FileIdentity& identity);
std::string bytesField(std::span<const unsigned char> bytes);

// Writes, in a writer's own folder open at `folder` (see StagingFolder),
// the record that tells it for one where nothing else can (no extended
// attributes), under the name `name` (see newTemporaryName()): it stays
// there, unlocked, until the folder goes with everything in it. False
// where it could not be written.
bool writeStagingRecord(int folder, const std::string& name);

// Whether the folder open at `folder` holds such a record: a regular file
// of a temporary's name, this user's, that holds one.
bool holdsStagingRecord(int folder);

// Finishes or undoes what the record `name` in the folder open at `folder`
// stands for, where it is one and its writer has let go of it, and
// removes it once every file it names is at its own name or gone where it
// should; one whose files another's file stands in the way of is kept, to
// be tried again at the next start. True when `name` was such a record
// (whatever could be done). A record of a writer's own folder is left to
// that folder's removal.
bool finishAbandonedRecord(int folder, const std::string& name);

}  // namespace platform::foundation
