// What the superuser makes in a person's folder, run in their session with
// their HOME (sudo -E): folders, new files, settings, copies and what it
// moves there are the person's, where the folder is theirs alone; in a
// folder others may write as well they stay the superuser's. It used to
// leave every one of them root's, and the person could neither save in
// those folders nor make a folder of their own in ~/.local/share.

#include "platform/foundation/copy_into_folder.h"
#include "platform/foundation/data_file.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/made_for_folder_owner.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/writer_temporaries.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace made_for_folder_owner {

namespace fs = std::filesystem;
using platform::foundation::FileManager;
using platform::foundation::URL;
using platform::foundation::UserDefaults;
using zov::test::kNobody;
using zov::test::kNobodyGroup;

constexpr uid_t kSuperuser = 0;

// Presets as the bundle holds them: files, a folder of them, and a link.
void makeSourceTree(const fs::path& source) {
    zov::test::writeFile(source / "Warm Chorus.aupreset", "warm");
    zov::test::writeFile(source / "Classic/Wide Chorus.aupreset", "wide");
    fs::create_symlink("Warm Chorus.aupreset", source / "Favourite.aupreset");
}

class MadeForFolderOwner : public testing::Test {
protected:
    void SetUp() override {
        if (!zov::test::canActAsOtherUsers()) {
            GTEST_SKIP() << "only the superuser can make items in another user's folder and give them away";
        }
        umask_ = ::umask(022);
        makeSourceTree(dir_ / "bundle");
    }
    void TearDown() override {
        if (zov::test::canActAsOtherUsers()) {
            ::umask(umask_);
            UserDefaults::resetStandardUserDefaults();
            FileManager::setContainerHome(std::nullopt);
        }
    }

    zov::test::TempDir dir_;
    mode_t umask_ = 022;
};

// Each way the product makes items, in a folder of the person's (nobody
// here) that no one else may write, and in folders of theirs that others
// may write as well: what is made in the first is the person's, each item
// of it; in the others it all stays the superuser's, as in /tmp.
TEST_F(MadeForFolderOwner, WhatTheSuperuserMakesInAPersonsFolderIsThePersonsWhereNoOneElseMayWriteIt) {
    const gid_t team = zov::test::anotherUser();  // a group of no account
    struct Folder {
        const char* what;
        mode_t bits;
        gid_t group;
        bool persons;
    };
    const Folder folders[] = {
        {"the person's alone", 0755, kNobodyGroup, true},
        {"open to all, as /tmp is", 01777, kNobodyGroup, false},
        {"open to a team's group", 02775, team, false},
    };
    struct Case {
        const char* what;
        std::function<bool(const fs::path& folder)> make;
    };
    const fs::path bundle = dir_ / "bundle";
    const std::vector<std::uint8_t> bytes{'p', 'r', 'e', 's', 'e', 't'};
    int moved = 0;
    const Case cases[] = {
        {"folders made on the way",
         [](const fs::path& folder) {
             return FileManager::defaultManager().createDirectory(URL::fileURL((folder / "share/ZovChorus/Caches").string()),
                                                                  true);
         }},
        {"a new file, as a quick save writes it",
         [&](const fs::path& folder) {
             return platform::foundation::writeExclusively(URL::fileURL((folder / "New Preset.aupreset").string()),
                                                           bytes);
         }},
        {"a settings change, with the folders for it",
         [](const fs::path& folder) {
             FileManager::setContainerHome(folder.string());
             UserDefaults::resetStandardUserDefaults();
             UserDefaults::standard()->setInteger(1, "bySuperuser");
             return UserDefaults::standard()->synchronize();
         }},
        {"a folder copied in whole, as the factory presets are installed",
         [&](const fs::path& folder) {
             return platform::foundation::copyIntoFolder(bundle, folder / "Factory", nullptr);
         }},
        {"what a folder lacks copied into it",
         [&](const fs::path& folder) { return platform::foundation::copyIntoFolder(bundle, folder, nullptr); }},
        {"a folder moved in, as an import moves the picker's copy",
         [&](const fs::path& folder) {
             const fs::path copy = dir_ / ("picked " + std::to_string(++moved));
             makeSourceTree(copy);
             return FileManager::defaultManager().moveItem(URL::fileURL(copy.string()),
                                                           URL::fileURL((folder / "Imported").string()));
         }},
    };
    for (const Folder& kind : folders) {
        SCOPED_TRACE(kind.what);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const fs::path folder = dir_ / (std::to_string(&kind - folders) + " " + std::to_string(&c - cases));
            ASSERT_TRUE(fs::create_directory(folder));
            ASSERT_EQ(::chown(folder.c_str(), kNobody, kind.group), 0);
            ASSERT_EQ(::chmod(folder.c_str(), kind.bits), 0);
            ASSERT_TRUE(c.make(folder));
            const auto persons = zov::test::ownedBelow(folder, kNobody);
            const auto superusers = zov::test::ownedBelow(folder, kSuperuser);
            EXPECT_FALSE((kind.persons ? persons : superusers).empty()) << "nothing was made";
            EXPECT_EQ(kind.persons ? superusers : persons, std::vector<std::string>{})
                << (kind.persons ? "left the superuser's" : "given to the folder's owner");
        }
    }
}

// A link the person put on the way leads the making out of their folder:
// what is made where it leads is judged by the folder it is made in there,
// and a folder of the superuser's (standing for /etc) gets nothing of the
// person's. The link put before the making, and swapped in at the name of
// a folder just made, before it could be opened; and a folder of the
// superuser's from beside it, holding a file, renamed to that name.
TEST_F(MadeForFolderOwner, ALinkOrAFolderThePersonPutsOnTheWayGainsThemNothing) {
    struct Case {
        const char* what;
        bool before;   // the link is there before the making
        bool swapped;  // swapped in once the folder is made: a link, or `beside` where not `link`
        bool link;
    };
    const Case cases[] = {
        {"a link there before", true, false, true},
        {"a link swapped in at the folder's name", false, true, true},
        {"a folder of the superuser's renamed to the folder's name", false, true, false},
    };
    // What the swap at the first folder made uses: no allocation there.
    static char madeAt[PATH_MAX];
    static char swappedIn[PATH_MAX];
    static char movedAside[PATH_MAX];
    static bool link = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path home = dir_ / c.what;
        const fs::path outside = dir_ / (std::string(c.what) + " outside");
        const fs::path beside = home / "root's";
        ASSERT_TRUE(fs::create_directory(home));
        ASSERT_TRUE(fs::create_directory(outside));  // empty, as a folder just made is
        zov::test::writeFile(beside / "kept", "the superuser's");
        ASSERT_EQ(::chown(home.c_str(), kNobody, kNobodyGroup), 0);
        if (c.before) {
            fs::create_symlink(outside, home / "share");
            ASSERT_EQ(::lchown((home / "share").c_str(), kNobody, kNobodyGroup), 0);
        }
        if (c.swapped) {
            std::snprintf(madeAt, sizeof madeAt, "%s", (home / "share").c_str());
            std::snprintf(swappedIn, sizeof swappedIn, "%s", (c.link ? outside : beside).c_str());
            std::snprintf(movedAside, sizeof movedAside, "%s", (home / "aside").c_str());
            link = c.link;
            platform::foundation::FolderMakingTesting::setAfterMade([](int, const char*) {
                platform::foundation::FolderMakingTesting::setAfterMade(nullptr);
                if (std::rename(madeAt, movedAside) == 0) {
                    (void)!(link ? ::symlink(swappedIn, madeAt) : std::rename(swappedIn, madeAt));
                }
            });
        }
        FileManager::defaultManager().createDirectory(URL::fileURL((home / "share/ZovChorus/Documents").string()), true);
        platform::foundation::FolderMakingTesting::setAfterMade(nullptr);
        struct stat elsewhere {};
        ASSERT_EQ(::stat(outside.c_str(), &elsewhere), 0);
        EXPECT_EQ(elsewhere.st_uid, kSuperuser) << "the folder a link leads to given";
        EXPECT_EQ(zov::test::ownedBelow(outside, kNobody), std::vector<std::string>{}) << "given outside the person's folder";
        if (!c.link) {
            EXPECT_EQ(zov::test::ownedBelow(home / "share", kNobody), std::vector<std::string>{})
                << "the superuser's folder, and what it held, given";
            struct stat folder {};
            ASSERT_EQ(::lstat((home / "share").c_str(), &folder), 0);
            EXPECT_EQ(folder.st_uid, kSuperuser);
        }
    }
}

// A file the superuser writes over keeps its owner, as any replacement
// keeps it: the person's preset stays theirs, and one that an earlier
// version left the superuser's stays so (see the line that says so).
TEST_F(MadeForFolderOwner, AFileWrittenOverInAPersonsFolderKeepsItsOwner) {
    const fs::path folder = dir_ / "User";
    ASSERT_TRUE(fs::create_directory(folder));
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobodyGroup), 0);
    const std::vector<std::uint8_t> bytes{'n', 'e', 'w'};
    for (const uid_t owner : {kNobody, kSuperuser}) {
        SCOPED_TRACE(owner == kSuperuser ? "the superuser's" : "the person's");
        const fs::path preset = folder / (std::to_string(owner) + ".aupreset");
        zov::test::writeFile(preset, "old");
        ASSERT_EQ(::chown(preset.c_str(), owner, owner == kSuperuser ? 0 : kNobodyGroup), 0);
        ASSERT_TRUE(platform::foundation::writeAtomically(URL::fileURL(preset.string()), bytes));
        struct stat written {};
        ASSERT_EQ(::stat(preset.c_str(), &written), 0);
        EXPECT_EQ(written.st_uid, owner);
        EXPECT_EQ(zov::test::readFile(preset), "new");
    }
}

// What a copy into a person's folder stages there stays the superuser's
// alone until it is in its place: the copy works in it by names, which the
// person, were it theirs, could swap for links to anywhere (and its
// removal changes the bits of what it finds there). Looked at as the
// person while the copy is made: they may put nothing in any folder of it.
TEST_F(MadeForFolderOwner, WhatTheSuperuserStagesInAPersonsFolderIsClosedToThemUntilItIsInPlace) {
    struct Case {
        const char* what;
        std::function<bool(const fs::path& folder)> copy;
    };
    const fs::path bundle = dir_ / "bundle";
    const Case cases[] = {
        {"a folder copied in whole, as the factory presets are installed",
         [&](const fs::path& folder) {
             return platform::foundation::copyIntoFolder(bundle, folder / "Factory", nullptr);
         }},
        {"what a folder lacks copied into it",
         [&](const fs::path& folder) { return platform::foundation::copyIntoFolder(bundle, folder, nullptr); }},
    };
    // What the step looks at: no allocation is asked of a step, but a test's
    // look may make one.
    static const fs::path* watched = nullptr;
    static bool looked = false;
    static bool planted = false;
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);  // the person's folders reached
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir_ / std::to_string(&c - cases);
        ASSERT_TRUE(fs::create_directory(folder));
        ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobodyGroup), 0);
        watched = &folder;
        looked = false;
        planted = false;
        platform::foundation::WriterStepTesting::setAfterStep([](const char* step) {
            if (looked || std::strcmp(step, "copy made") != 0) {
                return;
            }
            looked = true;
            planted = !zov::test::checkAsUser(kNobody, [] {
                std::error_code ec;
                for (fs::recursive_directory_iterator it(*watched, fs::directory_options::skip_permission_denied, ec),
                     end;
                     !ec && it != end; it.increment(ec)) {
                    if (it->is_directory(ec) && ::mkdir((it->path() / "planted").c_str(), 0700) == 0) {
                        return false;
                    }
                }
                return true;
            });
        });
        EXPECT_TRUE(c.copy(folder));
        platform::foundation::WriterStepTesting::setAfterStep(nullptr);
        EXPECT_TRUE(looked) << "no copy was made";
        EXPECT_FALSE(planted) << "the person put an item in what the superuser stages";
        EXPECT_EQ(zov::test::ownedBelow(folder, kSuperuser), std::vector<std::string>{}) << "left the superuser's";
    }
}

// A folder of a copy in a person's folder is theirs from its making, and so
// is its name: a read-only one, opened to its owner while it is filled and
// then closed again, is reached for that through the folder made, not its
// name, which the person may have moved aside and put a link in its place
// (to a file of the superuser's, standing for /etc/shadow) meanwhile.
TEST_F(MadeForFolderOwner, AFolderOfACopyInAPersonsFolderIsClosedAgainThroughItselfNotItsName) {
    const fs::path source = dir_ / "source";
    zov::test::writeFile(source / "Locked/Inner.aupreset", "inner");
    ASSERT_EQ(::chmod((source / "Locked").c_str(), 0555), 0);
    const fs::path folder = dir_ / "User";
    ASSERT_TRUE(fs::create_directory(folder));
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobodyGroup), 0);
    // What the step uses, set anew for each run of the test.
    static fs::path shadow;
    static fs::path locked;
    shadow = dir_ / "shadow";
    locked = folder / "Copy/Locked";
    zov::test::writeFile(shadow, "the superuser's");
    ASSERT_EQ(::chmod(shadow.c_str(), 0600), 0);
    platform::foundation::WriterStepTesting::setAfterStep([](const char* step) {
        if (std::strcmp(step, "copy made") == 0 &&
            std::rename(locked.c_str(), (locked.string() + " aside").c_str()) == 0) {
            (void)!::symlink(shadow.c_str(), locked.c_str());
        }
    });
    FileManager::defaultManager().copyItem(URL::fileURL(source.string()), URL::fileURL((folder / "Copy").string()));
    platform::foundation::WriterStepTesting::setAfterStep(nullptr);
    struct stat after {};
    ASSERT_EQ(::stat(shadow.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0600u) << "the bits of what the person's link leads to changed";
    EXPECT_EQ(after.st_uid, kSuperuser);
    ASSERT_EQ(::chmod((source / "Locked").c_str(), 0755), 0);
}

// A move into a person's folder (an import) gives only what the superuser
// made: where the item was in a folder of the person's (a TMPDIR of theirs),
// what stands at its name is theirs to have put there, a link to a file
// of the superuser's outside their home, or such a file itself; and a link
// put in a folder of the superuser's that others may write (made under a
// umask of 0) stands for a file elsewhere. Those stay the superuser's; all
// else the superuser made is the person's.
TEST_F(MadeForFolderOwner, AMoveIntoAPersonsFolderGivesThemOnlyWhatTheSuperuserMade) {
    struct Case {
        const char* what;
        bool personsFolder;  // moved from a folder of the person's; else the superuser's own
        bool link;           // the item (or one in the folder moved) is a link to the file outside
        bool folder;         // a folder is moved, holding a file the superuser made besides
    };
    const Case cases[] = {
        {"a link to a file of the superuser's, moved from a folder of the person's", true, true, false},
        {"a file of the superuser's, moved from a folder of the person's", true, false, false},
        {"a folder of the superuser's holding a link to a file of theirs", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string n = std::to_string(&c - cases);
        const fs::path from = dir_ / ("from " + n);
        const fs::path shadow = dir_ / ("shadow " + n);
        const fs::path to = dir_ / ("User " + n);
        ASSERT_TRUE(fs::create_directory(from));
        ASSERT_TRUE(fs::create_directory(to));
        ASSERT_EQ(::chown(to.c_str(), kNobody, kNobodyGroup), 0);
        ASSERT_EQ(::chmod(from.c_str(), 0700), 0);
        if (c.personsFolder) {
            ASSERT_EQ(::chown(from.c_str(), kNobody, kNobodyGroup), 0);
        }
        zov::test::writeFile(shadow, "the superuser's");
        ASSERT_EQ(::chmod(shadow.c_str(), 0600), 0);
        const fs::path item = from / (c.folder ? "Imported" : "Imported.aupreset");
        const fs::path standing = c.folder ? item / "Link.aupreset" : item;
        if (c.folder) {
            zov::test::writeFile(item / "Made.aupreset", "made");
            ASSERT_EQ(::chmod(item.c_str(), 0777), 0);
        }
        if (c.link) {
            fs::create_hard_link(shadow, standing);
        } else {
            zov::test::writeFile(standing, "the superuser's");
        }
        ASSERT_TRUE(FileManager::defaultManager().moveItem(URL::fileURL(item.string()),
                                                           URL::fileURL((to / item.filename()).string())));
        const fs::path kept = c.link ? shadow : to / item.filename();
        struct stat after {};
        ASSERT_EQ(::stat(kept.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, kSuperuser) << "given what the superuser did not make";
        if (c.folder) {
            EXPECT_EQ(zov::test::ownedBelow(to, kNobody),
                      (std::vector<std::string>{"Imported", "Imported/Made.aupreset"}));
        }
    }
}

// Someone other than the superuser who may write in another user's folder
// (here through the capability that passes the permission bits by) writes
// there as before, and what they make stays theirs: they may give nothing
// away. Every such write failed with EPERM.
TEST_F(MadeForFolderOwner, AWriterWhoIsNotTheSuperuserGivesNothingAndWritesAsBefore) {
    const fs::path folder = dir_ / "teammate's";
    ASSERT_TRUE(fs::create_directory(folder));
    ASSERT_EQ(::chown(folder.c_str(), zov::test::anotherUser(), zov::test::anotherUser()), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const fs::path file = folder / "New Preset.aupreset";
    // The capabilities kept through the change of user, for the copy to take
    // up the one it writes with.
    ASSERT_EQ(::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0), 0);
    const int written = zov::test::runAsUser(kNobody, [&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        data[0].effective = data[0].permitted = 1u << CAP_DAC_OVERRIDE;
        if (::syscall(SYS_capset, &header, data) != 0) {
            return 100;
        }
        platform::foundation::Error error;
        const std::vector<std::uint8_t> bytes{'n', 'e', 'w'};
        return platform::foundation::writeExclusively(URL::fileURL(file.string()), bytes, &error) ? 0 : error.code;
    });
    ASSERT_EQ(::prctl(PR_SET_KEEPCAPS, 0, 0, 0, 0), 0);
    EXPECT_EQ(written, 0) << std::strerror(written);
    struct stat made {};
    ASSERT_EQ(::stat(file.c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, kNobody);
}

}  // namespace made_for_folder_owner
