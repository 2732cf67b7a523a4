#pragma once

#include <functional>
#include <sys/types.h>

namespace zov::test {

// Other people on the machine, for tests of what one user's files, folders
// and locks may do to another's. A process of another user is this test's
// process forked and turned into that user, which needs no account; only
// the superuser can make one, and give files to other users (tests skip
// elsewhere, and say so):
//
//   if (!zov::test::canActAsOtherUsers()) GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;

// Whether this process may give files away and run as other users.
bool canActAsOtherUsers();
inline constexpr const char* kActsAsOtherUsersOnlyAsRoot = "only the superuser can run a check as another user";

// The user tests run as, when they run as someone who is not the
// superuser: "nobody", whom the kernel's file protections bind as anyone.
// Its group has the same number.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNobodyGroup = 65534;
// Someone else: a user number that no account of this machine has.
uid_t anotherUser();

// Makes the calling process `uid` for good, with its group of the same
// number and no other left; for a forked child. False when that failed.
bool becomeUser(uid_t uid);

// Runs `body` in a forked copy of this process turned into `uid`: what
// `body` returned is the result. kCouldNotBecomeUser when the user could
// not be taken on, -1 when the copy did not end by itself. `body` runs in
// the copy, so it keeps to what a forked process may do (no test
// assertions).
inline constexpr int kCouldNotBecomeUser = 125;
int runAsUser(uid_t uid, const std::function<int()>& body);

// runAsUser() for a check: true when the copy became `uid` and `body`
// answered true.
bool checkAsUser(uid_t uid, const std::function<bool()>& body);
// checkAsUser() for `uid` in the group `group` alone, not its own: a
// member of a group another user is in.
bool checkAsUser(uid_t uid, gid_t group, const std::function<bool()>& body);

}  // namespace zov::test
