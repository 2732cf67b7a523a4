#pragma once

#include <functional>
#include <sys/types.h>

namespace zov::test {

// Other people on the machine, for tests of files shared between them. A
// process of another user is this test's process forked and turned into
// that user, which needs no account; only the superuser can make one, and
// give files to other users (tests skip elsewhere, and say so).

// Whether this process may give files away and run as other users.
bool canActAsOtherUsers();

// The user tests run as, when they run as someone who is not the
// superuser: "nobody", whom the kernel's file protections bind as anyone.
inline constexpr uid_t kNobody = 65534;
// Someone else: a user number that no account of this machine has.
uid_t anotherUser();

// Runs `body` in a forked copy of this process turned into `uid` (its
// group of the same number and no other): what `body` returned is the
// result. kCouldNotBecomeUser when the user could not be taken on, -1 when
// the copy did not end by itself. `body` runs in the copy, so it keeps to
// what a forked process may do.
inline constexpr int kCouldNotBecomeUser = 125;
int runAsUser(uid_t uid, const std::function<int()>& body);

}  // namespace zov::test
