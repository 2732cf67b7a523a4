#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/file_descriptor.h"

#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform::foundation {

// What the superuser makes in a person's folder is the person's. Run in a
// person's session with their HOME (sudo -E, or a root shell that keeps the
// session's variables), the product makes its folders, presets, settings
// and caches in their home; left the superuser's, they would shut the
// person out: no save of theirs in a folder of root's, nor a folder of
// theirs, or of the desktop's programs, in a ~/.local/share that root made.
//
// So every item this process makes in a folder that is another user's
// alone (no one else may write it, the owner's own group counting as
// theirs: see onlyItsOwnerMayWrite()) is given that folder's owner and
// group. In a folder others may write as well (open to all as /tmp is, or
// to a team's group), what it makes stays its own, as anything made there
// stays its maker's.
//
// An item is given through the descriptor that made it, or one opened on
// it without following a link and checked to be it, never by a path: the
// person may put a link at any name in their folders, and would be given
// what it leads to. The folder is judged by the descriptor the item was
// made in, so one that a link led the making into (a ~/.local/share that
// leads to /etc) is judged as what it is. Only what this process made is
// given: a folder that stood already stays whose it was.
//
// Only the superuser may give an item away: anyone else gives nothing,
// and what they make in another's folder (through a capability that lets
// them write there, or a group that counts as the owner's own) stays
// theirs, as it always did. Any thread;
// blocking (the user and group databases may be asked).

// The status of the folder open at `folder` (any descriptor of it, O_PATH
// too) where what this process makes in it is given to its owner: another
// user's folder that no one else may write. None elsewhere, and where that
// cannot be told, and for a process other than the superuser's.
std::optional<struct stat> personsFolder(int folder);

// Gives the item open at `item` (any descriptor, O_PATH too), which this
// process has just made in the folder open at `folder`, to that folder's
// owner and group where the folder is a person's (personsFolder()), as
// long as it is still this process's. True where it was given or is not to
// be; false, with errno set, where it could not be (a file system that
// keeps its owners to itself).
bool giveToFolderOwner(int item, int folder);

// Renames `from` to `to` unless something stands there, as
// renameWithoutReplacing() does, and gives what moved as giveToFolderOwner()
// gives an item made there, judged by the folder that holds it there, the
// name `to` still finding it; where it is a folder, with every item below
// it that is this process's, those below first. Only what this process
// made: the item is given where it left a folder of this process's that no
// one else may write (one that others may write holds what they put
// there), a folder below it of someone else's is not gone into, and a file
// with another name besides is not given (a link to a file elsewhere).
// Reached through descriptors held from before the move, links not
// followed. Where it could not be given, it is moved back and false
// returned, with `error` set (where it cannot be moved back either, it
// stays, and the error is the move back's); false too where it could not
// be moved (EXDEV from one file system to another).
bool moveGivingToFolderOwner(const std::string& from, const std::string& to, Error* error = nullptr);

// Gives the folder open at `folder` (any descriptor of it), which this
// process has just made in the folder open at `parent`, as
// giveToFolderOwner() gives an item, once it is known to be the folder
// just made: this process's, on the file system of `parent`, and empty (a
// folder of this process's that the person renamed to its name from beside
// it is none). False, with errno set, where it could not be given (EEXIST
// where it is not the folder just made).
bool giveMadeFolder(int folder, int parent);

// Makes the folder `name` in the folder open at `parent`, with the bits
// `mode` under the umask (or the folder's default access list), and gives
// it (giveMadeFolder()) through a descriptor opened on it without following
// a link: what the person put at its name meanwhile is given nothing. That descriptor (O_PATH);
// none, with errno set, where no folder was made (EEXIST where something
// stands at the name), or it could not be given (it is removed again).
FileDescriptor makeFolderIn(int parent, const std::string& name, mode_t mode);
// The same at `path`, in the folder that holds it as the kernel finds it.
FileDescriptor makeFolder(const std::string& path, mode_t mode);

// Makes the folder at `path` and each missing one on the way to it, as
// mkdir -p makes them (a link on the way followed, as the kernel follows
// it), with the bits `mode` under the umask; each is given as
// makeFolderIn() gives it, and its entry is on the disk in the folder above
// before the next is made. True when a folder stands at `path` then; false,
// with errno set, else (EEXIST where something else stands at `path`).
bool makeFolders(const std::string& path, mode_t mode = 0777);

// A new file `name` in the folder open at `parent`, made only where nothing
// stands (O_CREAT | O_EXCL | O_NOFOLLOW, besides `flags`) with the bits
// `mode` as open(2) makes them, and given (giveToFolderOwner()) through the
// descriptor that made it, which this returns. None, with errno set, where
// it was not made, or could not be given (it is removed again).
FileDescriptor makeFileIn(int parent, const std::string& name, int flags, mode_t mode);
// The same at `path`, in the folder that holds it as the kernel finds it.
FileDescriptor makeFile(const std::string& path, int flags, mode_t mode);

// A new symbolic link at `path` that leads to `target`, in the folder that
// holds it as the kernel finds it, given as makeFolderIn() gives a folder.
// False, with errno set, where none was made, or it could not be given (it
// is removed again).
bool makeLink(const std::string& target, const std::string& path);

// For tests of what the person may do while a folder is made in their
// folder: `seen` runs in makeFolderIn() once the folder is made and before
// it is opened, with the folder it is made in and its name; null to stop.
// Any thread.
struct FolderMakingTesting {
    using Seen = void (*)(int parent, const char* name);
    static void setAfterMade(Seen seen);
};

}  // namespace platform::foundation
