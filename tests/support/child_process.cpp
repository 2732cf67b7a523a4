/*
 * Starts this same test program again as a child that runs a single test of the ChildRole suite,
 * and judges how it ended. The role and its arguments travel in environment variables, which the
 * child reads back with isChildRole() and childArguments(). The parent holds the write end of a
 * pipe on the child's standard input, through which go() releases a role blocked in waitForGo().
 * The child's output goes to a temporary file that is read once it has ended. A separate helper
 * forks without starting a new program.
 */
#include "tests/support/child_process.h"

#include "tests/support/run_program.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zov::test {

namespace {

constexpr const char* kRoleVariable = "ZOV_CHILD_ROLE";
constexpr const char* kArgumentsVariable = "ZOV_CHILD_ARGUMENTS";
// Arguments are joined by a character no path or number holds.
constexpr char kSeparator = '\x1f';

// Variables of the parent's own run that must not steer the child's: a
// shard would run no test, an output file would be the parent's.
bool isParentsRunVariable(const std::string& entry) {
    // The names end in "=" so that a variable whose name merely starts the same way is kept.
    for (const char* name : {"GTEST_TOTAL_SHARDS=", "GTEST_SHARD_INDEX=", "GTEST_SHARD_STATUS_FILE=",
                             "GTEST_OUTPUT=", "GTEST_FILTER=", "ZOV_CHILD_ROLE=", "ZOV_CHILD_ARGUMENTS="}) {
        if (entry.starts_with(name)) {
            return true;
        }
    }
    return false;
}

// This executable's environment for a child that plays `role`.
std::vector<std::string> childEnvironment(const std::string& role, const std::vector<std::string>& arguments) {
    std::string joined;
    for (const auto& argument : arguments) {
        // {"a", "b"} is joined as a, the separator, b; childArguments() splits it at the same
        // character.
        joined += (joined.empty() ? "" : std::string(1, kSeparator)) + argument;
    }
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!isParentsRunVariable(*entry)) {
            environment.emplace_back(*entry);
        }
    }
    // Added after the parent's own values were filtered out, so a child that starts a child itself
    // passes on one value for each name.
    environment.push_back(std::string(kRoleVariable) + "=" + role);
    environment.push_back(std::string(kArgumentsVariable) + "=" + joined);
    return environment;
}

// Reads the link that Linux keeps to the running program, so it does not depend on the working
// directory or PATH; an empty string when it cannot be read.
std::string thisExecutable() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

}  // namespace

// The same start as a command line for a shell. exec puts the child in the shell's place, so it
// keeps the shell's process id, and env -i clears the environment so that only the listed entries
// reach it.
std::string childRoleCommand(const std::string& role, const std::vector<std::string>& arguments) {
    std::string command = "exec env -i";
    for (const auto& entry : childEnvironment(role, arguments)) {
        command += " " + shellQuoted(entry);
    }
    return command + " " + shellQuoted(thisExecutable()) + " --gtest_filter=ChildRole." + role;
}

// False in an ordinary run, where the variable is not set.
bool isChildRole(const char* name) {
    const char* role = std::getenv(kRoleVariable);
    return role != nullptr && std::strcmp(role, name) == 0;
}

std::vector<std::string> childArguments() {
    std::vector<std::string> arguments;
    const char* joined = std::getenv(kArgumentsVariable);
    if (joined == nullptr || *joined == '\0') {
        return arguments;
    }
    std::stringstream stream(joined);
    for (std::string argument; std::getline(stream, argument, kSeparator);) {
        arguments.push_back(argument);
    }
    return arguments;
}

// Returns at the first byte or at end of file, so a role is not left waiting when the parent
// closes its end or dies. Only a read broken off by a signal is repeated.
void waitForGo() {
    char go = 0;
    while (::read(STDIN_FILENO, &go, 1) < 0 && errno == EINTR) {
    }
}

// The child runs prepare(), reports one byte and then sleeps for good, keeping whatever prepare()
// set up. Ending and reaping it is left to the caller, also when prepare() returned false, as the
// child sleeps then too.
ForkedChild forkUntilKilled(const std::function<bool()>& prepare) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const char said = prepare() ? 'r' : 'n';
        if (::write(ready[1], &said, 1) != 1) {
            ::_exit(1);
        }
        for (;;) {
            ::pause();
        }
    }
    ::close(ready[1]);
    char said = 0;
    // The parent's copy of the write end is closed by now, so a child that dies before it reports
    // gives end of file here instead of a wait without end.
    const bool told = pid > 0 && ::read(ready[0], &said, 1) == 1;
    ::close(ready[0]);
    return {pid, told && said == 'r'};
}

ChildProcess::ChildProcess(const std::string& role, const std::vector<std::string>& arguments) {
    std::vector<std::string> environment = childEnvironment(role, arguments);
    // These pointers lead into the strings of `environment`, which must stay unchanged until the
    // spawn.
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    std::error_code ec;
    std::string executable = thisExecutable();
    std::string filter = "--gtest_filter=ChildRole." + role;
    char* argv[] = {executable.data(), filter.data(), nullptr};

    std::string outputTemplate = (std::filesystem::temp_directory_path(ec) / "zov-child-XXXXXX").string();
    const int output = ::mkostemp(outputTemplate.data(), O_CLOEXEC);
    int go[2] = {-1, -1};
    if (output < 0 || ::pipe2(go, O_CLOEXEC) != 0) {
        if (output >= 0) {
            ::close(output);
        }
        return;
    }
    // Set once the file and the pipe both exist; the destructor removes the file by this name.
    output_ = outputTemplate;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 stay open in the new program, while the originals close on exec. The
    // child thus holds no write end of its own pipe, which would keep waitForGo() from seeing end
    // of file.
    posix_spawn_file_actions_adddup2(&actions, go[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    // Both streams share one open file and so one position: they add to each other's text rather
    // than overwrite it.
    posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    if (::posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
        // The id is not reliable after a failed spawn; -1 lets finished() and endedBy() report
        // that no child was started.
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(output);
    ::close(go[0]);
    goPipe_ = go[1];
}

ChildProcess::~ChildProcess() {
    if (goPipe_ >= 0) {
        ::close(goPipe_);
    }
    // Still positive only if nobody has waited for the child. It is killed first, since the wait
    // would otherwise last as long as the role does, and the wait leaves no zombie.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (!output_.empty()) {
        ::unlink(output_.c_str());
    }
}

void ChildProcess::go() {
    if (goPipe_ < 0) {
        return;
    }
    // A role that does not wait for the word may have ended already, on a
    // busy machine before it is said: its end of the pipe is closed then, and
    // the write would end this process with SIGPIPE. Held back on this thread
    // for the write, and taken if it came.
    sigset_t brokenPipe;
    sigset_t saved;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &brokenPipe, &saved);
    const char byte = 'g';
    const bool said = ::write(goPipe_, &byte, 1) == 1;
    // Kept at once, as the calls below may change errno.
    const int error = errno;
    if (!said && error == EPIPE) {
        // A zero timeout takes a pending SIGPIPE without waiting. It must be gone before the mask
        // is restored, or it would be delivered then.
        const timespec now{};
        ::sigtimedwait(&brokenPipe, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    // A child that has already ended is no failure here; finished() or endedBy() judges how it
    // ended.
    if (!said && error != EPIPE) {
        ADD_FAILURE() << "the child process could not be told to go: " << std::strerror(error);
    }
}

namespace {

// Whether a role that ended with `status`, having printed `said`, passed.
bool passed(int status, const std::string& said) {
    // -1 is waitForEnd()'s sign that the wait failed. The exit status alone is not enough: a
    // skipped test exits with 0 too, but is not counted as passed.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           said.find("[  PASSED  ] 1 test.") != std::string::npos;
}

}  // namespace

int ChildProcess::waitForEnd(std::string& said) {
    int status = -1;
    pid_t ended = 0;
    do {
        ended = ::waitpid(pid_, &status, 0);
    } while (ended < 0 && errno == EINTR);
    // The id is spent once the child is reaped and may be given to another process, so the
    // destructor must not kill it. It also means that finished() or endedBy() can be asked once
    // for a child.
    pid_ = -1;
    std::ifstream file(output_);
    std::stringstream read;
    read << file.rdbuf();
    said = read.str();
    return ended > 0 ? status : -1;
}

// True when the signal ended the child. False without a test failure means that the role passed
// before the signal struck; any other end fails the test as well.
bool ChildProcess::endedBy(int signal) {
    if (pid_ <= 0) {
        ADD_FAILURE() << "the child process could not be started";
        return false;
    }
    std::string said;
    const int status = waitForEnd(said);
    if (status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal) {
        return true;
    }
    if (!passed(status, said)) {
        ADD_FAILURE() << "the child process ended with status " << status << ":\n" << said;
    }
    return false;
}

testing::AssertionResult ChildProcess::finished() {
    if (pid_ <= 0) {
        return testing::AssertionFailure() << "the child process could not be started";
    }
    std::string said;
    // Blocks until the child ends, so a role that waits for the word needs go() first.
    const int status = waitForEnd(said);
    // A role that was never registered runs no test, and that passes too.
    if (passed(status, said)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "the child process ended with status " << status << ":\n" << said;
}

}  // namespace zov::test
