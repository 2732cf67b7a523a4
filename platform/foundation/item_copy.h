#pragma once

#include <filesystem>
#include <system_error>

namespace platform::foundation {

// Copies the file, the folder with everything in it, or the symbolic link
// at `from` to `to`, where nothing may stand yet (file_exists), as cp does
// without keeping anything but the bytes: files and folders are made with
// their source's permission bits under the process's umask, and links are
// copied as links. No permission is set afterwards, so a file system that
// holds none (FAT, exFAT) takes the copy as it takes any new file; only a
// folder that those bits close to its owner (a read-only one, umask 0777)
// is opened to its owner while it is filled and then given them back. Other
// kinds of item (devices, FIFOs, sockets) are refused (not_supported); a
// failure leaves what was copied so far. The copy is on the disk when it is
// done: each file's bytes (a file whose sync fails fails the copy), each
// folder's entries, and the entry of `to` in its folder. Any thread;
// blocking I/O.
void copyItemTree(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

}  // namespace platform::foundation
