#include "platform/dispatch/run_loop.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/other_user.h"
#include "tests/support/wait_bounds.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

// The folder for state that this run and the processes it starts share,
// made by the first of them and removed by it at its end: the records of
// writes in progress go there, not into the person's who runs the tests.
// A process it starts (a role killed in the midst of a write, the
// application) finds it in the environment, so that the test's next start
// reads what that one left. Empty where it could not be made.
std::string shareStateFolder() {
    if (const char* shared = std::getenv("ZOV_TEST_STATE_HOME"); shared != nullptr && *shared == '/') {
        return shared;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "zov-state-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr || ::setenv("XDG_STATE_HOME", pattern.c_str(), 1) != 0 ||
        ::setenv("ZOV_TEST_STATE_HOME", pattern.c_str(), 1) != 0) {
        return {};
    }
    static std::string made;
    static pid_t maker = 0;
    made = pattern;
    maker = ::getpid();
    // A forked copy of this process that ends leaves it to the one that made it.
    std::atexit([] {
        if (::getpid() == maker) {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        }
    });
    return pattern;
}

}  // namespace

int main(int argc, char** argv) {
    // ZOV_TEST_DECIMAL_COMMA=1 runs every test with the whole process in a
    // locale whose decimal sign is a comma, as a desktop host runs for a
    // German user: what reads or writes files must not notice.
    if (const char* comma = std::getenv("ZOV_TEST_DECIMAL_COMMA"); comma != nullptr && *comma == '1') {
        if (!zov::test::useDecimalCommaLocale()) {
            std::fprintf(stderr, "no locale with a decimal comma: the build makes one with localedef "
                                 "(Debian package locales, see scripts/install-deps)\n");
            return 1;
        }
        // The system's error texts then come in German, as such a user
        // reads them; the tests check the English ones.
        std::setlocale(LC_MESSAGES, "C");
        std::printf("[  LOCALE  ] %s, whose decimal sign is a comma\n", std::setlocale(LC_NUMERIC, nullptr));
    }
    // The displays the tests start answer, but on a busy machine not always
    // within the 5 s a person's session gives one (an X server that resets
    // as its last client leaves takes seconds there): the application they
    // start is given as long as the tests wait for what comes, and a test of
    // a display that never answers sets its own bound, short. A bound
    // already set is kept.
    const std::string bound = zov::test::displayAnswerBound(zov::test::patience());
    const auto equals = bound.find('=');
    if (::setenv(bound.substr(0, equals).c_str(), bound.substr(equals + 1).c_str(), 0) != 0) {
        std::perror("ZOV_DISPLAY_ANSWER_SECONDS");
        return 1;
    }
    if (shareStateFolder().empty()) {
        std::perror("XDG_STATE_HOME");
        return 1;
    }
    // What the tests make for processes of other users, those reach.
    if (const std::string moved = zov::test::openTemporaryFolderToOthers(); !moved.empty()) {
        std::printf("[ FOLDERS  ] %s\n", moved.c_str());
    }
    // The thread that runs the tests is the main thread: it owns the main run
    // loop, and tests drain the main queue on it.
    platform::dispatch::RunLoop::main();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
