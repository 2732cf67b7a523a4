/*
 * Starts the built application as a child process and collects what it prints. Runs to the end go
 * through a shell command line, by popen() or, where the child must first take on a filter or
 * another user, by a fork. RunningApplication spawns it directly and leaves it running beside the
 * test, while a thread gathers the output under a mutex and wakes whoever waits for it. A static
 * object gives them a container folder of the tests' own through the environment.
 */
#include "tests/app/application_run.h"

#include "tests/support/other_user.h"
#include "tests/support/run_program.h"
#include "tests/support/system_call_filter.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <system_error>

// POSIX leaves this declaration to the program. RunningApplication copies its entries, less the
// two display variables.
extern char** environ;

namespace zov::test {

namespace {

// The per-user folders (documents, presets, settings) of every application
// these tests start, and of this process once a test has put its own
// container folder back to the default: a folder of the tests' own, never
// the home of whoever runs the tests, whatever its environment says. A
// test process started by another (a death test's) uses its parent's, and
// only the process that made the folder removes it.
struct TestsOwnContainer {
    TestsOwnContainer() {
        // With an inherited folder `maker` stays -1, which no process has as its id, so the
        // destructor leaves the folder to the process that made it.
        if (const char* inherited = std::getenv(kMadeBy); inherited != nullptr && *inherited != '\0') {
            folder = inherited;
        } else {
            // mkdtemp() writes the name it chose over the X's, so the pattern must be a string of
            // its own and is the real path afterwards.
            std::string pattern = (std::filesystem::temp_directory_path() / "zov-test-home-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) {
                std::abort();
            }
            folder = pattern;
            maker = ::getpid();
            ::setenv(kMadeBy, folder.c_str(), 1);
        }
        ::setenv("ZOV_CONTAINER_HOME", folder.c_str(), 1);
    }
    ~TestsOwnContainer() {
        // A forked copy of this process carries the same `maker` but has another id, so it does
        // not remove the folder under its parent.
        if (::getpid() == maker) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
    TestsOwnContainer(const TestsOwnContainer&) = delete;
    TestsOwnContainer& operator=(const TestsOwnContainer&) = delete;

    static constexpr const char* kMadeBy = "ZOV_TESTS_OWN_CONTAINER";
    std::filesystem::path folder;
    pid_t maker = -1;
};
// At namespace scope, so the folder and its variables are normally there before main() runs, and
// the folder goes at the process's normal exit.
const TestsOwnContainer testsOwnContainer;

}  // namespace

namespace {

// The shell's command that runApplication() runs; the application at
// `application`.
std::string commandLine(const std::vector<std::string>& arguments, const std::filesystem::path& from,
                        const std::string& shell, const std::filesystem::path& application = ZOV_APPLICATION) {
    std::string command = from.empty() ? "" : "cd " + zov::test::shellQuoted(from) + " && ";
    // exec puts env in the shell's place, and env then becomes the application, so the status
    // waited for is the application's own, a signal that ended it included. Nothing is added
    // between `shell` and exec: `shell` must end with its own separator, such as "; ".
    command += shell + "exec env -u DISPLAY -u WAYLAND_DISPLAY " + zov::test::shellQuoted(application);
    for (const auto& argument : arguments) {
        command += " " + zov::test::shellQuoted(argument);
    }
    return command + " 2>&1 < /dev/null";
}

// Reads what `fd` gives until its end, then closes it.
std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Runs `command` in the shell of a forked copy of this process, readied
// by `prepare` first, which keeps to the calls a forked copy of a threaded
// process may make; a status of -1 where it could not be readied.
AppRun runInForkedShell(const std::string& command, const std::function<bool()>& prepare) {
    int output[2] = {-1, -1};
    // Both ends close at exec; only the copy that dup2() puts on standard output, which does not
    // inherit the flag, reaches the shell.
    if (::pipe2(output, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        // _exit() skips the exit handlers and static destructors copied from the parent. 126 tells
        // the parent that the preparation failed.
        if (!prepare()) {
            ::_exit(126);
        }
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    AppRun run;
    if (pid < 0) {
        ::close(output[0]);
        return run;
    }
    // Read to the end before waiting, since a child that fills the pipe would block and never
    // exit. The end comes only because the parent closed its own writing end above.
    run.output = readAll(output[0]);
    while (::waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
    }
    // A command that was found but could not be executed also ends with 126 by the shell's
    // convention, and so reads as -1 too.
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 126) {
        run.status = -1;
    }
    return run;
}

}  // namespace

AppRun runApplication(const std::vector<std::string>& arguments, const std::filesystem::path& from,
                      const std::string& shell) {
    AppRun run;
    std::FILE* pipe = ::popen(commandLine(arguments, from, shell).c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        run.output.append(buffer, n);
    }
    // pclose() waits for the shell, whose place the application took, and gives the status in the
    // form of waitpid().
    run.status = ::pclose(pipe);
    return run;
}

// The filter's jumps count the instructions to skip: for another architecture 3, for another call
// number 1, and both land on the last one, which allows the call. Only memfd_create on this
// architecture falls through to the error.
AppRun runApplicationWithoutMemoryFiles(const std::vector<std::string>& arguments) {
    // Calls of this machine's own kind to memfd_create fail with EPERM; all
    // else is let through.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SystemCallFilter::architecture(), 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_memfd_create, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return runInForkedShell(commandLine(arguments, {}, ""), [&program] {
        // Without no_new_privs the kernel lets only a privileged process set a filter. Both
        // settings last through exec, so they hold for the shell and the application.
        return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
               ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
    });
}

const ReachableBuild& applicationForOthers() {
    static const ReachableBuild build({std::filesystem::path(ZOV_APPLICATION).parent_path(), ZOV_COMPONENTS_DIR});
    return build;
}

AppRun runApplicationAs(uid_t uid, gid_t group, const std::filesystem::path& home,
                        const std::vector<std::string>& arguments, const std::string& then) {
    const ReachableBuild& application = applicationForOthers();
    if (!application.why().empty()) {
        // The reason stands where the output would, so a test that prints the output of a failed
        // run shows it.
        return {-1, application.why()};
    }
    std::vector<std::string> variables = {"HOME=" + home.string(), "ZOV_CONTAINER_HOME=" + home.string()};
    variables.insert(variables.end(), application.environment().begin(), application.environment().end());
    std::string shell;
    // Exported in the child's shell, so the environment of the test process stays as it is. These
    // replace the inherited container folder, and where a name comes twice the later value holds.
    for (const auto& variable : variables) {
        shell += "export " + shellQuoted(variable) + "; ";
    }
    shell += then;
    return runInForkedShell(commandLine(arguments, {}, shell, application(ZOV_APPLICATION)),
                            [uid, group] { return becomeUser(uid, group); });
}

// A relative `loop` would be looked up from the new folder, as link targets are, so it should be
// absolute. For "a/tone.wav" the folder is "a/resources of tone"; a second call for the same loop
// throws, since the links exist.
std::filesystem::path demoLoopsOf(const std::filesystem::path& loop) {
    const auto folder = loop.parent_path() / ("resources of " + loop.stem().string());
    std::filesystem::create_directories(folder);
    for (int n = 1; n <= 80; ++n) {
        std::filesystem::create_symlink(loop, folder / (std::to_string(n) + ".m4a"));
    }
    return folder;
}

int exitStatus(const AppRun& run) { return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1; }

RunningApplication::RunningApplication(const std::vector<std::string>& arguments, bool typed) {
    // argv points into these strings, so `args` must neither change nor go before the spawn.
    std::vector<std::string> args = {ZOV_APPLICATION};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=")) envp.push_back(*e);
    }
    envp.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return;
    }
    int inputFds[2] = {-1, -1};
    if (typed && ::pipe2(inputFds, O_CLOEXEC) != 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (typed) {
        // The copy on descriptor 0 stays open through exec, while the original ends close. That
        // includes the test's writing end: were it left open in the application, endInput() could
        // not bring its input to an end.
        posix_spawn_file_actions_adddup2(&actions, inputFds[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    // As a shell starts it in the foreground, whatever the test runner
    // ignores or blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, terminating;
    sigemptyset(&none);
    sigemptyset(&terminating);
    // Ignored signals stay ignored through exec, and so does the mask of blocked ones. Both are
    // reset, or a signal the test sends might do nothing.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGXFSZ}) {
        sigaddset(&terminating, signal);
    }
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &terminating);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // posix_spawn() returns its error and leaves the id unspecified on failure, hence the -1,
    // which keeps kill() and waitpid() from a stray process.
    if (::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // The test's writing end is closed by now, so reading ends once no process holds the pipe:
    // after a failed spawn at once, which lets waitFor() return false.
    output_fd_ = pipeFds[0];
    if (typed) {
        ::close(inputFds[0]);
        input_fd_ = inputFds[1];
    }
    // Drained all the time, so the application never waits on a full pipe.
    reader_ = std::thread([this] {
        char buffer[4096];
        for (;;) {
            // Read without the lock, so that output() and waitFor() are not held up while the
            // application is silent.
            const ssize_t n = ::read(output_fd_, buffer, sizeof buffer);
            std::lock_guard lock(mutex_);
            if (n <= 0) {
                ended_ = true;
                changed_.notify_all();
                return;
            }
            output_.append(buffer, static_cast<std::size_t>(n));
            changed_.notify_all();
        }
    });
}

// The order matters: killing the application ends its output, the end of output ends the reader,
// and only after the join may the descriptor it reads be closed.
RunningApplication::~RunningApplication() {
    endInput();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    if (reader_.joinable()) reader_.join();
    if (output_fd_ >= 0) ::close(output_fd_);
}

// Looks through all the output since the start, so text printed before the call counts. There is
// no time limit; the wait ends with the text or the output.
bool RunningApplication::waitFor(const std::string& text) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ended_ || output_.find(text) != std::string::npos; });
    return output_.find(text) != std::string::npos;
}

int RunningApplication::wait() {
    int status = -1;
    if (pid_ > 0) {
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // The id is free for another process once reaped. Forgetting it keeps the destructor from
        // killing a stranger, and makes a second wait() return -1.
        pid_ = -1;
    }
    // All it printed.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ended_; });
    return status;
}

std::string RunningApplication::output() {
    std::lock_guard lock(mutex_);
    return output_;
}

void RunningApplication::type(const std::string& text) { writeToProgram(input_fd_, text); }

void RunningApplication::endInput() {
    if (input_fd_ >= 0) {
        ::close(input_fd_);
        // Marks it closed, so that the destructor's call after one by the test does not close a
        // descriptor that has since been given out again.
        input_fd_ = -1;
    }
}

}  // namespace zov::test
