#pragma once

#include <functional>
#include <sys/types.h>

namespace zov::test {

// Another user, for tests of what one user's files, folders and locks may
// do to another's: "nobody" with its group, which only the superuser can
// become. A test that needs one skips where it does not run as root:
//
//   if (!zov::test::canActAsOtherUser()) GTEST_SKIP() << zov::test::kActsAsOtherUserOnlyAsRoot;
inline constexpr uid_t kOtherUser = 65534;
inline constexpr gid_t kOtherGroup = 65534;
inline constexpr const char* kActsAsOtherUserOnlyAsRoot = "only the superuser can run a check as another user";

bool canActAsOtherUser();

// Makes the calling process the other user for good, with no group of this
// one's left; for a forked child. False when that failed.
bool becomeOtherUser();

// Runs `body` in a forked child that is the other user and gives its
// answer; false when the child could not be made or become that user.
// `body` runs in a forked copy of this process, so it should keep to what
// a forked process may do (no test assertions).
bool asOtherUser(const std::function<bool()>& body);

}  // namespace zov::test
