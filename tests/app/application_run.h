#pragma once

#include "tests/support/other_user.h"

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zov::test {

// What a session that pressed the unit or play button says when no effect
// could be loaded; it fails (exit status 1), its sound kept. Sessions that
// play the demo loop itself, with an empty components folder, end with it.
inline constexpr const char* kPlayedWithoutTheEffect =
    "Zov_Chorus: no effect could be loaded, so the session's sound was made without the effect.";

// The built application run to its end without a display.
struct AppRun {
    int status = -1;  // as waitpid() reports it
    std::string output;
};

// Runs the application with `arguments` (quoted here, none holds a quote),
// without a display, in the working folder `from` when one is given;
// `shell` runs before it in the same shell.
AppRun runApplication(const std::vector<std::string>& arguments, const std::filesystem::path& from = {},
                      const std::string& shell = "");

// As runApplication(), with memfd_create refused to it (EPERM), as the
// system-call filter of a sandbox refuses it; a status of -1 where the
// filter cannot be set (SystemCallFilter::whyUnavailable() says why).
AppRun runApplicationWithoutMemoryFiles(const std::vector<std::string>& arguments);

// The application, its bundle and the build's components folder where
// other people than the one who runs the tests reach them (see
// ReachableBuild, other_user.h): made on first use, for the life of this
// test process. A test that runs it as another person skips with its why()
// where it is not empty.
const ReachableBuild& applicationForOthers();

// As runApplication(), run by a person who is not the superuser: the user
// `uid` in the group `group` alone, its home, settings and documents in
// the folder `home`, which should be theirs, the application started from
// applicationForOthers(). Only the superuser can start it so (see
// other_user.h); a status of -1 where the user could not be taken on or
// the application cannot be reached. `shell` runs before it, after those
// variables are set.
AppRun runApplicationAs(uid_t uid, gid_t group, const std::filesystem::path& home,
                        const std::vector<std::string>& arguments, const std::string& shell = "");

// A resources folder beside `loop` whose demo loops "1.m4a" ... "80.m4a" all
// lead to `loop`, for --resources.
std::filesystem::path demoLoopsOf(const std::filesystem::path& loop);

// The exit status of a run that exited; -1 for one a signal ended.
int exitStatus(const AppRun& run);

// The application started without a display, while the test goes on: its
// output is collected as it comes, so the test can wait for a line, then
// signal it. The destructor kills it if it still runs.
class RunningApplication {
public:
    // With `typed`, its standard input is a pipe the test writes with
    // type() (for --interactive); else it reads nothing.
    explicit RunningApplication(const std::vector<std::string>& arguments, bool typed = false);
    ~RunningApplication();
    RunningApplication(const RunningApplication&) = delete;
    RunningApplication& operator=(const RunningApplication&) = delete;

    pid_t pid() const { return pid_; }
    // Waits until `text` has been printed (true) or the output ended
    // without it (false).
    bool waitFor(const std::string& text);
    // Waits for the end, and for the last of its output; the status as
    // waitpid() reports it.
    int wait();
    // What it has printed so far.
    std::string output();
    // Typed input: `text` written to its standard input; endInput() closes it.
    void type(const std::string& text);
    void endInput();

private:
    pid_t pid_ = -1;
    int output_fd_ = -1;
    int input_fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    bool ended_ = false;
};

}  // namespace zov::test
