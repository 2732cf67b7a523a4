#include "tests/support/other_user.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>
#include <vector>

namespace zov::test {

bool canActAsOtherUsers() { return ::geteuid() == 0; }

uid_t anotherUser() {
    uid_t candidate = kNobody - 1;
    while (candidate > 1000 && ::getpwuid(candidate) != nullptr) {
        --candidate;
    }
    return candidate;
}

std::vector<Account> accounts() {
    std::vector<Account> found;
    ::setpwent();
    while (const passwd* account = ::getpwent()) {
        found.push_back({account->pw_name, account->pw_uid, account->pw_gid});
    }
    ::endpwent();
    return found;
}

bool hasGroupOfItsOwn(uid_t uid) {
    const passwd* account = ::getpwuid(uid);
    if (account == nullptr) {
        return false;
    }
    const std::string name = account->pw_name;
    const gid_t gid = account->pw_gid;
    const group* own = ::getgrgid(gid);
    if (own == nullptr || name != own->gr_name) {
        return false;
    }
    for (char** member = own->gr_mem; *member != nullptr; ++member) {
        if (name != *member) {
            return false;
        }
    }
    const auto all = accounts();
    return std::none_of(all.begin(), all.end(),
                        [&](const Account& other) { return other.uid != uid && other.group == gid; });
}

std::optional<uid_t> accountWithGroupOfItsOwn() {
    for (const auto& account : accounts()) {
        if (account.uid != 0 && hasGroupOfItsOwn(account.uid)) {
            return account.uid;
        }
    }
    return std::nullopt;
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

bool becomeUser(uid_t uid, gid_t group) {
    return becomeUserIn(uid, group);
}

int runAsUser(uid_t uid, const std::function<int()>& body) {
    return runAsUserIn(uid, static_cast<gid_t>(uid), body);
}

bool checkAsUser(uid_t uid, const std::function<bool()>& body) {
    return runAsUser(uid, [&] { return body() ? 0 : 1; }) == 0;
}

bool checkAsUser(uid_t uid, gid_t group, const std::function<bool()>& body) {
    return runAsUserIn(uid, group, [&] { return body() ? 0 : 1; }) == 0;
}

unsigned rightsOf(uid_t uid, gid_t group, const std::string& path) {
    const auto opens = [&](int flags) {
        return checkAsUser(uid, group, [&] {
            const int fd = ::open(path.c_str(), flags | O_NOCTTY | O_CLOEXEC);
            return fd >= 0 && ::close(fd) == 0;
        });
    };
    return (opens(O_RDONLY) ? kMayRead : 0u) | (opens(O_WRONLY) ? kMayWrite : 0u);
}

BoundByPermissions::BoundByPermissions() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) {
        return;
    }
    __user_cap_data_struct bound[_LINUX_CAPABILITY_U32S_3];
    std::copy(std::begin(saved_), std::end(saved_), std::begin(bound));
    for (const unsigned capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        bound[capability / 32].effective &= ~(1u << (capability % 32));
    }
    bound_ = ::syscall(SYS_capset, &header_, bound) == 0;
}

BoundByPermissions::~BoundByPermissions() {
    if (bound_) {
        ::syscall(SYS_capset, &header_, saved_);
    }
}

}  // namespace zov::test
