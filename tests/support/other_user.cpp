#include "tests/support/other_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace zov::test {

bool canActAsOtherUsers() { return ::geteuid() == 0; }

uid_t anotherUser() {
    uid_t candidate = kNobody - 1;
    while (candidate > 1000 && ::getpwuid(candidate) != nullptr) {
        --candidate;
    }
    return candidate;
}

namespace {

bool becomeUserIn(uid_t uid, gid_t group) {
    // The groups first: root's own would still open what is root's group's.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(group, group, group) == 0 &&
           ::setresuid(uid, uid, uid) == 0;
}

int runAsUserIn(uid_t uid, gid_t group, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        ::_exit(becomeUserIn(uid, group) ? body() : kCouldNotBecomeUser);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool becomeUser(uid_t uid) { return becomeUserIn(uid, static_cast<gid_t>(uid)); }

int runAsUser(uid_t uid, const std::function<int()>& body) {
    return runAsUserIn(uid, static_cast<gid_t>(uid), body);
}

bool checkAsUser(uid_t uid, const std::function<bool()>& body) {
    return runAsUser(uid, [&] { return body() ? 0 : 1; }) == 0;
}

bool checkAsUser(uid_t uid, gid_t group, const std::function<bool()>& body) {
    return runAsUserIn(uid, group, [&] { return body() ? 0 : 1; }) == 0;
}

}  // namespace zov::test
