#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zov::test {

// Other processes for a test: this test executable started again, running
// one "role" as its only test. A role is a test class with a body of its
// own (often derived from the suite's fixture), registered at start-up
// with registerChildRole(); it is registered only in the process started
// to play it, so ordinary runs never see it.
//
//   class Saver : public MyFixture { void TestBody() override { ... } };
//   const bool saverRole = zov::test::registerChildRole<Saver>("Saver");
//   ...
//   zov::test::ChildProcess child("Saver", {dir.str()});
//   child.go();
//   EXPECT_TRUE(child.finished());

// True in the process started to play `name`.
bool isChildRole(const char* name);

template <typename Role>
bool registerChildRole(const char* name) {
    if (!isChildRole(name)) {
        return false;
    }
    testing::RegisterTest("ChildRole", name, nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new Role; });
    return true;
}

// In a role: the arguments it was started with.
std::vector<std::string> childArguments();
// In a role: waits until the test that started it says go (or has gone).
void waitForGo();

// Forks a child that runs `prepare` and then waits to be killed, and
// returns once it has said whether `prepare` went well: its pid (-1 when
// it could not be made) and that answer. For a process that must be ended
// in the middle of something; `prepare` runs in the forked copy of this
// process, so it should keep to what a forked process may do.
struct ForkedChild {
    pid_t pid = -1;
    bool prepared = false;
};
ForkedChild forkUntilKilled(const std::function<bool()>& prepare);

// The shell's command that starts this test executable to play `role`
// with `arguments`, in the environment that ChildProcess gives it, for a
// test that gives it standard descriptors of its own: the redirections
// written after it. The role's output goes where they lead, and its exit
// status (0 where its test passed) is the command's.
std::string childRoleCommand(const std::string& role, const std::vector<std::string>& arguments);

class ChildProcess {
public:
    // Starts the role; its output is kept, to be shown when it fails.
    ChildProcess(const std::string& role, const std::vector<std::string>& arguments);
    // A child still running is killed.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Lets the role past waitForGo(); one that has ended meanwhile is left be.
    void go();
    // Waits for the end; success when the role's test passed.
    testing::AssertionResult finished();
    // Waits for the end: whether the signal `signal` ended the role (false
    // also when it ended otherwise, its output shown then as a failure).
    bool endedBy(int signal);

private:
    // Waits for the end; its status (-1 where it could not be had), and
    // what it printed in `said`.
    int waitForEnd(std::string& said);

    pid_t pid_ = -1;
    int goPipe_ = -1;
    std::string output_;
};

}  // namespace zov::test
