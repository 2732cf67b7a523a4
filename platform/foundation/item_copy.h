#pragma once

#include "platform/foundation/sync_batch.h"

#include <filesystem>
#include <sys/types.h>
#include <system_error>
#include <vector>

namespace platform::foundation {

// Copies the file, the folder with everything in it, or the symbolic link
// at `from` to `to`, where nothing may stand yet (file_exists), as cp does
// without keeping anything but the bytes: files and folders are made with
// their source's permission bits under the process's umask, and links are
// copied as links. No permission is set afterwards, so a file system that
// holds none (FAT, exFAT) takes the copy as it takes any new file; only a
// folder that those bits close to its owner (a read-only one, umask 0777)
// is opened to its owner while it is filled and then given them back. Each
// item made is given to the owner of the folder it is made in where that is
// a person's (see made_for_folder_owner.h). Other kinds of item (devices, FIFOs, sockets) are refused (not_supported); a
// failure leaves what was copied so far. The copy is on the disk when it is
// done: each file's bytes (a file whose sync fails fails the copy), each
// folder's entries, and the entry of `to` in its folder. Any thread;
// blocking I/O.
void copyItemTree(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

// An entry that a copy left out because the file system it was made on
// refuses its name (see TreeCopy).
struct RefusedName {
    std::filesystem::path path;  // as the copy's caller names it (see TreeCopy::add())
    std::error_code why;
};

// Whether `code`, given for an entry that could not be made in a folder
// this process made, is its file system's refusal of the name: one of
// characters it does not hold (FAT takes no "é", no ":"; the kernel's
// driver says EINVAL, fusefat EPERM, a strict encoding EILSEQ), one too
// long, or one it takes for that of an entry already made there (EEXIST:
// "Chorus" for "chorus" where capital and small letters are one).
bool refusesName(int code);

// Several copies, each made as copyItemTree() makes one, put on the disk
// together when finish() is called rather than file by file (see
// SyncBatch). Given `refused`, a copy goes on past an entry whose name the
// file system refuses (see refusesName()), which is left out and noted
// there; without, such an entry fails the copy. One thread.
class TreeCopy {
public:
    explicit TreeCopy(std::vector<RefusedName>* refused = nullptr) : refused_(refused) {}

    // Copies `from` to `to`, where nothing may stand yet; an entry it leaves
    // out is noted as `as` (what names `from`) followed by its path below
    // `from`. False, with `ec` set, at the first failure; what was copied so
    // far stays, to be put on the disk or dropped with its folder.
    bool add(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec,
             const std::filesystem::path& as = {});

    // Waits until every copy added is on the disk, each with its entry in
    // its folder; false, with `ec` set, when a file could not be synced.
    bool finish(std::error_code& ec);

private:
    void copy(const std::filesystem::path& from, const std::filesystem::path& to, const std::filesystem::path& as,
              std::error_code& ec);
    void copyFile(const std::filesystem::path& from, mode_t mode, const std::filesystem::path& to,
                  const std::filesystem::path& as, std::error_code& ec);
    // Whether the entry `as` could not be made for `code` because its name
    // is refused, and is noted as left out.
    bool leftOut(const std::filesystem::path& as, int code);

    std::vector<RefusedName>* refused_;
    SyncBatch syncs_;
    std::vector<std::filesystem::path> folders_;  // those that hold the copies' entries
};

}  // namespace platform::foundation
