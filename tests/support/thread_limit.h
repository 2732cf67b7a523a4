#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <string>

namespace zov::test {

// While it lives, the system starts no further thread in this process, as
// for a user at the limit of their processes and threads (ulimit -u) or in
// a full pids cgroup: every start fails with EAGAIN ("Resource temporarily
// unavailable"); the threads that run go on. The superuser is not held to
// that limit, so a process of the superuser's first becomes the user
// nobody, for good (becomeUser(), other_user.h): only for a process of its
// own (a child role). What it has loaded it keeps; a program it starts
// then must lie where nobody reaches it (ReachableBuild, other_user.h).
class NoNewThreads {
public:
    NoNewThreads();
    // Threads can be started again; the user stays.
    ~NoNewThreads();
    NoNewThreads(const NoNewThreads&) = delete;
    NoNewThreads& operator=(const NoNewThreads&) = delete;

    // Gives `path` to the user the process will be once limited (nobody,
    // where it is the superuser's now), so that it may write there; true
    // when it is that user's.
    static bool handOver(const std::filesystem::path& path);

    // False, with why(), where the limit could not be set.
    bool active() const { return active_; }
    const std::string& why() const { return why_; }

private:
    rlimit saved_{};
    bool active_ = false;
    std::string why_;
};

}  // namespace zov::test
