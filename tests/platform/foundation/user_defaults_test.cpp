#include "platform/foundation/file_manager.h"
#include "platform/foundation/user_defaults.h"
#include "platform/line_sink.h"
#include "platform/plist/property_list_serialization.h"
#include "tests/support/access_lists.h"
#include "tests/support/caching_folder_view.h"
#include "tests/support/child_process.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/descriptor_limit.h"
#include "tests/support/other_user.h"
#include "tests/support/permission_bits.h"
#include "tests/support/strict_share.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::foundation::FileManager;
using platform::foundation::URL;
using platform::foundation::UserDefaults;
using platform::plist::Array;
using platform::plist::Data;
using platform::plist::PropertyListSerialization;
using platform::plist::Value;
using zov::test::permissionBits;
using zov::test::TempDir;

constexpr const char* kGroup = "group.com.example.test";

class UserDefaultsTest : public testing::Test {
protected:
    void SetUp() override {
        FileManager::setContainerHome(home_.str());
        UserDefaults::resetStandardUserDefaults();
    }
    void TearDown() override {
        UserDefaults::resetStandardUserDefaults();
        FileManager::setContainerHome(std::nullopt);
    }
    TempDir home_;
};

// A home on a Windows share reached through libsmbclient, whose server
// refuses to rename an open file and removes the file at a rename's new
// name before it refuses: a change of settings deleted the whole settings
// file and left the new one under a hidden name. Every change is kept, and
// nothing beside the file and its lock.
TEST_F(UserDefaultsTest, OnAShareThatRenamesNoOpenFileEveryChangeIsKept) {
    TempDir mountPoint;
    zov::test::StrictShare share(mountPoint / "home");
    if (!share.mounted()) {
        GTEST_SKIP() << share.whyNot();
    }
    FileManager::setContainerHome(share.path().string());
    platform::LineCapture capture;
    UserDefaults::suite(kGroup)->setInteger(1, "first");
    UserDefaults::suite(kGroup)->setInteger(2, "second");
    UserDefaults::resetStandardUserDefaults();  // as in a new run
    EXPECT_EQ(UserDefaults::suite(kGroup)->integerForKey("first"), 1);
    EXPECT_EQ(UserDefaults::suite(kGroup)->integerForKey("second"), 2);
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(capture.lines(), std::vector<std::string>{});
    const std::string file = std::string(kGroup) + ".plist";
    EXPECT_EQ(zov::test::namesIn(share.onServer() / "Group Containers" / kGroup / "Library/Preferences"),
              (std::vector<std::string>{file, file + ".lock"}));
}

TEST_F(UserDefaultsTest, ValuesSurviveANewStoreAndARestart) {
    auto group = UserDefaults::suite(kGroup);
    ASSERT_NE(group, nullptr);
    group->setInteger(42, "answer");
    UserDefaults::standard()->setFloat(0.25f, "mix");

    EXPECT_EQ(UserDefaults::suite(kGroup)->integerForKey("answer"), 42) << "a second store";
    UserDefaults::resetStandardUserDefaults();  // as in a new run
    EXPECT_EQ(UserDefaults::suite(kGroup)->integerForKey("answer"), 42);
    EXPECT_EQ(UserDefaults::standard()->floatForKey("mix"), 0.25f);

    // The group's store lives in the group's container, shared by its executables.
    EXPECT_TRUE(fs::exists(home_ / "Group Containers" / kGroup / "Library/Preferences" /
                           (std::string(kGroup) + ".plist")));
    EXPECT_TRUE(fs::exists(home_ / "Library/Preferences" /
                           (UserDefaults::standard()->domainName() + ".plist")));
}

TEST_F(UserDefaultsTest, SearchListReadsAddedSuitesAfterTheOwnDomain) {
    auto standard = UserDefaults::standard();
    EXPECT_EQ(UserDefaults::standard(), standard) << "one standard store";
    auto group = UserDefaults::suite(kGroup);
    group->setObject(Value("group"), "both");
    group->setBool(true, "onlyGroup");
    standard->setObject(Value("own"), "both");

    EXPECT_FALSE(standard->boolForKey("onlyGroup"));
    standard->addSuite(kGroup);
    standard->addSuite(kGroup);
    EXPECT_TRUE(standard->boolForKey("onlyGroup"));
    EXPECT_EQ(standard->stringForKey("both"), "own");

    const auto all = standard->dictionaryRepresentation();
    ASSERT_EQ(all.size(), 2u);
    const auto first = all.begin();
    EXPECT_EQ(first->key, "both");
    EXPECT_EQ(*first->value.asString(), "own");
    EXPECT_EQ(std::next(first)->key, "onlyGroup");

    standard->setBool(false, "onlyGroup");  // writes go to the own domain
    EXPECT_TRUE(group->boolForKey("onlyGroup"));
    standard->removeSuite(kGroup);
    EXPECT_EQ(standard->dictionaryRepresentation().size(), 2u);
}

TEST_F(UserDefaultsTest, TypedReadsConvertAsThePlatformDoes) {
    auto store = UserDefaults::standard();
    store->setObject(Value("12abc"), "text");
    store->setObject(Value("yes"), "yes");
    store->setObject(Value("0"), "zeroText");
    store->setObject(Value::real(-2.75), "real");
    store->setObject(Value::real(1e300), "huge");
    store->setObject(Value(Data{1, 2}), "data");
    store->setInteger(7, "integer");

    EXPECT_EQ(store->integerForKey("text"), 12);
    EXPECT_EQ(store->integerForKey("real"), -2);
    EXPECT_EQ(store->integerForKey("huge"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(store->integerForKey("data"), 0);
    EXPECT_EQ(store->integerForKey("missing"), 0);
    EXPECT_EQ(store->floatForKey("text"), 12.0f);
    EXPECT_EQ(store->floatForKey("integer"), 7.0f);
    EXPECT_TRUE(store->boolForKey("yes"));
    EXPECT_TRUE(store->boolForKey("integer"));
    EXPECT_FALSE(store->boolForKey("zeroText"));
    EXPECT_FALSE(store->boolForKey("missing"));
    EXPECT_EQ(store->stringForKey("integer"), "7");
    EXPECT_EQ(store->stringForKey("data"), std::nullopt);
    EXPECT_EQ(store->stringForKey("missing"), std::nullopt);
}

// Settings are numbers in a file that the product's executables share.
// With the process or a thread in a locale whose decimal sign is a comma,
// a setting of 0.75 used to read back as 0 (a real of the file and the
// leading number of a text alike), and the next change saved the 0.
TEST_F(UserDefaultsTest, NumbersMeanTheSameInEveryLocale) {
    UserDefaults::standard()->setFloat(0.75f, "mix");
    UserDefaults::standard()->setObject(Value("2.5 dB"), "gainText");
    zov::test::inDecimalCommaLocales([] {
        UserDefaults::resetStandardUserDefaults();  // read from the file again
        const auto store = UserDefaults::standard();
        EXPECT_EQ(store->floatForKey("mix"), 0.75f);
        EXPECT_EQ(store->floatForKey("gainText"), 2.5f);
        EXPECT_EQ(store->integerForKey("gainText"), 2);
        store->setInteger(1, "other");  // the file saved over again
    });
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(UserDefaults::standard()->floatForKey("mix"), 0.75f) << "as saved in those locales";
}

TEST_F(UserDefaultsTest, URLsAndRemoval) {
    auto store = UserDefaults::standard();
    store->setURL(URL::fileURL("/tmp/a b.aupreset"), "file");
    store->setURL(URL::string("https://example.com/x?y=1"), "web");
    store->setObject(Value("/plain/path"), "path");
    EXPECT_EQ(store->urlForKey("file"), URL::fileURL("/tmp/a b.aupreset"));
    EXPECT_EQ(store->urlForKey("web")->absoluteString(), "https://example.com/x?y=1");
    EXPECT_EQ(store->urlForKey("path"), URL::fileURL("/plain/path"));

    store->setURL(std::nullopt, "file");
    store->removeObject("web");
    EXPECT_FALSE(store->objectForKey("file"));
    EXPECT_FALSE(store->objectForKey("web"));
    UserDefaults::resetStandardUserDefaults();
    EXPECT_FALSE(UserDefaults::standard()->objectForKey("web")) << "removal is kept";
}

TEST_F(UserDefaultsTest, SuiteNamesMustNameOneFile) {
    const std::vector<std::string> names = {"", ".", "..", "a/b", "../escape", "NSGlobalDomain",
                                            UserDefaults::standard()->domainName()};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(UserDefaults::suite(name), nullptr);
    }
    UserDefaults::standard()->addSuite("../escape");
    EXPECT_TRUE(UserDefaults::standard()->dictionaryRepresentation().empty());
}

// A change the file could not hold is refused when it is made, with a line;
// the key keeps its value and every other change still reaches the disk.
TEST_F(UserDefaultsTest, ValuesTheFileCannotHoldAreRefusedAndOtherKeysAreStillSaved) {
    Value deep = Value::integer(1);
    for (int i = 1; i < PropertyListSerialization::maximumDepth; ++i) {
        deep = Value(Array{deep});  // one level short of the limit, with the domain's own dictionary
    }
    struct Case {
        const char* name;
        Value value;
        const char* reason;
    };
    const Case cases[] = {
        {"a control character", Value("bell\x07"), "A string is not text that XML can carry."},
        {"nesting beyond the limit", Value(Array{deep}), "The property list is nested too deeply to be written."},
        {"a date beyond the format", Value(platform::Date(std::chrono::sys_days(std::chrono::year(10000) / 1 / 1))),
         "A date lies outside the range the format can carry."},
        {"a file beyond the size limit", Value(std::string(PropertyListSerialization::maximumInputSize, 'x')),
         "The property list would be larger than 1048576 bytes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults::resetStandardUserDefaults();
        auto store = UserDefaults::suite("settings");
        store->removeObject("kept");
        store->setObject(Value("old"), "replaced");
        store->setObject(deep, "deep but fine");

        platform::LineCapture capture;
        store->setObject(c.value, "kept");
        store->setObject(c.value, "replaced");
        EXPECT_EQ(capture.lines(),
                  (std::vector<std::string>{
                      "UserDefaults: ERROR: The value for the key 'kept' cannot be stored in 'settings' and is not set: " +
                          std::string(c.reason),
                      "UserDefaults: ERROR: The value for the key 'replaced' cannot be stored in 'settings' and is not "
                      "set: " + std::string(c.reason)}));
        EXPECT_FALSE(store->objectForKey("kept"));
        EXPECT_EQ(store->stringForKey("replaced"), "old");
        store->setInteger(7, "later");
        EXPECT_TRUE(store->synchronize());

        UserDefaults::resetStandardUserDefaults();  // as in a new run
        const auto reread = UserDefaults::suite("settings");
        EXPECT_EQ(reread->integerForKey("later"), 7);
        EXPECT_EQ(reread->stringForKey("replaced"), "old");
        EXPECT_EQ(reread->objectForKey("deep but fine"), deep);
    }
}

// A store holding "expires" = 2100-01-01 (or the distant future of files
// written on other systems, 4001-01-01) read it as 1932-12-13 and wrote that
// back when any other key changed. Dates are kept as the file has them.
TEST_F(UserDefaultsTest, DatesFarFromTodayStayAsTheyAreWhenAnotherKeyChanges) {
    const fs::path file = home_ / "Library/Preferences/dates.plist";
    const std::vector<std::string> dates = {"2100-01-01T00:00:00Z", "4001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"};
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    for (std::size_t i = 0; i < dates.size(); ++i) {
        document += "<key>date" + std::to_string(i) + "</key><date>" + dates[i] + "</date>";
    }
    zov::test::writeFile(file, document + "</dict></plist>");

    const auto store = UserDefaults::suite("dates");
    using namespace std::chrono;
    EXPECT_EQ(store->objectForKey("date0"), Value(platform::Date(sys_days(year(2100) / 1 / 1))));
    EXPECT_EQ(store->objectForKey("date1"), Value(platform::Date(sys_days(year(4001) / 1 / 1))));
    store->setInteger(1, "other");
    const std::string written = zov::test::readFile(file);
    for (std::size_t i = 0; i < dates.size(); ++i) {
        EXPECT_NE(written.find("<date>" + dates[i] + "</date>"), std::string::npos) << dates[i] << "\n" << written;
    }
}

// A file the reader refuses reads as an empty domain and is never written
// over: the first change moves it aside, whole, and says so.
TEST_F(UserDefaultsTest, AnUnreadableFileIsMovedAsideBeforeAChangeIsSaved) {
    const fs::path file = home_ / "Library/Preferences/broken.plist";
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>a</key>";
    std::string deep = head;
    for (int i = 1; i < PropertyListSerialization::maximumDepth; ++i) {
        deep += "<array>";
    }
    deep += "<dict/>";  // one level more than the writer writes
    for (int i = 1; i < PropertyListSerialization::maximumDepth; ++i) {
        deep += "</array>";
    }
    deep += "</dict></plist>";
    struct Case {
        const char* name;
        std::string contents;
    };
    const Case cases[] = {
        {"damaged", head},
        {"binary", "bplist00\x01\x02"},
        {"too large", head + "<string>" + std::string(PropertyListSerialization::maximumInputSize, 'x') +
                          "</string></dict></plist>"},
        {"too deep", deep},
        {"not a dictionary", "<plist version=\"1.0\"><array/></plist>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file.parent_path());
        zov::test::writeFile(file, c.contents);
        zov::test::writeFile(file.string() + ".unreadable", "an older one");
        UserDefaults::resetStandardUserDefaults();

        platform::LineCapture capture;
        auto store = UserDefaults::suite("broken");
        EXPECT_FALSE(store->objectForKey("a"));
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_TRUE(capture.lines()[0].starts_with("UserDefaults: WARNING: The settings file '" + file.string() +
                                                   "' cannot be read: "))
            << capture.lines()[0];
        EXPECT_EQ(zov::test::readFile(file), c.contents) << "reading leaves the file alone";

        store->setInteger(1, "a");
        ASSERT_EQ(capture.lines().size(), 2u);
        EXPECT_EQ(capture.lines()[1], "UserDefaults: The unreadable settings file '" + file.string() +
                                          "' was moved aside to '" + file.string() + ".unreadable.2'.");
        EXPECT_EQ(zov::test::readFile(file.string() + ".unreadable.2"), c.contents);
        EXPECT_EQ(zov::test::readFile(file.string() + ".unreadable"), "an older one");
        UserDefaults::resetStandardUserDefaults();
        EXPECT_EQ(UserDefaults::suite("broken")->integerForKey("a"), 1);
    }
}

// A read that fails for a passing reason (here: no descriptor left) says
// so and leaves the file as it is; a change is never saved over settings
// that could not be read, and the file is read again on the next use.
TEST_F(UserDefaultsTest, AFailedReadLeavesTheFileAndLosesNoSetting) {
    const fs::path file = home_ / "Library/Preferences/kept.plist";
    UserDefaults::suite("kept")->setInteger(7, "seven");
    const std::string stored = zov::test::readFile(file);
    UserDefaults::resetStandardUserDefaults();  // as in a new run

    platform::LineCapture capture;
    auto store = UserDefaults::suite("kept");
    {
        zov::test::NoFreeDescriptors usedUp;
        EXPECT_EQ(store->integerForKey("seven"), 0);
        EXPECT_EQ(store->integerForKey("seven"), 0);
        store->setInteger(8, "eight");
        EXPECT_FALSE(store->synchronize());
    }
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  "UserDefaults: WARNING: The settings file '" + file.string() +
                      "' could not be read: Too many open files. It is left as it is and read again when next "
                      "used; until then its settings are missing and no change is saved.",
                  "UserDefaults: ERROR: The value for the key 'eight' cannot be stored in 'kept' and is not set: "
                  "its settings file could not be read: Too many open files"}));
    EXPECT_EQ(zov::test::readFile(file), stored);
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        beside.push_back(entry.path().filename().string());
    }
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"kept.plist", "kept.plist.lock"}))
        << "nothing moved aside or left beside it but the lock every change takes";

    // With descriptors again, the first change reads the file first.
    store->setInteger(8, "eight");
    EXPECT_EQ(store->integerForKey("seven"), 7);
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(UserDefaults::suite("kept")->integerForKey("seven"), 7);
    EXPECT_EQ(UserDefaults::suite("kept")->integerForKey("eight"), 8);
    EXPECT_FALSE(fs::exists(file.string() + ".unreadable"));
    EXPECT_EQ(capture.lines().size(), 2u);
}

// Sets `count` integer keys "<prefix><i>" = i in the group's store of the
// container at `home`, one change at a time, once the test says go; bound
// by permission bits, root too, when a fourth argument says so.
class SettingsWriterRole : public UserDefaultsTest {
    void TestBody() override {
        const auto arguments = zov::test::childArguments();
        ASSERT_GE(arguments.size(), 3u);
        std::optional<zov::test::BoundByPermissions> bound;
        if (arguments.size() > 3) {
            ASSERT_TRUE(bound.emplace().bound());
        }
        FileManager::setContainerHome(arguments[0]);
        const auto group = UserDefaults::suite(kGroup);
        zov::test::waitForGo();
        for (int i = 0; i < std::stoi(arguments[2]); ++i) {
            group->setInteger(i, arguments[1] + std::to_string(i));
        }
    }
};
[[maybe_unused]] const bool settingsWriterRole = zov::test::registerChildRole<SettingsWriterRole>("SettingsWriter");

// The group's store is shared by executables that run at the same time: a
// change is made over what the file holds then, and a read sees what the
// others have written. Each process used to write back what it had read
// once, so the last writer's keys were all that was left.
TEST_F(UserDefaultsTest, ProcessesSharingAStoreKeepEachOthersKeysAndSeeThem) {
    constexpr int kKeys = 100;
    const auto group = UserDefaults::suite(kGroup);
    group->setInteger(-1, "mine");  // this process has read the file and written it once

    zov::test::ChildProcess a("SettingsWriter", {home_.str(), "a", std::to_string(kKeys)});
    zov::test::ChildProcess b("SettingsWriter", {home_.str(), "b", std::to_string(kKeys)});
    a.go();
    b.go();
    ASSERT_TRUE(a.finished());
    ASSERT_TRUE(b.finished());

    // Seen by this process as it runs, not only after a new start.
    for (int i = 0; i < kKeys; ++i) {
        ASSERT_EQ(group->objectForKey("a" + std::to_string(i)), Value::integer(i)) << i;
        ASSERT_EQ(group->objectForKey("b" + std::to_string(i)), Value::integer(i)) << i;
    }
    // A change of this process keeps theirs.
    group->setInteger(1, "mine");
    UserDefaults::resetStandardUserDefaults();  // as in a new run
    const auto stored = UserDefaults::suite(kGroup)->dictionaryRepresentation();
    EXPECT_EQ(stored.size(), 2u * kKeys + 1);
    EXPECT_EQ(UserDefaults::suite(kGroup)->integerForKey("mine"), 1);
    EXPECT_EQ(UserDefaults::suite(kGroup)->integerForKey("a99"), 99);
}

// A home that two machines share over a network file system (NFS, sshfs):
// this process reaches it through a view that keeps what it has seen of
// the folder for a minute, as a network client keeps it for seconds, and
// another machine changes the folder itself meanwhile.
class UserDefaultsOnSharedHomeTest : public UserDefaultsTest {
protected:
    void SetUp() override {
        UserDefaultsTest::SetUp();
        if (!view_.mounted()) {
            GTEST_SKIP() << view_.whyNot();
        }
        FileManager::setContainerHome(view_.path().string());
    }

    // The store's file as the other machine finds it, read as in a new run.
    std::shared_ptr<UserDefaults> storedInTheFolder(const std::string& suite) {
        UserDefaults::resetStandardUserDefaults();
        FileManager::setContainerHome(home_.str());
        return UserDefaults::suite(suite);
    }

    TempDir mountPoints_;
    zov::test::CachingFolderView view_{home_.path(), mountPoints_ / "view"};
};

// The store took the look of its file for what the file held: the file
// another machine had rewritten still looked as this one had left it, so a
// change was written over it without the other machine's key; and read,
// the file ended where it had ended before ("cannot be read: Unterminated
// tag" about a good file, which the next change moved aside). A change is
// made over the file's bytes, read whole.
TEST_F(UserDefaultsOnSharedHomeTest, AChangeKeepsWhatAnotherMachineWroteMeanwhile) {
    const auto group = UserDefaults::suite(kGroup);
    group->setInteger(1, "here");
    EXPECT_EQ(group->integerForKey("here"), 1);

    zov::test::ChildProcess otherMachine("SettingsWriter", {home_.str(), "there", "2"});
    otherMachine.go();
    ASSERT_TRUE(otherMachine.finished());

    platform::LineCapture capture;
    group->setInteger(2, "here again");
    EXPECT_EQ(group->integerForKey("there1"), 1) << "seen here once a change has read the file";
    EXPECT_EQ(capture.lines(), std::vector<std::string>{}) << "the file is read whole";

    const auto stored = storedInTheFolder(kGroup);
    EXPECT_EQ(stored->integerForKey("here"), 1);
    EXPECT_EQ(stored->integerForKey("here again"), 2);
    EXPECT_EQ(stored->objectForKey("there0"), Value::integer(0)) << "the other machine's keys stay";
    EXPECT_EQ(stored->objectForKey("there1"), Value::integer(1));
    const std::string file = std::string(kGroup) + ".plist";
    EXPECT_EQ(zov::test::namesIn(home_ / "Group Containers" / kGroup / "Library/Preferences"),
              (std::vector<std::string>{file, file + ".lock"}))
        << "nothing moved aside";
}

// sshfs refuses a rename that must not replace (EINVAL), and an unreadable
// settings file was then never moved aside: every change after was refused.
// It is moved as writers move files where that rename is refused.
TEST_F(UserDefaultsOnSharedHomeTest, AnUnreadableFileIsMovedAsideWhereRenamesCannotRefuseToReplace) {
    const std::string damaged = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>a</key>";
    zov::test::writeFile(home_ / "Library/Preferences/broken.plist", damaged);
    const fs::path file = view_.path() / "Library/Preferences/broken.plist";

    platform::LineCapture capture;
    UserDefaults::suite("broken")->setInteger(1, "a");
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_TRUE(capture.lines()[0].starts_with("UserDefaults: WARNING: The settings file '" + file.string() +
                                               "' cannot be read: "))
        << capture.lines()[0];
    EXPECT_EQ(capture.lines()[1], "UserDefaults: The unreadable settings file '" + file.string() +
                                      "' was moved aside to '" + file.string() + ".unreadable'.");

    EXPECT_EQ(zov::test::readFile(home_ / "Library/Preferences/broken.plist.unreadable"), damaged);
    EXPECT_EQ(storedInTheFolder("broken")->integerForKey("a"), 1);
}

// A settings file that the person made read-only (chmod a-w) was replaced
// by the next change, as a rename over a file asks nothing of the file.
// Every change is refused now, with a line, as one that the file could not
// hold is: each key keeps its value, the file its bytes, and no change
// waits to be written over it later. Writable again, it takes the next
// change. The superuser is bound by permissions here, as a person is.
TEST_F(UserDefaultsTest, AReadOnlySettingsFileIsNotWrittenOverAndItsChangesAreRefused) {
    const fs::path file = home_ / "Library/Preferences/kept.plist";
    UserDefaults::suite("kept")->setInteger(7, "seven");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    const std::string stored = zov::test::readFile(file);
    UserDefaults::resetStandardUserDefaults();  // as in a new run
    const auto store = UserDefaults::suite("kept");
    {
        zov::test::BoundByPermissions bound;
        ASSERT_TRUE(bound.bound());
        platform::LineCapture capture;
        store->setInteger(8, "seven");
        store->setInteger(9, "nine");
        store->removeObject("seven");
        EXPECT_FALSE(store->synchronize());
        const std::string refused =
            "' cannot be stored in 'kept' and is not set: its settings file '" + file.string() + "' is read-only";
        EXPECT_EQ(capture.lines(),
                  (std::vector<std::string>{"UserDefaults: ERROR: The value for the key 'seven" + refused,
                                            "UserDefaults: ERROR: The value for the key 'nine" + refused,
                                            "UserDefaults: ERROR: The value for the key 'seven" + refused,
                                            "UserDefaults: ERROR: The settings file '" + file.string() +
                                                "' could not be written: It is read-only"}));
        EXPECT_EQ(store->integerForKey("seven"), 7);
        EXPECT_FALSE(store->objectForKey("nine"));
        EXPECT_EQ(zov::test::readFile(file), stored);
        EXPECT_EQ(permissionBits(file), 0444u);
    }
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    store->setInteger(9, "nine");
    UserDefaults::resetStandardUserDefaults();
    const auto reread = UserDefaults::suite("kept");
    EXPECT_EQ(reread->integerForKey("seven"), 7);
    EXPECT_EQ(reread->integerForKey("nine"), 9);
}

// The lock beside a store's file may have been made by another user's
// process (an executable of the group run once as root) and be one this
// process may not write. A lock asks for no more than reading; changes
// used to fail there, every one, with "Permission denied".
TEST_F(UserDefaultsTest, ALockFileThisProcessMayNotWriteStillLetsItChange) {
    const auto group = UserDefaults::suite(kGroup);
    group->setInteger(-1, "mine");
    const fs::path preferences = home_ / "Group Containers" / kGroup / "Library/Preferences";
    const fs::path lock = preferences / (std::string(kGroup) + ".plist.lock");
    ASSERT_TRUE(fs::exists(lock));
    fs::permissions(lock, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    zov::test::ChildProcess writer("SettingsWriter", {home_.str(), "a", "2", "bound by permissions"});
    writer.go();
    ASSERT_TRUE(writer.finished());
    EXPECT_EQ(group->integerForKey("a1"), 1);
    EXPECT_EQ(group->integerForKey("mine"), -1);
}

// A named pipe where the lock belongs used to hold a change for good,
// waiting in open() for a writer while it held the store, and every reader
// of the store in the process with it. What stands there must be a file:
// anything else is refused with a line, at once, and the change is kept
// here as when the file cannot be written.
TEST_F(UserDefaultsTest, ALockThatIsNoFileIsRefusedWithALineWithoutWaiting) {
    const auto group = UserDefaults::suite(kGroup);
    group->setInteger(1, "before");
    const fs::path settings =
        home_ / "Group Containers" / kGroup / "Library/Preferences" / (std::string(kGroup) + ".plist");
    const fs::path lock = settings.string() + ".lock";
    ASSERT_TRUE(fs::remove(lock));
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);

    platform::LineCapture capture;
    group->setInteger(2, "after");
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"UserDefaults: ERROR: The settings file '" + settings.string() +
                                                        "' could not be written: its lock file '" + lock.string() +
                                                        "' is not a file"});
    EXPECT_EQ(group->integerForKey("after"), 2) << "kept here";
    EXPECT_FALSE(group->synchronize());
    EXPECT_TRUE(fs::is_fifo(lock));

    UserDefaults::resetStandardUserDefaults();  // as in a new run
    EXPECT_EQ(UserDefaults::suite(kGroup)->integerForKey("before"), 1);
    EXPECT_EQ(UserDefaults::suite(kGroup)->integerForKey("after"), 0) << "the file holds what it held";
}

// Lets every user reach the items of `folder`, from `top` down to it.
void openTheWay(const fs::path& top, const fs::path& folder) {
    fs::path step = top;
    fs::permissions(step, fs::perms(0755));
    for (const auto& part : folder.lexically_relative(top)) {
        step /= part;
        fs::permissions(step, fs::perms(0755));
    }
}

// Whoever may open the lock beside a store's file may hold it, and with it
// every change of the store's owner, so it is its owner's alone whatever
// the umask. It used to be made 0644, open to every user.
TEST_F(UserDefaultsTest, TheLockFileIsItsOwnersAlone) {
    const auto group = UserDefaults::suite(kGroup);
    group->setInteger(0, "first");
    const fs::path preferences = home_ / "Group Containers" / kGroup / "Library/Preferences";
    const fs::path lock = preferences / (std::string(kGroup) + ".plist.lock");
    for (const mode_t mask : {0000, 0022, 0077, 0277}) {
        SCOPED_TRACE(mask);
        ASSERT_TRUE(fs::remove(lock));
        const mode_t before = ::umask(mask);
        group->setInteger(mask, "umask");
        ::umask(before);
        EXPECT_EQ(permissionBits(lock), 0600u);
    }

    // One an earlier version left open to all is closed at the next change.
    ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
    const bool otherUser = zov::test::canActAsOtherUsers();
    const auto otherUserOpensIt = [&] {
        return zov::test::checkAsUser(zov::test::kNobody, [&] { return ::open(lock.c_str(), O_RDONLY | O_CLOEXEC) >= 0; });
    };
    if (otherUser) {
        openTheWay(home_.path(), preferences);
        ASSERT_TRUE(otherUserOpensIt()) << "another user cannot reach the lock at all";
    }
    group->setInteger(1, "again");
    EXPECT_EQ(permissionBits(lock), 0600u);
    if (otherUser) {
        EXPECT_FALSE(otherUserOpensIt());
    }
}

// The superuser running an executable of the group in a person's session
// (with the person's home, as sudo may keep it) makes the lock in the
// person's folder. Made the superuser's alone, it shut the person out of
// their own settings: every change after failed with "Permission denied".
// One that the superuser makes in a folder of another's is that owner's.
TEST_F(UserDefaultsTest, ALockTheSuperuserMakesInAPersonsFolderIsThePersons) {
    if (!zov::test::canActAsOtherUsers()) {
        GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;
    }
    const fs::path preferences = home_ / "Group Containers" / kGroup / "Library/Preferences";
    fs::create_directories(preferences);
    openTheWay(home_.path(), preferences);
    ASSERT_EQ(::chown(preferences.c_str(), zov::test::kNobody, zov::test::kNobodyGroup), 0);  // the person's
    const mode_t before = ::umask(022);
    UserDefaults::suite(kGroup)->setInteger(1, "bySuperuser");
    ::umask(before);
    const fs::path lock = preferences / (std::string(kGroup) + ".plist.lock");
    struct stat status {};
    ASSERT_EQ(::stat(lock.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, zov::test::kNobody);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    EXPECT_TRUE(zov::test::checkAsUser(zov::test::kNobody, [] {
        UserDefaults::resetStandardUserDefaults();
        const auto store = UserDefaults::suite(kGroup);
        store->setInteger(2, "byPerson");
        return store->synchronize() && store->integerForKey("bySuperuser") == 1;
    })) << "the person could not change their settings";
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(UserDefaults::suite(kGroup)->integerForKey("byPerson"), 2);
}

// The superuser gives its lock and settings file only to a person whose
// folder it is, theirs alone: a folder that others may write as well (open
// to all, or to a team's group, or to a colleague its access list names)
// is shared, and there the files it makes stay its own, as in /tmp, rather
// than becoming whoever owns the shared folder. A folder open to its
// owner's own group, which bears their name and names no one else (as a
// umask of 002 leaves a person's folders), is the person's alone.
TEST_F(UserDefaultsTest, TheSuperuserGivesItsSettingsOnlyToTheOwnerOfAFolderNoOneElseMayWrite) {
    if (!zov::test::canActAsOtherUsers()) {
        GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;
    }
    const auto found = zov::test::accountWithGroupOfItsOwn();
    if (!found) {
        GTEST_SKIP() << "no account here has a group of its own";
    }
    const uid_t person = *found;
    const gid_t own = ::getpwuid(person)->pw_gid;
    const gid_t team = zov::test::anotherUser();  // a group of no account
    struct Case {
        const char* what;
        mode_t bits;
        gid_t group;
        std::string entries;  // of the folder's access list, in setfacl's form
        bool persons;
    };
    const Case cases[] = {
        {"the person's alone", 0755, own, "", true},
        {"open to the person's own group", 0775, own, "", true},
        {"open to a team's group", 02775, team, "", false},
        {"open to all, as /tmp is", 01777, own, "", false},
        {"open to a colleague by its access list", 0755, own, "u:" + std::to_string(team) + ":rwx", false},
    };
    const mode_t umask = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string suite = "group.shared" + std::to_string(&c - cases);
        const fs::path preferences = home_ / "Group Containers" / suite / "Library/Preferences";
        fs::create_directories(preferences);
        openTheWay(home_.path(), preferences);
        ASSERT_EQ(::chown(preferences.c_str(), person, c.group), 0);
        ASSERT_EQ(::chmod(preferences.c_str(), c.bits), 0);
        if (!c.entries.empty()) {
            if (const auto why = zov::test::addToAccessList(preferences, c.entries); !why.empty()) {
                GTEST_SKIP() << why;
            }
        }
        UserDefaults::suite(suite)->setInteger(1, "bySuperuser");
        for (const std::string& made : {suite + ".plist", suite + ".plist.lock"}) {
            struct stat status {};
            ASSERT_EQ(::stat((preferences / made).c_str(), &status), 0) << made;
            EXPECT_EQ(status.st_uid, c.persons ? person : 0u) << made;
            if (c.persons) {
                EXPECT_EQ(status.st_gid, c.group) << made;
            }
        }
    }
    ::umask(umask);
}

// A lock that another process takes and never lets go used to hold the
// owner's next change for good: another user's, who opened the lock file
// while it was open to all, or where no other user can be had here, a
// process of the owner's that stopped in the middle of a change. The wait
// ends with a line, as a refused lock does, and the change is kept here,
// to be written with the next one. The changes after it do not wait again
// while the lock is still held: a run of them used to wait 5 s each, with
// every reader of the store behind them.
TEST_F(UserDefaultsTest, AWaitForALockNeverLetGoEndsWithALineAndKeepsTheChange) {
    const bool otherUser = zov::test::canActAsOtherUsers();
    const auto group = UserDefaults::suite(kGroup);
    group->setInteger(1, "before");
    const fs::path settings =
        home_ / "Group Containers" / kGroup / "Library/Preferences" / (std::string(kGroup) + ".plist");
    const std::string lock = settings.string() + ".lock";
    ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);  // as an earlier version left it
    openTheWay(home_.path(), settings.parent_path());
    const auto holder = zov::test::forkUntilKilled([&] {
        if (otherUser && !zov::test::becomeUser(zov::test::kNobody)) {
            return false;
        }
        const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
    });
    ASSERT_GT(holder.pid, 0);
    // Ended however the test ends.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reaper{holder.pid};
    ASSERT_TRUE(holder.prepared) << "the lock could not be taken " << (otherUser ? "as another user" : "");

    platform::LineCapture capture;
    group->setInteger(2, "after");  // returns: the wait has a bound
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"UserDefaults: ERROR: The settings file '" + settings.string() +
                                                        "' could not be written: its lock file '" + lock +
                                                        "' is held by another process (waited 5 s)"});
    EXPECT_EQ(group->integerForKey("after"), 2) << "kept here";
    EXPECT_EQ(zov::test::readFile(settings).find("<key>after</key>"), std::string::npos) << "not written";

    const auto run = std::chrono::steady_clock::now();
    for (int change = 0; change < 3; ++change) {
        group->setInteger(change, "run" + std::to_string(change));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - run, std::chrono::seconds(5)) << "none waited again";
    const std::string stillHeld = "UserDefaults: ERROR: The settings file '" + settings.string() +
                                  "' could not be written: its lock file '" + lock +
                                  "' is still held by another process";
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{capture.lines().front(), stillHeld, stillHeld, stillHeld}));
    EXPECT_EQ(group->integerForKey("run2"), 2) << "kept here";

    ::kill(holder.pid, SIGKILL);
    ASSERT_EQ(::waitpid(holder.pid, nullptr, 0), holder.pid);
    reaper.pid = -1;
    group->setInteger(3, "next");
    UserDefaults::resetStandardUserDefaults();  // as in a new run
    const auto reread = UserDefaults::suite(kGroup);
    EXPECT_EQ(reread->integerForKey("before"), 1);
    EXPECT_EQ(reread->integerForKey("after"), 2) << "written with the next change";
    EXPECT_EQ(reread->integerForKey("next"), 3);
    EXPECT_EQ(reread->integerForKey("run2"), 2);
}

}  // namespace
