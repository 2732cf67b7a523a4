// Sessions in folders that other people on the machine may write: a folder
// open to all with the sticky bit, as /tmp is, and one open to a group
// without it. The application runs as the superuser, the person; what
// another person put there is the test's, given to a user number no
// account has.

#include "tests/app/application_run.h"
#include "tests/support/audio_files.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace shared_folder_session {

namespace fs = std::filesystem;
using testing::HasSubstr;
using zov::test::exitStatus;
using zov::test::runApplication;

// Every name in `folder`, with what stands there: a file's contents, or
// what a link leads to, or that it is a pipe or a folder.
std::vector<std::string> contentsOf(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto status = fs::symlink_status(entry.path());
        std::string what = entry.path().filename().string() + ": ";
        if (fs::is_symlink(status)) {
            what += "a link to " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_fifo(status)) {
            what += "a pipe";
        } else if (fs::is_directory(status)) {
            what += "a folder";
        } else {
            what += zov::test::readFile(entry.path());
        }
        found.push_back(what);
    }
    std::sort(found.begin(), found.end());
    return found;
}

class SharedFolderSession : public testing::Test {
protected:
    void SetUp() override {
        if (!zov::test::canActAsOtherUsers()) {
            GTEST_SKIP() << "only the superuser can give files to another user";
        }
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        fs::create_directory(dir / "no effects");
        zov::test::writeFile(home / "thesis.txt", "my thesis");
        zov::test::writeFile(home / "photo.png", "my photo");
        ASSERT_EQ(::chmod((home / "thesis.txt").c_str(), 0600), 0);
        for (const auto& [folder, mode] : {std::pair{shared, 01777}, std::pair{team, 0775}}) {
            fs::create_directory(folder);
            ASSERT_EQ(::chmod(folder.c_str(), static_cast<mode_t>(mode)), 0);
        }
    }

    // What another person put at `at`: a link to `to`, or a pipe.
    void linkOfAnother(const fs::path& to, const fs::path& at) {
        ASSERT_EQ(::symlink(to.c_str(), at.c_str()), 0);
        ASSERT_EQ(::lchown(at.c_str(), other, other), 0);
    }
    void pipeOfAnother(const fs::path& at) {
        ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0);
        ASSERT_EQ(::chown(at.c_str(), other, other), 0);
    }
    std::vector<std::string> session(const std::vector<std::string>& more) const {
        std::vector<std::string> arguments = {"--components", (dir / "no effects").string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    zov::test::TempDir dir;
    const fs::path home = dir / "home";
    const fs::path shared = dir / "tmp";
    const fs::path team = dir / "team";
    const uid_t other = zov::test::anotherUser();
};

// Another person's link at the sound's or a screenshot's name, set to lead
// the session into the person's thesis or photo, used to be followed (the
// thesis became 384,112 bytes of WAV, exit 0); another's pipe there got
// the sound, or held the session for good when no one read it. Each is
// refused with a line before anything plays, on either clock, and nothing
// is written anywhere: the thesis, the photo and the shared folders stay as
// they were, and a reader of the pipe gets nothing.
TEST_F(SharedFolderSession, AnotherPersonsLinkOrPipeAtAnOutputIsRefusedBeforeAnythingPlays) {
    linkOfAnother(home / "thesis.txt", shared / "session.wav");
    linkOfAnother(home / "thesis.txt", team / "mix.wav");
    pipeOfAnother(shared / "pipe.wav");
    linkOfAnother(home / "photo.png", shared / "screen.png");
    pipeOfAnother(shared / "shot.png");
    const std::string linkRefused = "It is a link of another user, in a folder that others may write";
    const std::string pipeRefused = "It is a pipe of another user, in a folder that others may write";
    const std::string out = (home / "session.wav").string();
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const Case cases[] = {
        {{"--out", (shared / "session.wav").string()},
         "Zov_Chorus: the session's sound cannot be written to " + (shared / "session.wav").string() + ": " +
             linkRefused + "."},
        {{"--out", (team / "mix.wav").string()},
         "Zov_Chorus: the session's sound cannot be written to " + (team / "mix.wav").string() + ": " + linkRefused +
             "."},
        {{"--out", (shared / "pipe.wav").string()},
         "Zov_Chorus: the session's sound cannot be written to " + (shared / "pipe.wav").string() + ": " +
             pipeRefused + "."},
        {{"--out", out, "--screen", (shared / "screen.png").string()},
         "Zov_Chorus: the screen cannot be written: cannot write '" + (shared / "screen.png").string() + "': " +
             linkRefused},
        {{"--out", out, "--screen", (shared / "shot.png").string()},
         "Zov_Chorus: the screen cannot be written: cannot write '" + (shared / "shot.png").string() + "': " +
             pipeRefused},
        {{"--out", out, "--script", "play; wait 1; screen " + (shared / "screen.png").string()},
         "Zov_Chorus: the screen cannot be written: cannot write '" + (shared / "screen.png").string() + "': " +
             linkRefused},
    };
    const auto sharedBefore = contentsOf(shared);
    const auto teamBefore = contentsOf(team);
    const auto homeBefore = contentsOf(home);
    // Readers that never read: a session that opened a pipe would fill it.
    const int readers[] = {::open((shared / "pipe.wav").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC),
                           ::open((shared / "shot.png").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const bool offline = i % 2 == 0;
        SCOPED_TRACE((offline ? "offline: " : "real time: ") + cases[i].line);
        auto arguments = session(cases[i].arguments);
        if (std::find(arguments.begin(), arguments.end(), "--script") == arguments.end()) {
            arguments.insert(arguments.end(), {"--script", "play; wait 1; stop"});
        }
        if (offline) {
            arguments.push_back("--offline");
        }
        const auto run = runApplication(arguments);
        EXPECT_EQ(exitStatus(run), 1) << run.output.substr(0, 4000);
        EXPECT_THAT(run.output, HasSubstr(cases[i].line)) << run.output.substr(0, 4000);
        EXPECT_THAT(run.output, testing::Not(HasSubstr("AUEnginePlayer: Audio engine starting.")));
        EXPECT_EQ(contentsOf(shared), sharedBefore);
        EXPECT_EQ(contentsOf(team), teamBefore);
        EXPECT_EQ(contentsOf(home), homeBefore) << "the thesis, the photo, and no sound beside them";
    }
    for (const int reader : readers) {
        ASSERT_GE(reader, 0);
        char byte = 0;
        EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing reached another person's pipe";
        ::close(reader);
    }
}

// What the person put there works as it always did: a link of the
// person's own at --out stays, and the file it leads to is replaced by the
// sound; a pipe of the person's own gets the sound. The sessions play the
// loop without the effect, which fails them all the same.
TEST_F(SharedFolderSession, ThePersonsOwnLinkAndPipeThereWorkAsBefore) {
    zov::test::writeFile(home / "take.wav", "the last take");
    fs::create_symlink(home / "take.wav", shared / "take.wav");
    const auto linked = runApplication(
        session({"--offline", "--out", (shared / "take.wav").string(), "--script", "play; wait 0.5; stop"}));
    EXPECT_EQ(exitStatus(linked), 1) << linked.output.substr(0, 4000);
    EXPECT_THAT(linked.output, HasSubstr("Zov_Chorus: the session's sound is in " + (shared / "take.wav").string() +
                                         "\n" + zov::test::kPlayedWithoutTheEffect));
    EXPECT_TRUE(fs::is_symlink(shared / "take.wav"));
    EXPECT_EQ(zov::test::readAudioFile(home / "take.wav").frames, 24000);

    ASSERT_EQ(::mkfifo((shared / "mine.wav").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
        const int fd = ::open((shared / "mine.wav").c_str(), O_RDONLY | O_CLOEXEC);
        char chunk[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
            received.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(fd);
    });
    // The session waits for nobody: started before the reader has opened
    // its end, it would find no one reading. The reader's open waits for a
    // writer, so one is given it while the session runs.
    const int keepOpen = ::open((shared / "mine.wav").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(keepOpen, 0);
    const auto piped = runApplication(
        session({"--offline", "--out", (shared / "mine.wav").string(), "--script", "play; wait 0.5; stop"}));
    ::close(keepOpen);
    reader.join();
    EXPECT_EQ(exitStatus(piped), 1) << piped.output.substr(0, 4000);
    EXPECT_THAT(piped.output, HasSubstr("Zov_Chorus: the session's sound is in " + (shared / "mine.wav").string() +
                                        "\n" + zov::test::kPlayedWithoutTheEffect));
    EXPECT_EQ(received.substr(0, 4), "RIFF");
    EXPECT_TRUE(fs::is_fifo(shared / "mine.wav"));
}

// Two people end sessions into one name: the name was free when this
// session started and taken when its sound was whole. The sound used to be
// thrown away ("Operation not permitted", exit 1); it is kept beside the
// name under a free visible one, which the line names, and the exit status
// is 1 as before. Here what took the name is a folder, which no one may
// replace with a file (the superuser may replace another person's file);
// the next numbered name is another person's already.
TEST_F(SharedFolderSession, ASoundWhoseNameWasTakenMeanwhileIsKeptBesideIt) {
    for (const bool offline : {true, false}) {
        SCOPED_TRACE(offline ? "offline" : "real time");
        const fs::path folder = shared / (offline ? "offline" : "real time");
        fs::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
        zov::test::writeFile(folder / "session (1).wav", "theirs");
        ASSERT_EQ(::chown((folder / "session (1).wav").c_str(), other, other), 0);
        const fs::path out = folder / "session.wav";
        auto arguments = session({"--out", out.string(), "--interactive"});
        if (offline) {
            arguments.push_back("--offline");
        }
        zov::test::RunningApplication app(arguments, true);
        app.type("play\n");
        ASSERT_TRUE(app.waitFor("AUEnginePlayer: Audio engine starting.")) << app.output();
        fs::create_directory(out);
        app.type("wait 0.5\n");
        app.endInput();
        const int status = app.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << app.output().substr(0, 4000);
        const fs::path kept = folder / "session (2).wav";
        EXPECT_THAT(app.output(), HasSubstr("Zov_Chorus: the session's sound cannot be written to " + out.string() +
                                            ": Is a directory; it is kept in " + kept.string() + "."));
        const auto sound = zov::test::readAudioFile(kept);
        EXPECT_EQ(sound.channels, 2u);
        EXPECT_GE(sound.frames, 24000) << "the whole sound";
        EXPECT_EQ(zov::test::readFile(folder / "session (1).wav"), "theirs");
        EXPECT_TRUE(fs::is_empty(out));
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3)
            << "nothing else beside them";
    }
}

// A teammate renamed the person's project in the team's folder (setgid,
// without the sticky bit) as a writer's temporary is named, and marked it
// as a writer marks one: any member may, as the project is the team's to
// write. The person's next session into that folder removed the whole
// project, with a subfolder the teammate could not have touched, and
// said nothing (exit 0). It is no temporary of the person's writers (they
// make theirs private), and stays as it is.
TEST_F(SharedFolderSession, AProjectATeammateMarkedAsATemporaryIsLeftWhole) {
    ASSERT_EQ(::chown(team.c_str(), 0, other), 0);
    ASSERT_EQ(::chmod(team.c_str(), 02775), 0);
    zov::test::writeFile(team / "project/notes.txt", "my notes");
    zov::test::writeFile(team / "project/takes/take1.wav", "my take");
    ASSERT_EQ(::chmod((team / "project").c_str(), 0775), 0);
    ASSERT_EQ(::chmod((team / "project/takes").c_str(), 0755), 0);
    const fs::path renamed = team / ".writing-Ab12Cd";
    ASSERT_TRUE(zov::test::checkAsUser(other, [&] {
        return ::rename((team / "project").c_str(), renamed.c_str()) == 0 &&
               ::setxattr(renamed.c_str(), "user.zov-chorus.writer-temporary", "1", 1, 0) == 0;
    })) << "the teammate could not do what any member may";

    const auto run = runApplication(
        session({"--offline", "--out", (team / "mix.wav").string(), "--script", "play; wait 0.5; stop"}));
    EXPECT_EQ(exitStatus(run), 1) << run.output.substr(0, 4000);
    EXPECT_THAT(run.output, HasSubstr("Zov_Chorus: the session's sound is in " + (team / "mix.wav").string() + "\n" +
                                      zov::test::kPlayedWithoutTheEffect));
    EXPECT_EQ(zov::test::readAudioFile(team / "mix.wav").frames, 24000);
    EXPECT_EQ(zov::test::readFile(renamed / "notes.txt"), "my notes");
    EXPECT_EQ(zov::test::readFile(renamed / "takes/take1.wav"), "my take");
}

}  // namespace shared_folder_session
