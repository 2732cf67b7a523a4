// Sessions whose effect cannot render: above 192 kHz the chorus allocates
// longer delay lines as the engine allocates it, and where that memory
// cannot be had (refused here as an exhausted heap refuses it, by a library
// preloaded into the built application, refused_delay_lines.cpp, which
// refuses those lines and nothing else) the effect is silent, and so is the
// loop through it. Such a session said that its sound was in --out, put
// that silence there over the file that stood there, and ended with 0; only
// the engine's ERROR line told. It fails now, saying why, and --out stays
// as it was, with nothing beside it.

#include "platform/audioengine/av_audio_file.h"
#include "tests/app/application_run.h"
#include "tests/app/windowed_application.h"
#include "tests/support/audio_files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ae = platform::audioengine;
using testing::HasSubstr;
using zov::test::exitStatus;
using zov::test::namesIn;
using zov::test::readFile;

constexpr const char* kEngineSays = "AVAudioUnit: ERROR: 'Zov Chorus Extension' cannot render in the engine: std::bad_alloc";
constexpr const char* kSoundIsIn = "Zov_Chorus: the session's sound is in ";
// What stands at --out before the session: not a sound file at all, so
// that any write over it shows.
const std::string kLastSession = std::string("the last session\0\x01\xff", 19);

class SessionWhoseEffectCannotRender : public testing::Test {
protected:
    // A folder of demo loops, all a loop of 0.1 s of a tone at `rate`;
    // made once for each rate.
    fs::path loopsAt(double rate) {
        auto& folder = loops_[rate];
        if (folder.empty()) {
            const auto file = dir / ("tone at " + std::to_string(static_cast<int>(rate)) + ".wav");
            zov::test::writeAudioFile(file,
                                      zov::test::sineSamples(rate, 2, static_cast<std::int64_t>(rate / 10.0), 440.0, 0.5f),
                                      {{ae::AVLinearPCMIsFloatKey, 1}, {ae::AVLinearPCMBitDepthKey, 32}});
            folder = zov::test::demoLoopsOf(file);
        }
        return folder;
    }

    // The environment that preloads the library into the application:
    // `refuse`, the delay lines are refused; its notes go to `log`. ASan's
    // runtime, which a sanitizer build of the application loads, would
    // otherwise insist on coming before any preloaded library.
    static std::vector<std::string> preloading(bool refuse, const fs::path& log) {
        const char* options = std::getenv("ASAN_OPTIONS");
        return {std::string("LD_PRELOAD=") + ZOV_REFUSED_DELAY_LINES,
                "ZOV_TEST_REFUSE_DELAY_LINES=" + std::string(refuse ? "1" : "0"),
                "ZOV_TEST_DELAY_LINE_LOG=" + log.string(),
                "ASAN_OPTIONS=" + std::string(options != nullptr && *options != '\0' ? options + std::string(":") : "") +
                    "verify_asan_link_order=0"};
    }

    // Runs the application headless with `arguments`, the library preloaded.
    static zov::test::AppRun runPreloaded(const std::vector<std::string>& arguments, bool refuse, const fs::path& log) {
        std::string shell;
        for (const auto& variable : preloading(refuse, log)) {
            shell += "export " + zov::test::shellQuoted(variable) + "; ";
        }
        return zov::test::runApplication(arguments, {}, shell);
    }

    // The lines the library refused, by their bytes; where the application
    // never reaches the library, why (the test skips).
    struct Refusals {
        std::vector<std::string> sizes;
        std::string unreached;
    };
    static Refusals refusalsIn(const fs::path& log) {
        Refusals refusals;
        std::istringstream lines(fs::exists(log) ? readFile(log) : "");
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("refused ")) {
                refusals.sizes.push_back(line.substr(8));
            } else if (line.starts_with("unreached: ")) {
                refusals.unreached = line.substr(11);
            } else {
                ADD_FAILURE() << "the library noted: " << line;
            }
        }
        return refusals;
    }

    zov::test::TempDir dir;

private:
    std::map<double, fs::path> loops_;
};

// On either clock, headless as the "make run" session and under a
// script, at 768 and 352.8 kHz: the session fails (exit status 1), says
// that the effect cannot render and why after the engine's ERROR line, and
// leaves --out byte for byte as it was, with nothing beside it.
TEST_F(SessionWhoseEffectCannotRender, FailsSayingWhyAndLeavesTheOutFileAsItWas) {
    struct Case {
        const char* name;
        double rate;
        const char* says;  // the rate as the line says it
        const char* lineBytes;
        std::vector<std::string> session;
    };
    const Case cases[] = {
        {"768 kHz, --seconds 3", 768000.0, "768000", "65536", {"--seconds", "3"}},
        {"768 kHz, a script in real time", 768000.0, "768000", "65536", {"--script", "unit; play; wait 0.5; stop"}},
        {"768 kHz, a script offline", 768000.0, "768000", "65536",
         {"--offline", "--script", "unit; play; wait 0.5; stop"}},
        {"352.8 kHz, a script offline", 352800.0, "352800", "32768",
         {"--offline", "--script", "unit; play; wait 0.5; stop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directory(folder);
        const fs::path out = folder / "keep.wav";
        zov::test::writeFile(out, kLastSession);
        const fs::path log = dir / (std::string(c.name) + ".log");
        std::vector<std::string> arguments = {"--resources", loopsAt(c.rate).string(), "--out", out.string()};
        arguments.insert(arguments.end(), c.session.begin(), c.session.end());
        const auto run = runPreloaded(arguments, true, log);
        const auto refusals = refusalsIn(log);
        if (!refusals.unreached.empty()) {
            GTEST_SKIP() << refusals.unreached;
        }
        ASSERT_FALSE(refusals.sizes.empty()) << "no delay line was refused\n" << run.output.substr(0, 4000);
        EXPECT_THAT(refusals.sizes, testing::Each(std::string(c.lineBytes))) << "two channels' lines at the rate";
        EXPECT_EQ(exitStatus(run), 1) << run.output.substr(0, 4000);
        EXPECT_THAT(run.output, HasSubstr(std::string(kEngineSays) + "\n"));
        EXPECT_THAT(run.output, HasSubstr(std::string("Zov_Chorus: the effect cannot render at ") + c.says +
                                          " Hz (there is not enough memory for its render resources), so the session "
                                          "played silence in its place.\nZov_Chorus: the session failed, so " +
                                          out.string() + " is left as it was.\n"));
        EXPECT_THAT(run.output, testing::Not(HasSubstr(kSoundIsIn)));
        EXPECT_TRUE(readFile(out) == kLastSession) << "--out was written over";
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"keep.wav"});
    }
}

// The same session with the library preloaded and the lines let through
// plays through the effect at 768 kHz and replaces --out: what fails the
// sessions above is the refusal of the lines, and nothing else.
TEST_F(SessionWhoseEffectCannotRender, WithItsDelayLinesHadTheSameSessionSucceeds) {
    const fs::path out = dir / "keep.wav";
    zov::test::writeFile(out, kLastSession);
    const fs::path log = dir / "allowed.log";
    const auto run = runPreloaded({"--resources", loopsAt(768000.0).string(), "--out", out.string(), "--offline",
                                   "--script", "unit; play; wait 0.5; stop"},
                                  false, log);
    const auto refusals = refusalsIn(log);
    if (!refusals.unreached.empty()) {
        GTEST_SKIP() << refusals.unreached;
    }
    EXPECT_TRUE(refusals.sizes.empty());
    EXPECT_EQ(exitStatus(run), 0) << run.output.substr(0, 4000);
    EXPECT_THAT(run.output, testing::Not(HasSubstr("cannot render")));
    EXPECT_THAT(run.output, HasSubstr(kSoundIsIn + out.string() + "\n"));
    EXPECT_EQ(zov::test::readAudioFile(out).frames, 24000);
}

// In a window whose sound goes into --out (a display and no sound card), a
// script whose play goes through the effect that cannot render fails the
// session as headless, when it quits.
TEST_F(SessionWhoseEffectCannotRender, AWindowSessionFailsAsAHeadlessOneDoes) {
    if (!zov::test::onPath("Xvfb")) {
        GTEST_SKIP() << "Xvfb is needed (scripts/install-deps installs it)";
    }
    const zov::test::VirtualDisplay xvfb(dir.path());
    ASSERT_FALSE(xvfb.name.empty()) << readFile(dir / "xvfb.log");
    const fs::path folder = dir / "window";
    fs::create_directory(folder);
    const fs::path out = folder / "keep.wav";
    zov::test::writeFile(out, kLastSession);
    const fs::path log = dir / "window refusals.log";
    auto environment = preloading(true, log);
    environment.insert(environment.end(), {"DISPLAY=" + xvfb.name, zov::test::noSoundCard(dir.path())});
    zov::test::Child app({ZOV_APPLICATION, "--resources", loopsAt(768000.0).string(), "--out", out.string(),
                          "--script", "unit; play; wait 0.5; stop; quit"},
                         dir / "app.log", environment, false);
    ASSERT_GT(app.pid, 0);
    const auto status = app.exitStatus();
    const std::string output = readFile(dir / "app.log");
    const auto refusals = refusalsIn(log);
    if (!refusals.unreached.empty()) {
        GTEST_SKIP() << refusals.unreached;
    }
    ASSERT_FALSE(refusals.sizes.empty()) << output.substr(0, 4000);
    EXPECT_EQ(status, 1) << output.substr(0, 4000);
    EXPECT_THAT(output, HasSubstr("Zov_Chorus: there is no sound card to play on, so the window's sound goes into " +
                                  out.string() + "."));
    EXPECT_THAT(output, HasSubstr("Zov_Chorus: the effect cannot render at 768000 Hz"));
    EXPECT_THAT(output, HasSubstr("Zov_Chorus: the session failed, so " + out.string() + " is left as it was.\n"));
    EXPECT_THAT(output, testing::Not(HasSubstr(kSoundIsIn)));
    EXPECT_TRUE(readFile(out) == kLastSession) << "--out was written over";
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"keep.wav"});
}

}  // namespace
