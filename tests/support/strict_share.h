#pragma once

#include "tests/support/fuse_mount.h"
#include "tests/support/temp_dir.h"

#include <filesystem>

namespace zov::test {

// A Windows share as a Linux desktop reaches it through libsmbclient
// (smbnetfs), mounted through FUSE at a folder for as long as the object
// lives (tests/support/strict_share_server.cpp): its server refuses to
// rename or remove a file that is open (EBUSY), and a rename over a file
// removes that file first, also where the rename is then refused; it
// removes no file in use and none that is read-only (EACCES, also to the
// superuser, as the share's read-only attribute binds everyone). No hard
// links, no extended attributes, no files without a name, no rename that
// refuses to replace (EINVAL); what it has looked up it keeps for a minute,
// as a network client does, so a file removed on the server (another
// machine's doing) is still found through the mount by its name. Not
// mounted where FUSE is missing or the process may not mount; whyNot()
// then says why, for the test's skip line.
class StrictShare : public FuseMount {
public:
    explicit StrictShare(const std::filesystem::path& at);
    ~StrictShare();

    // The folder the server shares, as it holds it: what another machine
    // changes, and where what was left on the share shows.
    std::filesystem::path onServer() const { return folders_ / "server"; }
    // The server stops answering (every request fails with EIO) until
    // answers(true).
    void answers(bool answering) const { setControl("away", !answering); }
    // The share takes no more bytes (ENOSPC) until full(false).
    void full(bool isFull) const { setControl("full", isFull); }

private:
    void setControl(const char* name, bool on) const;

    TempDir folders_;
};

}  // namespace zov::test
