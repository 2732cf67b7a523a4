#include "tests/support/other_user.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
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

std::vector<std::string> ownedBelow(const std::filesystem::path& folder, uid_t owner) {
    std::vector<std::string> owned;
    for (std::filesystem::recursive_directory_iterator it(folder), end; it != end; ++it) {
        struct stat item {};
        if (::lstat(it->path().c_str(), &item) == 0 && item.st_uid == owner) {
            owned.push_back(it->path().lexically_relative(folder).string());
        }
    }
    return owned;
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

// The exit status of the child `pid` once it has ended; -1 where a signal
// ended it, or it cannot be waited for.
int endOf(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runAsUserIn(uid_t uid, gid_t group, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        // What `body` throws ends the copy here: unwound past this, it would
        // go on with the test, and the tests after it, as the other user.
        try {
            ::_exit(becomeUserIn(uid, group) ? body() : kCouldNotBecomeUser);
        } catch (const std::exception& error) {
            const std::string line = std::string("a check as another user threw: ") + error.what() + "\n";
            [[maybe_unused]] const ssize_t said = ::write(STDERR_FILENO, line.data(), line.size());
        } catch (...) {
        }
        ::raise(SIGKILL);
    }
    return endOf(pid);
}

std::error_code lastError() { return {errno, std::generic_category()}; }

// Copies `from` to `relative` in the folder `to`, which is closed to
// others while it is made (mkdtemp's 0700), so that no one else can put
// anything in it meanwhile. Its folders are made open to all to enter and
// read, its files to read, and to run where their owner may, whatever
// umask the build was made or the copy is made under; only their owner,
// this process's user, may change any of them.
std::error_code copyForAll(const std::filesystem::path& from, const std::filesystem::path& to,
                           const std::filesystem::path& relative) {
    namespace fs = std::filesystem;
    const auto open = [](const fs::path& path, const fs::file_status& status) {
        if (fs::is_symlink(status)) {
            return std::error_code();
        }
        const bool runs = fs::is_directory(status) || (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
        return ::chmod(path.c_str(), runs ? 0755 : 0644) == 0 ? std::error_code() : lastError();
    };
    std::error_code ec;
    fs::create_directories(to / relative.parent_path(), ec);
    fs::path folder = to;
    for (const auto& name : relative.parent_path()) {
        folder /= name;
        if (!ec && ::chmod(folder.c_str(), 0755) != 0) ec = lastError();
    }
    if (!ec) fs::copy(from, to / relative, fs::copy_options::recursive, ec);
    const auto status = ec ? fs::file_status() : fs::symlink_status(to / relative, ec);
    if (!ec) ec = open(to / relative, status);
    if (ec || !fs::is_directory(status)) {
        return ec;
    }
    for (fs::recursive_directory_iterator entry(to / relative, ec); !ec && entry != fs::recursive_directory_iterator();
         entry.increment(ec)) {
        const auto status = entry->symlink_status(ec);
        if (!ec) ec = open(entry->path(), status);
    }
    return ec;
}

// Starts what removes the folder `copy` when this process ends, however it
// ends (a crash, a sanitizer's report, the test runner's timeout), and
// returns this process's end of a socket to it; -1 where it could not be
// started. Asked on the socket (a line), it removes the folder at once and
// answers "removed"; it removes it as well once every process that held
// this end (this one, and forked copies of it that did not start another
// program) has ended. A shell runs it in the background of a session of
// its own and ends: it is then no child of this process, which the test
// runner's timeout kills with its children, nor in its group, which ^C
// ends.
int startRemover(const std::filesystem::path& copy) {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return -1;
    }
    std::string words[] = {"sh", "-c", "{ read -r line; rm -rf -- \"$1\" && echo removed; } <&3 >&3 &", "sh",
                           copy.string()};
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::string path = "PATH=/usr/bin:/bin";
    char* environment[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int failed = posix_spawn_file_actions_init(&actions);
    if (failed == 0 && (failed = posix_spawnattr_init(&attributes)) != 0) {
        posix_spawn_file_actions_destroy(&actions);
    }
    pid_t shell = -1;
    if (failed == 0) {
        sigset_t none, terminating;
        sigemptyset(&none);
        sigemptyset(&terminating);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
            sigaddset(&terminating, signal);
        }
        for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            if (failed == 0) failed = posix_spawn_file_actions_addopen(&actions, standard, "/dev/null", O_RDWR, 0);
        }
        if (failed == 0) failed = posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
        if (failed == 0) failed = posix_spawn_file_actions_addclosefrom_np(&actions, 4);
        // Holding no folder of the test's, which may be a file system it unmounts.
        if (failed == 0) failed = posix_spawn_file_actions_addchdir_np(&actions, "/");
        if (failed == 0) failed = posix_spawnattr_setsigmask(&attributes, &none);
        if (failed == 0) failed = posix_spawnattr_setsigdefault(&attributes, &terminating);
        if (failed == 0) {
            failed = posix_spawnattr_setflags(&attributes,
                                              POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        }
        if (failed == 0) failed = ::posix_spawn(&shell, "/bin/sh", &actions, &attributes, argv.data(), environment);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ::close(ends[1]);
    if (failed != 0 || endOf(shell) != 0) {
        ::close(ends[0]);
        return -1;
    }
    return ends[0];
}

// Asks the remover on `socket` (startRemover()) to remove the copy, and
// waits for its answer: false where it gave none (it was gone, or could
// not remove it).
bool removedBy(int socket) {
    std::string answer;
    if (::send(socket, "\n", 1, MSG_NOSIGNAL) == 1) {
        char buffer[16];
        for (;;) {
            const ssize_t got = ::read(socket, buffer, sizeof buffer);
            if (got > 0) {
                answer.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
    }
    ::close(socket);
    return answer == "removed\n";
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
    if (status < 0) {
        return "no process of the user " + std::to_string(other) + " could look at " + path.string();
    }
    return "the user " + std::to_string(other) + " cannot reach " +
           (line.empty() ? path.string() : line);
}

std::string openTemporaryFolderToOthers() {
    const char* variable = std::getenv("TMPDIR");
    if (!canActAsOtherUsers() || variable == nullptr || *variable == '\0') {
        return "";
    }
    const std::string named = variable;
    // A missing folder is left for what uses it to say.
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::canonical(named, ec);
    if (ec) {
        return "";
    }
    // Searched by a user who is no account's, and in no group: as the bits
    // for others say, which are an access list's entry for them too.
    for (std::filesystem::path on = folder;; on = on.parent_path()) {
        struct stat status {};
        if (::stat(on.c_str(), &status) != 0) {
            return "";
        }
        if ((status.st_mode & S_IXOTH) == 0) {
            if (::setenv("TMPDIR", "/tmp", 1) != 0) {
                return "TMPDIR " + named + " is closed to other users, and cannot be set: " + std::strerror(errno);
            }
            return "TMPDIR " + named + " is closed to other users (at " + on.string() +
                   "): the tests make their folders in /tmp";
        }
        if (on == on.root_path()) {
            return "";
        }
    }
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
    const std::string unreachable = "other users cannot reach the build (" + here + ")";
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "zov-build-XXXXXX").string();
    if (ec || ::mkdtemp(pattern.data()) == nullptr) {
        why_ = unreachable + ", and no folder for a copy of it can be made: " +
               (ec ? ec.message() : std::strerror(errno));
        return;
    }
    copy_ = fs::absolute(pattern);
    maker_ = ::getpid();
    remover_ = startRemover(copy_);
    if (remover_ < 0) {
        why_ = unreachable + ", and nothing could be started to remove a copy of it in " + copy_.string() +
               " however this process ends";
        return;
    }
    struct statvfs system {};
    if (::statvfs(copy_.c_str(), &system) != 0) {
        why_ = unreachable + ", and the file system of " + copy_.string() +
               " cannot be looked at: " + std::strerror(errno);
        return;
    }
    if ((system.f_flag & ST_NOEXEC) != 0) {
        why_ = unreachable + ", and no program can be run from a copy of it in " + copy_.parent_path().string() +
               ": its file system is mounted noexec";
        return;
    }
    for (const auto& part : needed) {
        const fs::path relative = part.lexically_relative(build);
        if (const auto error = copyForAll(part, copy_, relative)) {
            why_ = unreachable + ", and it cannot be copied to " + (copy_ / relative).string() + ": " + error.message();
            return;
        }
    }
    // Others may enter it only now that it is whole.
    if (::chmod(copy_.c_str(), 0755) != 0) {
        why_ = unreachable + ", and its copy in " + copy_.string() +
               " cannot be opened to them: " + std::strerror(errno);
        return;
    }
    for (const auto& part : needed) {
        if (const auto there = whyOthersCannotReach((*this)(part)); !there.empty()) {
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
    // Only by the process that made it, not a forked copy of it that ends;
    // here where the remover is gone.
    if (!copy_.empty() && ::getpid() == maker_ && (remover_ < 0 || !removedBy(remover_))) {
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
