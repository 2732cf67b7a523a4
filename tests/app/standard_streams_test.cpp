// The programs' standard streams as a script or a launcher leaves them:
// closed (`>&-`), or leading where nothing more can be written (a full
// disk). A session ends as it would with them open, its sound whole; output
// that could not be written is said on standard error and fails the run.

#include "tests/app/application_run.h"
#include "tests/app/windowed_application.h"
#include "tests/support/audio_files.h"
#include "tests/support/run_program.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using zov::test::readFile;
using zov::test::runProgram;
using zov::test::shellQuoted;

// A headless session of half a second: 24000 frames at 48 kHz.
constexpr std::int64_t kSessionFrames = 24000;

std::string headlessSession(const fs::path& out, const fs::path& screen = {}) {
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + shellQuoted(ZOV_APPLICATION) +
                          " --seconds 0.5 --out " + shellQuoted(out);
    return screen.empty() ? command : command + " --screen " + shellQuoted(screen);
}

// The session's file holds the session's sound, whole, and nothing else.
void expectWholeSession(const fs::path& out) {
    const auto played = zov::test::readAudioFile(out);
    EXPECT_EQ(played.channels, 2u);
    EXPECT_EQ(played.frames, kSessionFrames);
    EXPECT_GT(zov::test::rms({played.channel(0), static_cast<std::size_t>(played.frames)}), 0.02);
    EXPECT_EQ(readFile(out).find("Zov_Chorus"), std::string::npos) << "a log line in the sound";
}

bool isPng(const fs::path& file) { return readFile(file).starts_with("\x89PNG\r\n\x1a\n"); }

// `make run`'s session without a display, started with its standard input,
// output or error closed, as a script's `<&- >&-` starts it: it ends as
// with them open, its sound and its screen whole, with its lines (which
// went to the null device) in none of them.
TEST(StandardStreams, ASessionStartedWithItsStreamsClosedEndsWithItsSoundWhole) {
    for (const std::string closed : {"<&- >&-", ">&-", "2>&-", "<&- >&- 2>&-"}) {
        SCOPED_TRACE(closed);
        zov::test::TempDir dir;
        fs::create_directory(dir / "out");
        const auto run = runProgram("{ " + headlessSession(dir / "out" / "session.wav", dir / "out" / "screen.png") +
                                    " " + closed + "; }");
        EXPECT_EQ(run.status, 0) << run.output;
        expectWholeSession(dir / "out" / "session.wav");
        EXPECT_TRUE(isPng(dir / "out" / "screen.png"));
        EXPECT_EQ(zov::test::namesIn(dir / "out"), (std::vector<std::string>{"screen.png", "session.wav"}));
    }
}

// Each program, its standard output where all it writes is taken, where no
// byte more is (/dev/full, a full file system), and where its reader has
// gone. A write that failed is said on standard error, as the shell's own
// tools say it, and fails the run; what the program made stays whole. A
// reader that went away on purpose (`| head`) is no failure.
TEST(StandardStreams, OutputThatCannotBeWrittenIsSaidAndFailsTheRun) {
    zov::test::TempDir dir;
    struct Program {
        const char* name;
        std::string command;  // run in `dir`
        fs::path made;        // what it makes there, checked after each run
        // Writes through the C library's stream alone, whose reason for
        // failing is lost where a library flushes it first at the end.
        bool throughTheStream = false;
    };
    const Program programs[] = {
        {"Zov_Chorus --help", shellQuoted(ZOV_APPLICATION) + " --help", {}},
        {"Zov_Chorus, a session", headlessSession(dir / "session.wav"), dir / "session.wav"},
        {"zov_panel_render", shellQuoted(ZOV_PANEL_RENDER) + " --out panel.png", dir / "panel.png"},
        {"zov_render_preset_browser", shellQuoted(ZOV_RENDER_PRESET_BROWSER) + " -o browser.png", dir / "browser.png"},
        {"zov_make_demo_loops --help", shellQuoted(ZOV_MAKE_DEMO_LOOPS) + " --help", {}, true},
    };
    zov::test::TinyFileSystem disk(dir / "disk", 16 * 1024);
    if (disk.mounted()) {
        // Filled to the last byte: a file made there takes nothing.
        const int filler = ::open((disk.path() / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block(4096, 'x');
        while (filler >= 0 && ::write(filler, block.data(), block.size()) > 0) {
        }
        ASSERT_EQ(errno, ENOSPC);
        ::close(filler);
    } else {
        std::printf("[ SKIPPED  ] a full file system: no small file system could be mounted here to fill (only the superuser may mount one)\n");
    }
    struct Output {
        const char* name;
        std::string redirection;
        const char* said;  // the reason said on standard error; none where all was taken
    };
    const Output outputs[] = {
        {"a file", "> " + shellQuoted(dir / "log"), nullptr},
        {"/dev/full", "> /dev/full", "No space left on device"},
        {"a full file system", "> " + shellQuoted(disk.path() / "log"), "No space left on device"},
    };
    for (const auto& program : programs) {
        for (const auto& output : outputs) {
            SCOPED_TRACE(std::string(program.name) + " into " + output.name);
            if (!disk.mounted() && output.redirection.find("disk") != std::string::npos) {
                continue;
            }
            if (!program.made.empty()) {
                fs::remove(program.made);
            }
            // Standard error is the pipe the test reads.
            const auto run = runProgram("{ cd " + shellQuoted(dir.path()) + " && " + program.command + " " +
                                        output.redirection + " < /dev/null; }");
            const std::string name = program.name;
            const std::string line = name.substr(0, name.find_first_of(" ,")) + ": write error on standard output";
            if (output.said == nullptr) {
                EXPECT_EQ(run.status, 0) << run.output;
                EXPECT_THAT(run.output, testing::Not(HasSubstr("write error"))) << run.output;
            } else {
                EXPECT_EQ(run.status, 1) << run.output;
                EXPECT_THAT(run.output, HasSubstr(program.throughTheStream ? line : line + ": " + output.said + "\n"));
            }
            if (program.made.extension() == ".wav") {
                expectWholeSession(program.made);
            } else if (!program.made.empty()) {
                EXPECT_TRUE(isPng(program.made));
            }
        }
    }
    // Its reader gone, a session goes on, and ends as it would have: its
    // lines are left out, as the shell's tools leave theirs (SIGPIPE ends
    // them quietly), and its sound is whole.
    const auto run = runProgram("{ { " + headlessSession(dir / "session.wav") + " < /dev/null; echo $? > " +
                                shellQuoted(dir / "status") + "; } | true; }");
    EXPECT_EQ(readFile(dir / "status"), "0\n") << run.output;
    EXPECT_THAT(run.output, testing::Not(HasSubstr("write error"))) << run.output;
    expectWholeSession(dir / "session.wav");
}

// The processes that have a connection to the message bus at `address`.
std::vector<pid_t> busClients(const std::string& address) {
    const std::string ask = zov::test::shellTimeout() + "dbus-send --bus=" + shellQuoted(address) +
                            " --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.";
    const std::string names = zov::test::run(ask + "ListNames 2>/dev/null");
    std::vector<pid_t> clients;
    for (std::size_t at = names.find("\":"); at != std::string::npos; at = names.find("\":", at + 1)) {
        const std::string name = names.substr(at + 1, names.find('"', at + 1) - at - 1);
        const std::string pid = zov::test::run(ask + "GetConnectionUnixProcessID string:" + name + " 2>/dev/null");
        if (const auto number = pid.rfind("uint32 "); number != std::string::npos) {
            clients.push_back(std::stoi(pid.substr(number + 7)));
        }
    }
    return clients;
}

// A session in a window, started with its standard output closed: where
// no message bus answers, and with its input closed too, it ends as it
// would with them open, its sound whole (its lines used to go into its
// connection to the X server, and it waited for the server's answer for
// good); where a bus answers, it keeps its connection to the bus for as
// long as it runs (its first line used to go into that connection, and
// the bus dropped it).
TEST(StandardStreams, AWindowSessionStartedWithItsOutputClosedEndsWithItsSoundWhole) {
    if (!zov::test::onPath("Xvfb")) {
        GTEST_SKIP() << "Xvfb is needed (scripts/install-deps installs it)";
    }
    zov::test::TempDir dir;
    const zov::test::VirtualDisplay xvfb(dir.path());
    ASSERT_FALSE(xvfb.name.empty()) << readFile(dir / "xvfb.log");
    const std::string noBus = zov::test::busAddress("unix", dir / "no bus");
    const auto session = [&](const std::string& closed, const std::string& bus,
                             const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + closed, ZOV_APPLICATION,
                                            "--out", (dir / "session.wav").string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return std::make_unique<zov::test::Child>(
            command, dir / "app.log",
            std::vector<std::string>{"DISPLAY=" + xvfb.name, "DBUS_SESSION_BUS_ADDRESS=" + bus, "XDG_RUNTIME_DIR",
                                     zov::test::noSoundCard(dir.path())},
            closed.find("<&-") == std::string::npos);
    };
    for (const std::string closed : {">&-", "<&- >&-"}) {
        SCOPED_TRACE(closed);
        fs::remove(dir / "session.wav");
        auto app = session(closed, noBus, {"--script", "unit; play; wait 1; stop; quit"});
        ASSERT_GT(app->pid, 0);
        EXPECT_EQ(app->exitStatus(), 0) << readFile(dir / "app.log");
        EXPECT_EQ(zov::test::readAudioFile(dir / "session.wav").frames, 48000) << readFile(dir / "app.log");
        EXPECT_EQ(readFile(dir / "app.log").find("X Error"), std::string::npos) << readFile(dir / "app.log");
    }

    if (!zov::test::onPath("dbus-daemon") || !zov::test::onPath("dbus-send")) {
        std::printf("[ SKIPPED  ] with a message bus: dbus-daemon and dbus-send are needed\n");
        return;
    }
    const std::string bus = zov::test::busAddress("unix", dir / "bus");
    zov::test::Child daemon({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus},
                            dir / "bus.log", {}, false);
    ASSERT_TRUE(zov::test::waitFor([&] { return fs::exists(dir / "bus"); })) << readFile(dir / "bus.log");
    fs::remove(dir / "session.wav");
    auto app = session(">&-", bus, {"--interactive"});
    ASSERT_GT(app->pid, 0);
    // Its picture of the screen, asked for on its input, is taken once the
    // window is up: it has said many lines by then.
    app->send("screen " + (dir / "screen.png").string());
    ASSERT_TRUE(zov::test::waitsFor([&] { return fs::exists(dir / "screen.png"); }, "the screen", *app, dir.path()));
    const auto clients = busClients(bus);
    EXPECT_NE(std::find(clients.begin(), clients.end(), app->pid), clients.end()) << "the bus has dropped it";
    app->send("quit");
    EXPECT_EQ(app->exitStatus(), 0) << readFile(dir / "app.log");
}

}  // namespace
