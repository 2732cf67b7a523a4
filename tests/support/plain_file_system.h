#pragma once

namespace zov::test {

// From now on, for the rest of its life, this process meets every file
// system as a plain one that has none of the newer ways to make a file:
// no file made without a name (O_TMPFILE fails with EOPNOTSUPP), no rename
// that refuses to replace (RENAME_NOREPLACE fails with EINVAL) and no hard
// links (EPERM, as FAT file systems say). It cannot be undone, so it is for
// a child process a test starts (see child_process.h). False where the
// kernel filters no system calls (SystemCallFilter::whyUnavailable()).
bool restrictToPlainFileSystems();

// From now on, for the rest of its life, this process meets every file
// system as one that holds no Unix permissions, as FAT file systems are:
// setting permission bits or an owner fails with EPERM (chmod, fchmod,
// fchmodat, chown, fchown, fchownat, lchown). Files are still made with the
// bits they are made with. For a child process, as above.
bool refusePermissionChanges();

// From now on, for the rest of its life, this process meets every file
// system as one that takes no extended attributes, access lists among them
// (sshfs and FAT file systems take none): setting or removing one fails
// with EOPNOTSUPP. Those a file has can still be read. For a child
// process, as above.
bool refuseExtendedAttributeChanges();

}  // namespace zov::test
