// Sessions whose effect cannot be loaded, as that happens: no effect in the
// components folder, the folder on a file system mounted noexec, a sandbox
// that refuses memfd_create (each module is opened from a copy of it in
// memory), no /proc for the process (the copy is opened through it). The
// loader's line names the cause and the manager's line stays; a session
// that asked for the effect (pressed the unit or play button) fails, saying
// that its sound was made without it, and keeps that sound. In a PID
// namespace that sees the /proc of the one around it, as a sandbox's may,
// the effect loads.

#include "tests/app/application_run.h"
#include "tests/support/virtual_display.h"
#include "tests/support/audio_files.h"
#include "tests/support/run_program.h"
#include "tests/support/system_call_filter.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using zov::test::exitStatus;

constexpr const char* kNoneFound = "ERROR: There were no audio units found.";

// Whether this process may make namespaces of its own (a user namespace
// with mounts and process numbers of its own), as sandboxes do.
bool namespacesCanBeMade() { return zov::test::run("unshare -Urm true 2>/dev/null && echo yes") == "yes\n"; }

class SessionWithoutItsEffect : public testing::Test {
protected:
    zov::test::TempDir dir;
    const std::string components = ZOV_COMPONENTS_DIR;
    const std::string effect = "/Riv_Eriruz_Erazudare.appex";
};

TEST_F(SessionWithoutItsEffect, FailsAndSaysItsSoundWasMadeWithoutIt) {
    fs::create_directory(dir / "no effects");
    const std::string noexec = (dir / "noexec").string();
    fs::create_directory(noexec);
    struct Case {
        const char* name;
        std::string components;
        std::string loaderSays;  // none where empty
        std::string shell;       // what runs the application, in namespaces of its own where not empty
        bool memoryFilesRefused = false;
    };
    const Case cases[] = {
        {"no effect in the components folder", (dir / "no effects").string(), "", ""},
        {"the components folder mounted noexec", noexec,
         "AudioComponentLoader: ERROR: Skipped '" + noexec + effect +
             "': the module lies on a file system mounted noexec, where nothing may be run.",
         "unshare -Urm sh -c 'mount -t tmpfs -o noexec none \"$0\" && cp -r \"$1\"/. \"$0\" && shift && \"$@\"' " +
             zov::test::shellQuoted(noexec) + " " + zov::test::shellQuoted(components) + " "},
        {"memfd_create refused", components,
         "AudioComponentLoader: ERROR: Skipped '" + components + effect +
             "': the module cannot be copied into memory: Operation not permitted.",
         "", true},
        {"no /proc", components,
         "AudioComponentLoader: ERROR: Skipped '" + components + effect +
             "': the module cannot be loaded: it is opened from a copy in memory, as /proc/self/fd/",
         // The leak checker of a sanitizer build reads /proc at the end.
         "unshare -Urm sh -c 'mount -t tmpfs none /proc && export ASAN_OPTIONS=detect_leaks=0 && \"$@\"' sh "},
    };
    const bool namespaces = namespacesCanBeMade();
    const std::string noFilter = zov::test::SystemCallFilter::whyUnavailable();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.shell.empty() && !namespaces) {
            std::printf("Skipped '%s': this process may not make namespaces of its own.\n", c.name);
            continue;
        }
        if (c.memoryFilesRefused && !noFilter.empty()) {
            std::printf("Skipped '%s': %s.\n", c.name, noFilter.c_str());
            continue;
        }
        const auto out = dir / "session.wav";
        // Without /proc the application cannot find its bundle by itself.
        const std::vector<std::string> arguments = {"--offline", "--components", c.components, "--resources",
                                                    ZOV_RESOURCES_DIR, "--out", out.string(), "--script",
                                                    "unit; play; wait 0.25; stop"};
        const auto run = c.memoryFilesRefused ? zov::test::runApplicationWithoutMemoryFiles(arguments)
                                              : zov::test::runApplication(arguments, {}, c.shell);
        ASSERT_NE(run.status, -1) << "the system-call filter could not be set";
        EXPECT_EQ(exitStatus(run), 1) << run.output.substr(0, 4000);
        if (!c.loaderSays.empty()) {
            EXPECT_THAT(run.output, HasSubstr(c.loaderSays));
        }
        EXPECT_THAT(run.output, HasSubstr(std::string(kNoneFound) + "\n"));
        EXPECT_THAT(run.output, HasSubstr("Zov_Chorus: the session's sound is in " + out.string() + "\n" +
                                          zov::test::kPlayedWithoutTheEffect + "\n"));
        EXPECT_EQ(zov::test::readAudioFile(out).frames, 12000) << "the sound is kept";
        fs::remove(out);
    }
}

// What the session asked for decides: the unit's area shown empty fails it,
// a play fails it on either clock, and a session that asked for neither has
// not missed the effect.
TEST_F(SessionWithoutItsEffect, FailsOnlyWhereItAskedForTheEffect) {
    fs::create_directory(dir / "no effects");
    const std::string screen = (dir / "screen.png").string();
    struct Case {
        std::vector<std::string> session;
        int status;
        std::string says;  // none where empty
    };
    const Case cases[] = {
        {{"--offline", "--script", "unit; screen " + screen}, 1,
         "Zov_Chorus: no effect could be loaded, so the plug-in area stayed empty.\n"},
        {{"--offline", "--script", "help; screen " + screen}, 0, ""},
        {{"--seconds", "0.25"}, 1, zov::test::kPlayedWithoutTheEffect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session.back());
        std::vector<std::string> arguments = {"--components", (dir / "no effects").string(), "--out",
                                              (dir / "session.wav").string()};
        arguments.insert(arguments.end(), c.session.begin(), c.session.end());
        const auto run = zov::test::runApplication(arguments);
        EXPECT_EQ(exitStatus(run), c.status) << run.output.substr(0, 4000);
        EXPECT_THAT(run.output, HasSubstr(kNoneFound));
        if (c.says.empty()) {
            EXPECT_THAT(run.output, testing::Not(HasSubstr("no effect could be loaded")));
        } else {
            EXPECT_THAT(run.output, HasSubstr(c.says));
        }
    }
}

// A sandbox that gives the application a PID namespace of its own but
// leaves it the /proc of the one around it: the process's number there is
// another process's, and the effect's copy in memory is opened through
// /proc/self instead; it loads and the session plays through it.
TEST_F(SessionWithoutItsEffect, InAPIDNamespaceThatSeesTheProcOfTheOneAroundItTheEffectLoads) {
    if (!namespacesCanBeMade()) {
        GTEST_SKIP() << "this process may not make namespaces of its own";
    }
    const auto run = zov::test::runApplication(
        {"--offline", "--out", (dir / "session.wav").string(), "--script", "unit; play; wait 0.25; stop"}, {},
        "unshare -Urpf sh -c '\"$@\"' sh ");
    EXPECT_EQ(exitStatus(run), 0) << run.output.substr(0, 4000);
    EXPECT_THAT(run.output, testing::Not(HasSubstr("Skipped")));
    EXPECT_THAT(run.output, HasSubstr("AUExtensionManager: Performed audio unit connection."));
}

}  // namespace
