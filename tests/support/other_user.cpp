#include "tests/support/other_user.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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
           ::setresuid(uid, uid, uid) == 0 && ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) == 0;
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

// Copies `from` to `relative` in the folder `to`, its folders and those
// on the way open to all to enter and read whatever this process's umask,
// as the build's are: a copy's files keep their bits, its folders would
// get them through the umask.
std::error_code copyOpenToAll(const std::filesystem::path& from, const std::filesystem::path& to,
                              const std::filesystem::path& relative) {
    namespace fs = std::filesystem;
    const auto open = [](const fs::path& folder) {
        return ::chmod(folder.c_str(), 0755) == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
    };
    std::error_code ec;
    fs::create_directories(to / relative.parent_path(), ec);
    fs::path folder = to;
    if (!ec) ec = open(folder);
    for (const auto& name : relative.parent_path()) {
        if (!ec) ec = open(folder /= name);
    }
    if (!ec) fs::copy(from, to / relative, fs::copy_options::recursive, ec);
    if (ec || !fs::is_directory(to / relative, ec)) {
        return ec;
    }
    if ((ec = open(to / relative))) {
        return ec;
    }
    for (fs::recursive_directory_iterator entry(to / relative, ec); !ec && entry != fs::recursive_directory_iterator();
         entry.increment(ec)) {
        if (entry->is_directory(ec) && !ec) ec = open(entry->path());
    }
    return ec;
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

std::vector<std::string> commandAsUser(uid_t uid) {
    const std::string number = std::to_string(uid);
    return {"setpriv", "--reuid=" + number, "--regid=" + number, "--clear-groups"};
}

std::string whyOthersCannotReach(const std::filesystem::path& path) {
    // The copy says what it could not reach, and why, on a pipe: a line
    // far shorter than the pipe holds, read once it has ended.
    int said[2] = {-1, -1};
    if (::pipe2(said, O_CLOEXEC) != 0) {
        return std::string("no pipe to ask another user on: ") + std::strerror(errno);
    }
    const uid_t other = anotherUser();
    const int status = runAsUserIn(other, static_cast<gid_t>(other), [&] {
        ::close(said[0]);
        const auto refused = [&](const std::filesystem::path& what, int error) {
            const std::string line = what.string() + ": " + std::strerror(error);
            return ::write(said[1], line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 1 : 2;
        };
        const auto reaches = [](const std::filesystem::path& what, bool folder) {
            return ::access(what.c_str(), folder ? R_OK | X_OK : R_OK) == 0;
        };
        std::error_code ec;
        const bool folder = std::filesystem::is_directory(path, ec);
        if (!reaches(path, folder)) {
            return refused(path, errno);
        }
        if (!folder) {
            return 0;
        }
        std::filesystem::recursive_directory_iterator entry(path, ec);
        for (; !ec && entry != std::filesystem::recursive_directory_iterator(); entry.increment(ec)) {
            if (!reaches(entry->path(), entry->is_directory(ec))) {
                return refused(entry->path(), errno);
            }
        }
        return ec ? refused(path, ec.value()) : 0;
    });
    ::close(said[1]);
    std::string line(512, '\0');
    const ssize_t got = ::read(said[0], line.data(), line.size());
    ::close(said[0]);
    line.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    if (status == 0) {
        return "";
    }
    if (status == kCouldNotBecomeUser) {
        return "the user " + std::to_string(other) + " could not be taken on";
    }
    return "the user " + std::to_string(other) + " cannot reach " +
           (line.empty() ? path.string() : line);
}

ReachableBuild::ReachableBuild(const std::vector<std::filesystem::path>& parts)
    : ReachableBuild(ZOV_BUILD_DIR, ZOV_LIBRARY_DIR, parts) {}

ReachableBuild::ReachableBuild(const std::filesystem::path& build, const std::filesystem::path& libraries,
                               const std::vector<std::filesystem::path>& parts)
    : build_(build) {
    namespace fs = std::filesystem;
    if (!canActAsOtherUsers()) {
        why_ = kActsAsOtherUsersOnlyAsRoot;
        return;
    }
    std::vector<fs::path> needed = parts;
    needed.push_back(libraries);
    std::string here;
    for (const auto& part : needed) {
        const fs::path relative = part.lexically_relative(build);
        if (relative.empty() || *relative.begin() == "..") {
            why_ = part.string() + " is not within the build at " + build.string();
            return;
        }
        if (here.empty()) {
            here = whyOthersCannotReach(part);
        }
    }
    if (here.empty()) {
        return;
    }
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "zov-build-XXXXXX").string();
    if (ec || ::mkdtemp(pattern.data()) == nullptr) {
        why_ = "other users cannot reach the build (" + here + "), and no folder for a copy of it can be made: " +
               (ec ? ec.message() : std::strerror(errno));
        return;
    }
    copy_ = fs::absolute(pattern);
    maker_ = ::getpid();
    for (const auto& part : needed) {
        const fs::path relative = part.lexically_relative(build);
        if (const auto error = copyOpenToAll(part, copy_, relative)) {
            why_ = "other users cannot reach the build (" + here + "), and it cannot be copied to " +
                   (copy_ / relative).string() + ": " + error.message();
            return;
        }
        if (const auto there = whyOthersCannotReach(copy_ / relative); !there.empty()) {
            why_ = "other users can reach neither the build (" + here + ") nor its copy (" + there + ")";
            return;
        }
    }
    // Searched before the folders the programs were linked to look in.
    std::string searched = (*this)(libraries).string();
    if (const char* inherited = std::getenv("LD_LIBRARY_PATH"); inherited != nullptr && *inherited != '\0') {
        searched += std::string(":") + inherited;
    }
    environment_.push_back("LD_LIBRARY_PATH=" + searched);
}

ReachableBuild::~ReachableBuild() {
    // Only by the process that made it, not a forked copy of it that ends.
    if (!copy_.empty() && ::getpid() == maker_) {
        std::error_code ec;
        std::filesystem::remove_all(copy_, ec);
    }
}

std::filesystem::path ReachableBuild::operator()(const std::filesystem::path& path) const {
    return copy_.empty() ? path : copy_ / path.lexically_relative(build_);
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
