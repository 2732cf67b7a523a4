#include "tests/support/other_user.h"

#include <cerrno>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zov::test {

bool canActAsOtherUser() { return ::geteuid() == 0; }

bool becomeOtherUser() {
    // The groups first: root's own would still open what is root's group's.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kOtherGroup, kOtherGroup, kOtherGroup) == 0 &&
           ::setresuid(kOtherUser, kOtherUser, kOtherUser) == 0;
}

bool asOtherUser(const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        ::_exit(becomeOtherUser() && body() ? 0 : 1);
    }
    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    return waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace zov::test
