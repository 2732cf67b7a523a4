// The application run as the superuser in a person's session, with the
// person's HOME (sudo -E, or a root shell that keeps the session's
// variables): its first start and a quick save leave nothing of root's in
// the person's home, and the person's own quick save works after it. It
// used to make ~/.local, ~/.local/share and its whole data tree root's, so
// that the person could save no preset and no program of theirs make a
// folder in ~/.local/share. And a home that an earlier version left so is
// said once, with the command that gives it back.

#include "tests/app/application_run.h"
#include "tests/support/other_user.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace person_home_session {

namespace fs = std::filesystem;
using zov::test::AppRun;
using zov::test::exitStatus;
using zov::test::kNobody;
using zov::test::kNobodyGroup;

constexpr uid_t kSuperuser = 0;

// The editor shown, the presets' browser opened, and its Save pressed: a
// quick save into the user presets, `times` over.
std::string quickSaves(int times) {
    std::string script = "unit; touch begin 500,118; touch end 500,118; wait 0.1; ";
    for (int n = 0; n < times; ++n) {
        script += "touch begin 960,32; touch end 960,32; wait 0.1; ";
    }
    return script + "quit";
}

// The user presets in the data folder of the home `home`.
fs::path userPresetsOf(const fs::path& home) { return home / ".local/share/ZovChorus/Documents/Presets/User"; }

// The lines of `output` that hold `text`: what a failure shows of a run.
std::string linesWith(const std::string& output, const std::string& text) {
    std::string found;
    std::size_t start = 0;
    while (start < output.size()) {
        const std::size_t end = std::min(output.find('\n', start), output.size());
        if (output.substr(start, end - start).find(text) != std::string::npos) {
            found += output.substr(start, end - start) + "\n";
        }
        start = end + 1;
    }
    return found;
}

class PersonHomeSession : public testing::Test {
protected:
    void SetUp() override {
        if (!zov::test::canActAsOtherUsers()) {
            GTEST_SKIP() << "only the superuser can run the application in another user's home";
        }
        if (const auto& why = zov::test::applicationForOthers().why(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    }

    // The application run by the superuser with `home` for its HOME, as
    // sudo -E runs it: no variable of the tests names its folders, and the
    // umask is sudo's, which opens nothing to a group that is not the
    // person's own (nobody's group is everyone's).
    AppRun asSuperuser(const fs::path& home, const std::string& script) {
        return zov::test::runApplication(
            {"--offline", "--out", (dir_ / "session.wav").string(), "--script", script}, {},
            "umask 022; export HOME=" + zov::test::shellQuoted(home.string()) +
                "; unset ZOV_CONTAINER_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_CONFIG_HOME XDG_CACHE_HOME; ");
    }
    // The application run by the person (nobody here) in their home.
    AppRun asPerson(const fs::path& home, const std::string& script) {
        return zov::test::runApplicationAs(kNobody, kNobodyGroup, home,
                                           {"--offline", "--out", (home / "session.wav").string(), "--script", script},
                                           "unset ZOV_CONTAINER_HOME XDG_DATA_HOME XDG_STATE_HOME; ");
    }
    // A folder of the person's, with `bits` and in `group`.
    fs::path folderOfThePersons(const std::string& name, mode_t bits = 0755, gid_t group = kNobodyGroup) {
        const fs::path folder = dir_ / name;
        EXPECT_TRUE(fs::create_directory(folder));
        EXPECT_EQ(::chown(folder.c_str(), kNobody, group), 0);
        EXPECT_EQ(::chmod(folder.c_str(), bits), 0);
        return folder;
    }

    zov::test::TempDir dir_;
};

// The superuser's first start and quick save in the person's home. In a
// home that is theirs alone, fresh or used, all it makes is the person's,
// and their own quick save after it works. Where ~/.local/share leads to a
// folder of the superuser's (standing for /etc), what it makes there stays
// the superuser's. In a folder others may write as well (open to all as
// /tmp is, or a team's), all it makes stays the superuser's, as anything
// made there stays its maker's.
TEST_F(PersonHomeSession, TheSuperusersRunInAPersonsHomeLeavesNothingOfItsOwnThere) {
    const gid_t team = zov::test::anotherUser();  // a group of no account
    struct Case {
        const char* what;
        mode_t bits;
        gid_t group;
        bool used;      // the person has run it there before
        bool linked;    // ~/.local/share leads to a folder of the superuser's
        bool persons;   // what the superuser makes there is the person's
    };
    const Case cases[] = {
        {"a fresh home", 0755, kNobodyGroup, false, false, true},
        {"a home the person has used", 0755, kNobodyGroup, true, false, true},
        {"a home whose ~/.local/share leads to a folder of the superuser's", 0755, kNobodyGroup, false, true, true},
        {"a home open to all, as /tmp is", 01777, kNobodyGroup, false, false, false},
        {"a home open to a team's group", 02775, team, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path home = folderOfThePersons(std::to_string(&c - cases), c.bits, c.group);
        const fs::path elsewhere = dir_ / (std::to_string(&c - cases) + " elsewhere");
        if (c.linked) {
            ASSERT_TRUE(fs::create_directory(elsewhere));
            ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
            ASSERT_TRUE(fs::create_directory(home / ".local"));
            fs::create_symlink(elsewhere, home / ".local/share");
            ASSERT_EQ(::chown((home / ".local").c_str(), kNobody, kNobodyGroup), 0);
            ASSERT_EQ(::lchown((home / ".local/share").c_str(), kNobody, kNobodyGroup), 0);
        }
        if (c.used) {
            const auto first = asPerson(home, quickSaves(1));
            ASSERT_EQ(exitStatus(first), 0) << first.output.substr(0, 4000);
        }
        const auto run = asSuperuser(home, quickSaves(1));
        EXPECT_EQ(exitStatus(run), 0) << run.output.substr(0, 4000);
        EXPECT_EQ(linesWith(run.output, "could not be saved"), "");
        const fs::path made = c.linked ? elsewhere : home;
        EXPECT_FALSE(zov::test::ownedBelow(made, c.persons && !c.linked ? kNobody : kSuperuser).empty()) << "nothing was made";
        EXPECT_EQ(zov::test::ownedBelow(home, c.persons ? kSuperuser : kNobody), std::vector<std::string>{})
            << (c.persons ? "left the superuser's" : "given to the home's owner");
        if (c.linked) {
            EXPECT_EQ(zov::test::ownedBelow(elsewhere, kNobody), std::vector<std::string>{}) << "given outside the home";
        }
        if (!c.persons || c.linked) {
            continue;
        }
        const auto after = asPerson(home, quickSaves(1));
        EXPECT_EQ(exitStatus(after), 0) << after.output.substr(0, 4000);
        EXPECT_EQ(linesWith(after.output, "could not be saved"), "");
        EXPECT_EQ(linesWith(after.output, "belongs to root"), "");
        EXPECT_EQ(zov::test::namesIn(userPresetsOf(home)).size(), c.used ? 3u : 2u)
            << "the person's quick save after the superuser's";
    }
}

// A home where an earlier version, run as the superuser, left folders of
// root's: the person's start says once, in one line, which folder is
// root's and the command that gives it back, however many saves fail
// there; and says nothing where all is the person's, nor of a folder of
// root's that is no harm or that no run made: a team's that the person
// may write, and one that a link of theirs leads to.
TEST_F(PersonHomeSession, AFolderOfRootsThatAnEarlierVersionLeftInThePersonsHomeIsSaidOnce) {
    struct Case {
        const char* what;
        std::string left;  // below the home, the superuser's with all below it; empty: none
        mode_t bits;       // those of the folders of root's, in the person's group
        bool linked;       // `left` is a link of the person's to a folder of root's outside the home
        bool said;
    };
    const Case cases[] = {
        {"its data tree made by root in a fresh home", ".local", 0755, false, true},
        {"the user presets' folder made by root", ".local/share/ZovChorus/Documents/Presets/User", 0755, false, true},
        {"all of it the person's", "", 0755, false, false},
        {"a team's folder of root's that the person may write",
         ".local/share/ZovChorus/Documents/Presets/User", 02775, false, false},
        {"a link of the person's to a folder of root's on the way", ".local/share", 0755, true, false},
    };
    const std::string person = ::getpwuid(kNobody)->pw_name;
    const std::string group = ::getgrgid(kNobodyGroup)->gr_name;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path home = folderOfThePersons(std::to_string(&c - cases));
        fs::create_directories(userPresetsOf(home));
        if (c.linked) {
            const fs::path outside = dir_ / (std::to_string(&c - cases) + " outside");
            fs::rename(home / c.left, outside);
            fs::create_symlink(outside, home / c.left);
        }
        for (fs::recursive_directory_iterator it(home), end; it != end; ++it) {
            const bool roots = !c.left.empty() && it->path().string().starts_with((home / c.left).string());
            const fs::path item = roots && c.linked ? fs::canonical(it->path()) : it->path();
            ASSERT_EQ(::lchown(it->path().c_str(), roots && !c.linked ? kSuperuser : kNobody, kNobodyGroup), 0);
            if (roots) {
                ASSERT_EQ(::chown(item.c_str(), kSuperuser, kNobodyGroup), 0);
                ASSERT_EQ(::chmod(item.c_str(), c.bits), 0);
            }
        }
        const auto run = asPerson(home, quickSaves(2));
        const std::string expected =
            !c.said ? ""
                    : "WARNING: The folder '" + (home / c.left).string() +
                          "' belongs to root, not to you, so nothing can be saved in it (a program run as "
                          "root with your HOME, as sudo -E runs it, leaves the folders it makes so). To give "
                          "it back to you, run as root: chown -R " +
                          person + ":" + group + " " + (home / c.left).string() + "\n";
        EXPECT_EQ(linesWith(run.output, "belongs to root"), expected);
    }
}

}  // namespace person_home_session
