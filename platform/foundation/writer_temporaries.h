#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/temporary_files.h"
#include "platform/foundation/write_records.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform::foundation {

// The temporaries of writes in progress. A file or a folder is made beside
// its destination and put into place only when whole; until then it stands
// under a temporary's name, ".writing-" and six letters or digits, and its
// writer holds a lock on it (flock) for as long as it has it open. The lock
// goes with the writer's process, whatever ends it, and means the same to
// processes of every pid namespace, so a temporary whose lock is free is one
// its writer has left behind: a process killed in the middle of a write. A
// file that is whole loses its mark (below) before its writer lets go of it
// to give it its name (see PendingFile), so that no one takes it for left
// behind then: a cleaner reads the mark once it holds the lock. A writer
// killed in that moment leaves it unmarked; a file made without a name is
// locked and marked again for the moment it stands under a temporary's
// name, which a file system that makes such files lets it.
//
// A name says nothing of who made an item: a person's ".writing-drafts"
// folder has one of that shape. So a writer marks what it makes with an
// extended attribute that nothing else sets, and only what carries the mark
// is ever taken for a temporary. Nor is the mark enough alone: whoever may
// write an item may set it, and in a team's folder without the sticky bit a
// member may give a person's folder a temporary's name. So only what no one
// but its owner could have marked is taken for a temporary: a folder that
// is its owner's alone (0700, as a writer makes them), a file that no one
// else may write (the owner's own group, to which a umask of 002 opens it,
// is the owner's: see personal_group.h); and only the user's own is
// removed as one. Listings
// leave temporaries out, and the abandoned ones are removed by the next
// write in their folder and by what starts using the folder (see
// removeAbandonedTemporaries). On a file system
// that holds no extended attributes (FAT, exFAT) nothing can carry the mark:
// there a temporary that a killed writer left stays, as any file does,
// but for those that a record names (see write_records.h): the steps by
// which a file takes its place there, and a writer's own folder.
//
// Any thread; blocking I/O.

// Whether the item at `path` is a writer's temporary: one that a writer
// made and marked, whatever its state, as far as the mark can tell: one
// that someone else could have marked is none (see above). A link never
// is.
bool isWriterTemporary(const std::string& path);

// Whether `name` has the shape of a temporary's name, ".writing-" and six
// letters or digits: a writer's temporary, one an earlier version left
// before temporaries were marked, or anyone's item that happens to be so
// named. The shape alone never makes an item a temporary to remove.
bool hasWriterTemporaryName(std::string_view name);

// The path in /proc through which the item open at `fd` (any descriptor,
// O_PATH too) is reached itself, whatever its names find meanwhile: for
// the calls that take a path alone (chmod(), linkat()).
std::string pathOfDescriptor(int fd);

// Six letters or digits, different on every call in this process and
// unlikely to meet another process's: for names no one else has.
std::string uniqueSuffix();

// A new temporary's name, ".writing-" and six letters or digits, unlikely
// to meet another's: for one whose name is recorded before it is made (see
// write_records.h).
std::string newTemporaryName();

// Removes the temporary at `path` (a file, or a folder with everything in
// it) when its writer has left it; true when it was removed. A temporary
// still being written, a link, one of another user's, anything without a
// writer's mark, anything someone else could have marked (see above) and
// anything this process may not open are left as they are. What it removes
// it reaches through descriptors, never by a name that could be swapped
// meanwhile.
bool removeIfAbandoned(const std::string& path);

// Removes the abandoned temporaries directly inside `folder`, and finishes
// what the records of steps there stand for (see write_records.h). Silent
// but for what a record could not put in order; a folder that cannot be
// read is left alone. On a file system that keeps no marks its entries
// are not read: nothing there tells a temporary but a record.
void removeAbandonedTemporaries(const std::string& folder);

// removeAbandonedTemporaries() for `folder` and every folder below it,
// reached without following a link; the records of steps in them found in
// the store rather than by reading the folders (see
// finishAbandonedRecordsBelow()), and where the file system keeps no
// marks, nothing read but those.
void removeAbandonedTemporariesBelow(const std::string& folder);

// Removes the folder `name` in the folder open at `parent`, with all it
// holds, where it is this user's own and no writer holds it (its lock
// free): a writer's own folder that a record names (see StagingFolder),
// which a writer killed outright left. Emptied through its descriptor, as
// removeIfAbandoned() empties one. True when it was removed.
bool removeLeftWritersFolder(int parent, const std::string& name);

// A new, empty regular file of a temporary's name in the folder open at
// `folder`, made only where nothing stands (O_EXCL) with the permission
// bits `mode` as open(2) makes them, open for reading and writing, locked
// and then marked, so that no cleaner ever finds it free; and, where
// `held` is set, held for removal by a termination signal from the moment
// it is made (through the path /proc gives the folder, else `folderPath`
// where it is not empty). Where `chosen` names it (see newTemporaryName()),
// made at that name alone (EEXIST where it is taken). None, with `error`
// set, when it cannot be made.
struct NamedTemporary {
    FileDescriptor file;
    std::string name;
    struct stat made {};  // its status as made
    HeldTemporaryFile held;
};
std::optional<NamedTemporary> createNamedTemporary(int folder, const std::string& folderPath, mode_t mode, bool held,
                                                   Error* error = nullptr, const std::string& chosen = {});

// Removes the entry `name` of the folder open at `folder` while it is
// still the item `made`, and lets go of its hold `held` in the same step,
// so that a termination signal never looks at its name once it is free
// (see TerminationHeld). True when it was removed.
bool removeHeldTemporary(int folder, const std::string& name, const struct stat& made, HeldTemporaryFile& held);

// A new file being written in a folder, to be put into place under its
// name once whole. It is made without a name where the file system allows
// (a writer killed before it is put into place then leaves nothing behind),
// else as a temporary; locked either way. The descriptor that writes it is
// closed before the file takes a name, or is removed: a Windows share
// reached through libsmbclient refuses to rename or remove a file that is
// open (a sharing violation, EBUSY). The file stays held without being
// open (O_PATH), so that what is renamed or removed is known to be the
// very file, whatever its file system keeps. A file never put into place
// is removed when the object goes, on every file system that lets it; a
// temporary, also by a termination signal (see temporary_files.h), from
// the moment it is made; where its file system keeps no marks, a record
// names it before it is made (see write_records.h), so that one a writer
// killed outright leaves goes with the next start in its folder: not where its rename is
// known to replace (Debian 12's fusefat, where every name removed is a risk
// to its folder, is known so after a writer's first rename there).
// Its folder is held open, so the temporary's path is no longer than the
// folder's and its own name, whatever the length of the folder's path.
class PendingFile {
public:
    // A new, empty file in `folder` (absolute), open for reading and
    // writing, made with the permission bits `mode` as open(2) makes them
    // (under the process's umask, or the folder's default access list), and
    // the person's where `folder` is a person's (see
    // made_for_folder_owner.h).
    static std::optional<PendingFile> create(const std::string& folder, mode_t mode, Error* error = nullptr);

    PendingFile(PendingFile&&) noexcept = default;
    PendingFile& operator=(PendingFile&&) noexcept = default;
    ~PendingFile();

    // The descriptor that writes it, until it takes a name (putInPlace(),
    // putBeside()); -1 after that, also when that fails.
    int fd() const { return file_.get(); }
    // The folder it is written in, held open.
    int folderFd() const { return folder_.get(); }
    // Its temporary's name in its folder; empty while it has none.
    const std::string& temporaryName() const { return temporary_; }
    // A line to print once the file has taken the name it was written for
    // (putInPlace()), and not before: what it says of the file it replaces
    // is not so while the write may still fail.
    void sayOnceInPlace(std::string line) { in_place_line_ = std::move(line); }

    // Gives the file the name of `destination`, a path in its folder: only
    // where nothing stands at that name unless `replace` is set (EEXIST when
    // something does, however it got there meanwhile), and with `replace`
    // over the file that stands there under that very name; never over an
    // item of another name that the file system takes the name for (see
    // folded_names.h), nor over a file that this process may not write
    // (see mayWriteFile()). The bytes must be written first (a stream's buffer
    // flushed, and every other descriptor of the file closed): they are put
    // on the disk and the descriptor closed before the file takes the name,
    // and the folder's new entry put on the disk after it, so that a power
    // cut leaves the old file or the whole new one there, never one cut
    // short (where the file system's rename replaces nothing, the old file
    // is moved aside first: see renameOverOwnName()). On failure the file stays pending, to be put elsewhere or
    // dropped; but one whose bytes could not be put on the disk, or whose
    // descriptor closed with an error, is whole nowhere, and takes no name
    // after (putBeside() fails too). A
    // temporary whose name was taken from it (another item put at its name
    // meanwhile) is put into place by its descriptor where the file system
    // allows, never the item at its name.
    bool putInPlace(const std::string& destination, bool replace, Error* error = nullptr);

    // Gives the file a free visible name beside `destination`, where what
    // it was written for could not be put: its name with " (1)", " (2)" …
    // before the extension (a leading point left off, so that it shows),
    // past " (1000)" with six random letters or digits in the brackets,
    // never over anything; on the disk as putInPlace() puts it. The name
    // it got; none, with `error` set, when no name could be given.
    std::optional<std::string> putBeside(const std::string& destination, Error* error = nullptr);

private:
    PendingFile(FileDescriptor file, FileDescriptor held, const struct stat& made, FileDescriptor folder,
                std::string temporary, HeldTemporaryFile onTermination);

    bool placeWithoutReplacing(const std::string& name, Error* error);
    bool finishWriting(Error* error);
    bool giveTemporaryName(Error* error);
    // The file has its name: no temporary any more.
    void tookName();
    // Forgets a temporary's name that another item stands at now.
    void checkTemporaryName();

    FileDescriptor file_;  // open for writing until the file takes a name
    FileDescriptor held_;  // the file itself, held without being open (O_PATH)
    struct stat made_ {};  // its status as made: what its name must still find
    // A file made without a name, opened again to hold its lock and mark
    // while it stands under a temporary's name (see giveTemporaryName()).
    FileDescriptor locked_;
    FileDescriptor folder_;
    std::string temporary_;  // its temporary's name in the folder; empty while it has no name
    // The temporary, for removal by a termination signal, by a path through
    // the folder held open above: forgotten before the folder is closed.
    HeldTemporaryFile on_termination_;
    bool placed_ = false;
    int sync_failure_ = 0;  // errno of a sync or close that failed: the file never takes a name then
    std::string in_place_line_;
    // The record of the temporary, where its file system keeps no marks
    // (see create()).
    std::optional<WriteRecord> record_;
};

// Writers call this with a new file once it has its final permission bits,
// before they write its first byte. It does nothing unless a test asked
// (see PendingFileTesting).
void beforeFirstWrite(const PendingFile& file);

// For tests of what another user may do to a write in progress: `seen`
// runs in beforeFirstWrite() with the folder the file is written in and the
// file itself (descriptors), and its temporary's name (empty while it has
// none). Empty to stop. Any thread.
struct PendingFileTesting {
    using Seen = std::function<void(int folder, const std::string& temporaryName, int file)>;
    static void setBeforeFirstWrite(Seen seen);
};

// For tests of writers killed outright in the midst of the steps by
// which a file takes its place where that takes more than one (see
// write_records.h): `seen` runs after each step, on the writer's thread,
// with the step's name; null to stop. It must neither allocate nor lock:
// the steps run while a termination signal waits for them. Any thread.
struct WriterStepTesting {
    using Seen = void (*)(const char* step);
    static void setAfterStep(Seen seen);
};

// Writers call this after each such step: it does nothing unless a test
// asked (see WriterStepTesting).
void afterWriterStep(const char* step);

// A new folder in a parent folder, private to the writer (0700), locked and
// marked as a writer's temporary, to make copies in before they are moved
// into place. It stays the writer's alone in a person's folder too, where
// what it holds is given them as it moves out into its place (see
// made_for_folder_owner.h): the writer works in it by names, which the
// person could lead elsewhere in a folder of theirs. Where its file system
// keeps no marks, a record names it from
// before it is made until it is removed (see write_records.h). It is
// removed, with whatever is still in it, when the object goes: emptied
// through its descriptor, and its name removed only while that name is
// still its own.
class StagingFolder {
public:
    static std::optional<StagingFolder> create(const std::string& parent, Error* error = nullptr);
    // One in the folder open at `parent` (any descriptor of it), whose path
    // need not be known: path() is then empty.
    static std::optional<StagingFolder> createIn(int parent, Error* error = nullptr);

    StagingFolder(StagingFolder&&) noexcept = default;
    StagingFolder& operator=(StagingFolder&&) noexcept = default;
    ~StagingFolder();

    const std::string& path() const { return path_; }
    int fd() const { return folder_.get(); }

private:
    StagingFolder(FileDescriptor parent, FileDescriptor folder, std::string name, std::string path);
    static std::optional<StagingFolder> makeIn(FileDescriptor parent, Error* error);

    FileDescriptor parent_;  // the folder it is made in, held open
    FileDescriptor folder_;
    std::string name_;  // its name in its parent
    std::string path_;
    std::optional<WriteRecord> record_;  // where nothing can mark it
};

// Renames `from` to `to` unless something stands at `to` (EEXIST), in one
// step where the file system offers it. Where it offers neither a rename
// that refuses to replace nor links (FAT), a file first claims the name
// with a file made only where nothing stands, and is renamed over its
// claim, so that two writers of one name never both have it; a record of
// the claim is on the disk before it (see write_records.h), so that a
// writer killed outright in that moment leaves nothing that a later start
// takes for a file, and a termination signal removes the claim. A rename
// that is refused over the claim (fusefat from 0.2 on, whose rename
// replaces nothing) tells that the rename there refuses a name in use
// itself: the claim goes, and no later rename on that mount takes one. A
// folder is renamed there after a look at the name. Any thread.
bool renameWithoutReplacing(const std::string& from, const std::string& to, Error* error = nullptr);

// Moves `from`, a copy this process made in a staging folder, to `to`
// unless something stands there (renameWithoutReplacing), given to the
// owner of a person's folder it moves into (moveGivingToFolderOwner()). A folder needs
// its owner's write bit to move to another folder (its ".." changes): a
// copy whose bits close it to its owner (a read-only folder's, or one made
// under umask 0777) has that bit for the move alone (where its bits cannot
// be set back after the move, the moved copy stays as it is and a line says
// so). Any thread.
bool moveCopyIntoPlace(const std::string& from, const std::string& to, Error* error = nullptr);

// Removes the item at `path`, one that this process put there (a copy
// moved into place), when it is still the item `held` (its status from
// before): in a folder others may write, one of them may have put another
// at its name meanwhile, the person's too. A folder must be empty. False,
// with errno set, when it was not removed. Any thread.
bool removeIfStill(const std::string& path, const struct stat& held);

// Removes the entry `name` of the folder open at `parent` (or AT_FDCWD)
// when it is still the item `held`, which another user who may write that
// folder could have swapped for one of theirs, or of the person's, since.
// A folder must be empty. False, with errno set, when it was not removed.
// Any thread.
bool removeEntryIfStill(int parent, const std::string& name, const struct stat& held);

// Renames `from` to `to`, over what stands at `to` under that very name,
// but never over an item of another name that the file system takes `to`
// for (EEXIST, saying which), nor over a regular file that this process
// may not write (see mayWriteFile()). On a file system whose rename
// replaces nothing (fusefat from 0.2 on: EEXIST), the file at `to` is
// renamed aside to a temporary's name, `from` takes the name and the old
// file goes, or gets its name back where `from` could not take it; a
// termination signal waits for that (see TerminationHeld), and a record of
// the three is on the disk before them, so that after a process killed
// outright, or a power cut, in their midst, the next start in the folder
// puts the new file, or else the old one, back at the name (see
// write_records.h). Any thread.
bool renameOverOwnName(const std::string& from, const std::string& to, Error* error = nullptr);

}  // namespace platform::foundation
