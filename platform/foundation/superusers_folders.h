#pragma once

#include <string>
#include <vector>

namespace platform::foundation {

// Folders of the superuser's in a person's data. An earlier version run as
// root with the person's HOME (sudo -E) left the folders it made there
// root's: ~/.local, ~/.local/share, the container folder and what it holds.
// Nothing can be saved in them since, and each save that tried failed with
// no more than a code. Now what the superuser makes there is the person's
// (see made_for_folder_owner.h), but what was left stays until root gives
// it back.

// The folders of the superuser's that stand in a folder of this process's
// user on the way to `containerHome` and below it, links not followed,
// that this user may not write: only the topmost of each branch, which a
// `chown -R` gives back whole. Not one that a link on the way leads to, one
// this user may write (a team's, open to them through its group or access
// list), nor a mount point: none of those is a folder that a run left.
// None for the superuser, to whom nothing is closed.
std::vector<std::string> superusersFoldersIn(const std::string& containerHome);

// Says once in the process, in one line, which folders of the container
// folder `containerHome` are the superuser's (superusersFoldersIn()), and
// the command that gives them back; nothing where there are none. Any
// thread.
void sayOnceOfTheSuperusersFolders(const std::string& containerHome);

}  // namespace platform::foundation
