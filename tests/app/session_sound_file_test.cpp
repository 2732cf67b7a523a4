// The session's sound file and what ends a session: the application run
// headless with demo loops made in the test, signalled while it plays, and
// asked for files it cannot write.

#include "platform/audioengine/av_audio_file.h"
#include "platform/ui/image.h"
#include "tests/app/application_run.h"
#include "tests/support/audio_files.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ae = platform::audioengine;
using testing::HasSubstr;
using zov::test::exitStatus;
using zov::test::namesIn;
using zov::test::runApplication;

// The samples of a float WAV file as they are stored, not as a reader that
// cleans them up would give them.
std::vector<float> storedFloats(const fs::path& file) {
    const std::string bytes = zov::test::readFile(file);
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            std::vector<float> samples(std::min<std::size_t>(size, bytes.size() - at - 8) / sizeof(float));
            std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * sizeof(float));
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class SessionSoundFile : public testing::Test {
protected:
    SessionSoundFile() { fs::create_directory(dir / "no effects"); }

    zov::test::TempDir dir;
    const std::string noEffects = (dir / "no effects").string();
};

// Ended by SIGTERM or SIGINT while it plays, whichever clock drives it, or
// by SIGHUP (its terminal closed), a session leaves the file at --out as it
// was and nothing beside it.
TEST_F(SessionSoundFile, ASignalWhilePlayingKeepsTheOldFileAndLeavesNothing) {
    struct Case {
        bool offline;
        int signal;
    };
    for (const Case c : {Case{true, SIGTERM}, Case{false, SIGTERM}, Case{true, SIGINT}, Case{false, SIGINT},
                         Case{false, SIGHUP}}) {
        SCOPED_TRACE(std::string(c.offline ? "offline, " : "real time, ") + strsignal(c.signal));
        const fs::path folder = dir / (std::to_string(c.offline) + "-" + std::to_string(c.signal));
        fs::create_directory(folder);
        zov::test::writeFile(folder / "keep.wav", "the last session");
        std::vector<std::string> arguments = {"--components", noEffects, "--out", (folder / "keep.wav").string(),
                                              "--script", "unit; play; wait 3000; stop"};
        if (c.offline) {
            arguments.push_back("--offline");
        }
        zov::test::RunningApplication app(arguments);
        ASSERT_TRUE(app.waitFor("AUEnginePlayer: Audio engine starting.")) << app.output();
        // The session's file grows beside the old one, with no name where
        // the file system allows.
        for (const auto& name : namesIn(folder)) {
            EXPECT_TRUE(name == "keep.wav" || name.starts_with(".writing-")) << name;
        }
        ASSERT_EQ(::kill(app.pid(), c.signal), 0);
        const int status = app.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_EQ(zov::test::readFile(folder / "keep.wav"), "the last session");
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"keep.wav"});
    }
}

// The longest run of frames in which every channel is exactly 0, between the
// first frame heard and the last, and how many silent frames follow the last.
struct Silences {
    std::int64_t longestBetween = 0;
    std::int64_t trailing = 0;
};
Silences silencesOf(const ae::AudioSamples& sound) {
    const auto silent = [&](std::int64_t n) {
        for (std::uint32_t c = 0; c < sound.channels; ++c) {
            if (sound.channel(c)[n] != 0.0f) return false;
        }
        return true;
    };
    std::int64_t first = 0;
    while (first < sound.frames && silent(first)) ++first;
    std::int64_t last = sound.frames;
    while (last > first && silent(last - 1)) --last;
    Silences found{0, sound.frames - last};
    std::int64_t run = 0;
    for (std::int64_t n = first; n < last; ++n) {
        run = silent(n) ? run + 1 : 0;
        found.longestBetween = std::max(found.longestBetween, run);
    }
    return found;
}

// A real-time session held up by SIGSTOP (a terminal's Ctrl-Z, a debugger, a
// paused container) and then continued: its waits count the sound, not the
// while it was held, and the output lets that while go by as a sound card
// does, so the file holds the whole session, every command where it belongs,
// to the frame, and no silence that the loop does not have; whether the hold
// spans the session's end, or falls shortly before it and over a seam of the
// loop (a loop of 1 s here, so that the sessions are short).
TEST_F(SessionSoundFile, ARealTimeSessionHeldUpByAStopSignalKeepsItsSoundWhole) {
    using namespace std::chrono_literals;
    zov::test::writeAudioFile(dir / "loop.wav", zov::test::sineSamples(48000.0, 2, 48000, 220.0, 0.4f));
    const fs::path resources = zov::test::demoLoopsOf(dir / "loop.wav");
    struct Case {
        const char* name;
        std::vector<std::string> session;
        std::int64_t frames;
        std::chrono::milliseconds before;
        std::chrono::milliseconds held;
    };
    const Case cases[] = {
        {"held across its end", {"--seconds", "1.5"}, 72000, 500ms, 1500ms},
        {"held before its end, over a seam", {"--script", "unit; play; wait 2; stop"}, 96000, 800ms, 1500ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = dir / "held.wav";
        std::vector<std::string> arguments = {"--seed", "1", "--resources", resources.string(), "--out", out.string()};
        arguments.insert(arguments.end(), c.session.begin(), c.session.end());
        zov::test::RunningApplication app(arguments);
        ASSERT_TRUE(app.waitFor("AUEnginePlayer: Audio engine starting.")) << app.output();
        std::this_thread::sleep_for(c.before);
        ASSERT_EQ(::kill(app.pid(), SIGSTOP), 0);
        std::this_thread::sleep_for(c.held);
        ASSERT_EQ(::kill(app.pid(), SIGCONT), 0);
        const int status = app.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                    : "status " + std::to_string(status))
            << "\n"
            << app.output().substr(0, 4000);
        EXPECT_THAT(app.output(), HasSubstr("Zov_Chorus: the session's sound is in " + out.string()));
        const auto sound = zov::test::readAudioFile(out);
        ASSERT_EQ(sound.channels, 2u);
        EXPECT_EQ(sound.frames, c.frames) << "what the session waited, to the frame";
        const auto silences = silencesOf(sound);
        std::printf("%s: %.3f s; the longest silence between sounds %lld frames, %lld at the end.\n", c.name,
                    static_cast<double>(sound.frames) / 48000.0, static_cast<long long>(silences.longestBetween),
                    static_cast<long long>(silences.trailing));
        EXPECT_LE(silences.longestBetween, 512) << "no hole of more than a cycle";
        EXPECT_LE(silences.trailing, 512) << "no silence put in for the while held";
    }
}

// Every kind the refusal of an unknown one names is written, of that kind,
// whichever clock drives the engine.
TEST_F(SessionSoundFile, TheFileIsOfTheKindItsNameSaysOnBothClocks) {
    platform::Error refusal;
    EXPECT_FALSE(ae::AVAudioFile::forWriting(platform::foundation::URL::fileURL((dir / "x.txt").string()), {}, &refusal));
    std::vector<std::string> named;
    const std::string listing = refusal.localizedDescription;
    const std::regex extension(R"(\.([a-z0-9]+))");
    for (std::sregex_iterator m(listing.begin(), listing.end(), extension), end; m != end; ++m) {
        named.push_back((*m)[1]);
    }
    ASSERT_THAT(named, testing::UnorderedElementsAre("wav", "aif", "aiff", "caf", "flac", "ogg", "m4a", "mp4", "mp3"));
    // What the first bytes of each kind say.
    const auto isOfKind = [](const std::string& head, const std::string& extension) {
        if (extension == "wav") return (head.starts_with("RIFF") || head.starts_with("RF64")) && head.substr(8, 4) == "WAVE";
        if (extension == "aif" || extension == "aiff") return head.starts_with("FORM") && head.substr(8, 3) == "AIF";
        if (extension == "caf") return head.starts_with("caff");
        if (extension == "flac") return head.starts_with("fLaC");
        if (extension == "ogg") return head.starts_with("OggS");
        if (extension == "mp3") return head.starts_with("ID3") || static_cast<unsigned char>(head[0]) == 0xFF;
        return head.substr(4, 4) == "ftyp";
    };
    for (std::size_t i = 0; i < named.size(); ++i) {
        const bool offline = i % 2 == 0;
        const std::string name = "session." + named[i];
        SCOPED_TRACE((offline ? "offline " : "real time ") + name);
        std::vector<std::string> arguments = {"--components", noEffects, "--seed", "1", "--out", (dir / name).string(),
                                              "--script", "play; wait 0.5; stop"};
        if (offline) {
            arguments.push_back("--offline");
        }
        const auto run = runApplication(arguments);
        // The loop itself, played without the effect: the sound is kept.
        EXPECT_EQ(exitStatus(run), 1) << run.output.substr(0, 4000);
        EXPECT_THAT(run.output, HasSubstr("Zov_Chorus: the session's sound is in " + (dir / name).string() + "\n" +
                                          zov::test::kPlayedWithoutTheEffect));
        EXPECT_TRUE(isOfKind(zov::test::readFile(dir / name).substr(0, 12), named[i]));
        const auto sound = zov::test::readAudioFile(dir / name);
        EXPECT_EQ(sound.channels, 2u);
        EXPECT_EQ(sound.sampleRate, 48000.0);
        EXPECT_GT(zov::test::rms({sound.channel(0), static_cast<std::size_t>(sound.frames)}), 0.02) << "the loop";
    }
}

// A loop with a NaN and an infinity in it, played round and round through
// the effect and the engine's resampling: the session's file holds only
// numbers, and the file's fault is said once.
TEST_F(SessionSoundFile, SamplesThatAreNoNumbersAreSilencedAndSaidOnce) {
    auto loop = zov::test::sineSamples(44100.0, 2, 22050, 220.0, 0.4f);
    loop.channel(0)[1000] = std::numeric_limits<float>::quiet_NaN();
    loop.channel(1)[1500] = std::numeric_limits<float>::infinity();
    for (std::int64_t n = 5000; n < 22050; n += 4000) {
        loop.channel(n % 2)[n] = std::numeric_limits<float>::quiet_NaN();
    }
    const fs::path file = dir / "broken.wav";
    zov::test::writeAudioFile(file, loop, {{ae::AVLinearPCMBitDepthKey, 32}, {ae::AVLinearPCMIsFloatKey, 1}});
    const auto run = runApplication({"--offline", "--resources", zov::test::demoLoopsOf(file).string(), "--out",
                                     (dir / "session.wav").string(), "--script", "unit; play; wait 2; stop"});
    EXPECT_EQ(run.status, 0) << run.output.substr(0, 4000);
    EXPECT_GE(occurrences(run.output, "' looped: "), 3u);
    EXPECT_EQ(occurrences(run.output, "AVAudioFile: WARNING: The audio file '"), 1u) << run.output.substr(0, 4000);
    EXPECT_THAT(run.output, HasSubstr("' holds samples that are no finite numbers (NaN or infinity); each is read as 0."));
    const auto stored = storedFloats(dir / "session.wav");
    ASSERT_EQ(stored.size(), 2u * 96000);
    float peak = 0.0f;
    for (const float sample : stored) {
        ASSERT_TRUE(std::isfinite(sample));
        peak = std::max(peak, std::abs(sample));
    }
    EXPECT_GT(peak, 0.1f) << "the loop is heard";
    EXPECT_LT(peak, 1.0f);
}

// A file of more than two channels is mixed down to stereo as the usual
// downmix does: a 5.1 file's centre and a 3-channel file's third channel are
// heard in both channels at -3 dB, through the main mixer (no effect) and
// through the effect, which takes two channels from the player.
TEST_F(SessionSoundFile, ChannelsBeyondTheFirstTwoAreMixedDown) {
    const auto onlyIn = [&](const std::string& name, std::uint32_t channels, std::uint32_t heard) {
        const auto sine = zov::test::sineSamples(48000.0, 1, 48000, 330.0, 0.5f);
        ae::AudioSamples samples{48000.0, channels, 48000, std::vector<float>(48000u * channels, 0.0f)};
        std::copy_n(sine.channel(0), 48000, samples.channel(heard));
        const fs::path file = dir / name;
        zov::test::writeAudioFile(file, samples, {{ae::AVLinearPCMBitDepthKey, 32}, {ae::AVLinearPCMIsFloatKey, 1}});
        return zov::test::demoLoopsOf(file);
    };
    struct Case {
        std::string name;
        fs::path resources;
        bool effect;
    };
    const Case cases[] = {
        {"5.1, centre only", onlyIn("centre.wav", 6, 2), false},
        {"3 channels, the third only", onlyIn("third.wav", 3, 2), false},
        {"5.1, centre only, through the effect", dir / "resources of centre", true},
        {"3 channels, the third only, through the effect", dir / "resources of third", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"--offline", "--resources", c.resources.string(), "--out",
                                              (dir / "session.wav").string(), "--script", "unit; play; wait 1; stop"};
        if (!c.effect) {
            arguments.insert(arguments.end(), {"--components", noEffects});
        }
        const auto run = runApplication(arguments);
        EXPECT_EQ(exitStatus(run), c.effect ? 0 : 1) << run.output.substr(0, 4000);
        EXPECT_THAT(run.output, HasSubstr("Zov_Chorus: the session's sound is in " + (dir / "session.wav").string()));
        const auto sound = zov::test::readAudioFile(dir / "session.wav");
        ASSERT_EQ(sound.channels, 2u);
        for (std::uint32_t channel = 0; channel < 2; ++channel) {
            SCOPED_TRACE(channel);
            // After the first 0.1 s, once a resampler and the effect's sweep have settled.
            const double level = zov::test::rms({sound.channel(channel) + 4800, static_cast<std::size_t>(sound.frames) - 4800});
            // A sine of 0.5 at -3 dB: an RMS of 0.25.
            EXPECT_NEAR(level, 0.25, c.effect ? 0.1 : 0.01);
        }
    }
}

// A screenshot named up front that cannot be written is said before
// anything plays, as the sound's name is: it used to fail the session at
// its end, and throw its sound away. One that fails only when it is written
// (a pipe of the person's own that no one reads by then) fails the session,
// which plays on. A session that failed leaves the file at --out as it was.
// The screenshots go where no file can be made, inside the test's own
// folder: a folder that is not there, and a file where a folder is asked for.
TEST_F(SessionSoundFile, AScreenshotThatCannotBeWrittenFailsTheSession) {
    ASSERT_EQ(::mkfifo((dir / "unread.png").c_str(), 0600), 0);
    zov::test::writeFile(dir / "a file", "not a folder");
    const std::string missing = (dir / "missing" / "s.png").string();
    const std::string underAFile = (dir / "a file" / "t.png").string();
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
        bool plays;
    };
    const Case cases[] = {
        {{"--screen", missing, "--script", "play; wait 0.5; stop"}, "No such file or directory", false},
        {{"--script", "play; wait 0.5; screen " + underAFile + "; stop"}, "Not a directory", false},
        {{"--screen", (dir / "unread.png").string(), "--script", "play; wait 0.5; stop"}, "No one reads from the pipe",
         true},
    };
    const auto out = dir / "session.wav";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        zov::test::writeFile(out, "the last session");
        std::vector<std::string> arguments = {"--offline", "--components", noEffects, "--out", out.string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto run = runApplication(arguments);
        EXPECT_EQ(exitStatus(run), 1) << run.output.substr(0, 4000);
        EXPECT_THAT(run.output, HasSubstr("Zov_Chorus: the screen cannot be written: "));
        EXPECT_THAT(run.output, HasSubstr(c.reason));
        EXPECT_EQ(run.output.find("AUEnginePlayer: Audio engine starting.") != std::string::npos, c.plays);
        if (c.plays) {
            EXPECT_THAT(run.output,
                        HasSubstr("Zov_Chorus: the session failed, so " + out.string() + " is left as it was."));
        }
        EXPECT_EQ(zov::test::readFile(out), "the last session");
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a file", "no effects", "session.wav", "unread.png"}));
    }
}

// The sound and a screenshot named as one file, however it is named, are
// refused before the session starts: one would be lost.
TEST_F(SessionSoundFile, TheSoundAndAScreenshotAreNeverOneFile) {
    zov::test::writeFile(dir / "x.wav", "the last session");
    fs::create_symlink(dir / "x.wav", dir / "link.wav");
    const std::string out = (dir / "x.wav").string();
    const std::vector<std::vector<std::string>> cases = {
        {"--out", out, "--screen", out},
        {"--out", out, "--script", "play; wait 0.1; screen " + out},
        {"--out", "x.wav", "--screen", (dir / "." / "x.wav").string()},
        {"--out", out, "--screen", (dir / "link.wav").string()},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.back());
        const auto run = runApplication(arguments, dir.path());
        EXPECT_EQ(exitStatus(run), 2) << run.output.substr(0, 4000);
        EXPECT_THAT(run.output, HasSubstr("would be written where the sound goes (--out " + arguments[1] +
                                          "); name another file for one of them"));
        EXPECT_THAT(run.output, testing::Not(HasSubstr("Main view controller loaded")));
        EXPECT_EQ(zov::test::readFile(dir / "x.wav"), "the last session");
    }
}

// Resources that hold no demo loop that can be played: the play says so and
// the session fails, on either clock, leaving the file at --out as it was;
// its help screen says that the manual is missing.
TEST_F(SessionSoundFile, APlayThatFindsNothingToPlayFailsAndTheHelpScreenSaysTheManualIsMissing) {
    fs::create_directory(dir / "empty");
    zov::test::writeFile(dir / "not audio.txt", "no sound in here");
    const fs::path garbage = zov::test::demoLoopsOf(dir / "not audio.txt");
    fs::create_directory(dir / "out");
    const auto out = dir / "out" / "session.wav";
    for (const auto& [resources, offline] : {std::pair{dir / "empty", true}, std::pair{garbage, false}}) {
        SCOPED_TRACE(resources);
        zov::test::writeFile(out, "the last session");
        std::vector<std::string> arguments = {"--components", noEffects, "--resources", resources.string(), "--out",
                                              out.string(), "--script",
                                              "play; wait 0.5; stop; help; screen " + (dir / "help.png").string()};
        if (offline) {
            arguments.push_back("--offline");
        }
        const auto run = runApplication(arguments);
        EXPECT_EQ(exitStatus(run), 1) << run.output.substr(0, 4000);
        EXPECT_THAT(run.output, HasSubstr("Zov_Chorus: a play found no demo loop that can be played in " +
                                          resources.string() + ", so the session played silence."));
        EXPECT_THAT(run.output, HasSubstr("Zov_Chorus: the session failed, so " + out.string() + " is left as it was."));
        EXPECT_EQ(zov::test::readFile(out), "the last session");
        EXPECT_EQ(namesIn(dir / "out"), std::vector<std::string>{"session.wav"});
        EXPECT_THAT(run.output, HasSubstr("HelpViewController::loadHelpPdf() : ERROR: The manual is missing"));
        // The page below the help screen's bar and the web view's address
        // bar carries the message's ink, not a blank page.
        const auto shown = platform::ui::UIImage::fromFile((dir / "help.png").string());
        ASSERT_TRUE(shown);
        int ink = 0;
        for (int y = 52 + 44; y < 52 + 140; ++y) {
            for (int x = 0; x < shown->pixelWidth(); ++x) {
                const auto pixel = shown->pixel(x, y);
                ink += pixel && pixel->red() < 0.5 && pixel->green() < 0.5 && pixel->blue() < 0.5 ? 1 : 0;
            }
        }
        EXPECT_GT(ink, 200) << "the page says the manual is missing";
    }
}

}  // namespace
