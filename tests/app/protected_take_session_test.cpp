// Sessions of people who are not the superuser, two of whom share the
// machine: a take that its owner made read-only, a team's folder, and a
// folder that a person shares with one collaborator. Each runs the
// application as themselves, with a home of their own; the test, as the
// superuser, makes their folders and files, given to user numbers that no
// account has.

#include "tests/app/application_run.h"
#include "tests/support/access_lists.h"
#include "tests/support/audio_files.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace protected_take_session {

namespace fs = std::filesystem;
using testing::HasSubstr;
using zov::test::exitStatus;
using zov::test::kMayRead;
using zov::test::kMayWrite;
using zov::test::rightsOf;
using zov::test::runApplicationAs;

class ProtectedTakeSession : public testing::Test {
protected:
    void SetUp() override {
        if (!zov::test::canActAsOtherUsers()) {
            GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;
        }
        if (const auto& why = zov::test::applicationForOthers().why(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        fs::create_directory(dir / "no effects");
        for (const uid_t who : {person, collaborator}) {
            fs::create_directory(homeOf(who));
            ASSERT_EQ(::chown(homeOf(who).c_str(), who, who), 0);
            ASSERT_EQ(::chmod(homeOf(who).c_str(), 0700), 0);
        }
    }

    fs::path homeOf(uid_t who) const { return dir / ("home of " + std::to_string(who)); }

    // A folder of the person's, in the group `group`, with the bits `bits`.
    fs::path folderOfThePersons(const std::string& name, gid_t group, mode_t bits) const {
        const fs::path folder = dir / name;
        fs::create_directory(folder);
        EXPECT_EQ(::chown(folder.c_str(), person, group), 0);
        EXPECT_EQ(::chmod(folder.c_str(), bits), 0);
        return folder;
    }

    // A session of `who`, in the group `group` alone, that plays the demo
    // loop for half a second into `out`, on the offline clock or the real
    // one. No effect is loaded: the session fails all the same, its sound
    // kept.
    zov::test::AppRun session(uid_t who, gid_t group, const fs::path& out, bool offline) const {
        std::vector<std::string> arguments = {"--components", (dir / "no effects").string(), "--out", out.string(),
                                              "--script",     "play; wait 0.5; stop"};
        if (offline) {
            arguments.push_back("--offline");
        }
        return runApplicationAs(who, group, homeOf(who), arguments);
    }

    zov::test::TempDir dir;
    const uid_t person = zov::test::anotherUser();
    const uid_t collaborator = person - 1;
    const gid_t team = person - 2;  // the person's and the collaborator's
};

// A musician protected a finished take (chmod a-w) and rendered again to
// its name: the session ended with exit 0 and the take was replaced,
// still r--r--r--. A teammate's session in the team's folder (setgid,
// open to the team) replaced a take of the person's that only the person
// may write (0644), and left the person reading it only. Either session
// is refused now, before anything plays, as a folder that cannot be
// written is, on either clock; the take stays as it was, and nothing is
// left beside it.
TEST_F(ProtectedTakeSession, ATakeTheSessionMayNotWriteIsRefusedBeforeAnythingPlays) {
    struct Case {
        const char* what;
        fs::path folder;
        gid_t group;  // of the take
        mode_t bits;
        uid_t runs;
        gid_t in;
    };
    const Case cases[] = {
        {"the person's own take, made read-only", folderOfThePersons("takes", person, 0755), person, 0444, person,
         person},
        {"a teammate's session over the person's take in the team's folder", folderOfThePersons("team", team, 02770),
         team, 0644, collaborator, team},
    };
    for (const auto& c : cases) {
        const fs::path take = c.folder / "take.wav";
        zov::test::writeFile(take, "the finished take");
        ASSERT_EQ(::chown(take.c_str(), person, c.group), 0);
        ASSERT_EQ(::chmod(take.c_str(), c.bits), 0);
        for (const bool offline : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (offline ? ", offline" : ", in real time"));
            const auto run = session(c.runs, c.in, take, offline);
            EXPECT_EQ(exitStatus(run), 1) << run.output.substr(0, 4000);
            EXPECT_THAT(run.output, HasSubstr("Zov_Chorus: the session's sound cannot be written to " + take.string() +
                                              ": It is read-only.\n"))
                << run.output.substr(0, 4000);
            EXPECT_THAT(run.output, testing::Not(HasSubstr("AUEnginePlayer: Audio engine starting.")));
            EXPECT_EQ(zov::test::readFile(take), "the finished take");
            EXPECT_EQ(zov::test::namesIn(c.folder), std::vector<std::string>{"take.wav"});
        }
    }
}

// A person's project folder (0750) is shared with one collaborator by an
// access list and a default one ("setfacl -d -m u:COLLABORATOR:rwX").
// When the collaborator rendered over the person's take, the replacement
// was the collaborator's (only the superuser can give a file away), and
// its list, copied from the old file, where the person as its owner needed
// no entry, gave the person nothing: they could neither read nor write
// their own take. The person is named in it now and keeps reading and
// writing it; their next session over it is the person's again, and the
// collaborator is named in it as the person was.
TEST_F(ProtectedTakeSession, ACollaboratorsSessionOverAPersonsTakeLeavesThePersonReadingAndWritingIt) {
    const fs::path project = folderOfThePersons("project", person, 0750);
    for (const bool asDefault : {false, true}) {
        if (const auto why =
                zov::test::addToAccessList(project, "u:" + std::to_string(collaborator) + ":rwX", asDefault);
            !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    const fs::path take = project / "take.wav";
    const auto first = session(person, person, take, true);
    ASSERT_THAT(first.output, HasSubstr("Zov_Chorus: the session's sound is in " + take.string() + "\n" +
                                        zov::test::kPlayedWithoutTheEffect))
        << first.output.substr(0, 4000);
    ASSERT_EQ(rightsOf(collaborator, collaborator, take), kMayRead | kMayWrite)
        << "the folder's default list lets the collaborator in";

    struct Turn {
        uid_t runs;
        uid_t other;  // the other one of the two
    };
    for (const Turn turn : {Turn{collaborator, person}, Turn{person, collaborator}}) {
        SCOPED_TRACE("a session of user " + std::to_string(turn.runs));
        const auto run = session(turn.runs, turn.runs, take, true);
        EXPECT_EQ(exitStatus(run), 1) << run.output.substr(0, 4000);
        EXPECT_THAT(run.output, HasSubstr("Zov_Chorus: the session's sound is in " + take.string() + "\n" +
                                          zov::test::kPlayedWithoutTheEffect))
            << run.output.substr(0, 4000);
        EXPECT_THAT(run.output, testing::Not(HasSubstr("WARNING")));
        struct stat status {};
        ASSERT_EQ(::stat(take.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, turn.runs);
        EXPECT_EQ(zov::test::readAudioFile(take).frames, 24000);
        EXPECT_EQ(rightsOf(turn.other, turn.other, take), kMayRead | kMayWrite)
            << "the other one reads and writes the take";
        EXPECT_EQ(rightsOf(team, team, take), 0u) << "someone else is let in";
    }
}

}  // namespace protected_take_session
