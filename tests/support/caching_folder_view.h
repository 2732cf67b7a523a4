#pragma once

#include "tests/support/fuse_mount.h"

#include <filesystem>

namespace zov::test {

// A second view of a folder, mounted through FUSE (bindfs) at another
// folder for as long as the object lives: the folder as the client of a
// network file system (NFS, sshfs) shows a home that machines share. It
// holds the names it has looked up and the attributes (size, times) it has
// seen for a minute, so a file replaced or rewritten in the folder itself,
// as by another machine, still looks through the view as it did. As on
// sshfs, a rename that refuses to replace (RENAME_NOREPLACE) fails with
// EINVAL, no extended attributes are held, and a lock (flock) binds only
// those who take it through the view. Not mounted where the machine lacks
// bindfs or FUSE, or where the process may not mount; whyNot() then says
// why, for the test's skip line.
class CachingFolderView : public FuseMount {
public:
    CachingFolderView(const std::filesystem::path& folder, const std::filesystem::path& at);
};

}  // namespace zov::test
