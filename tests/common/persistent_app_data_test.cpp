/*
 * Checks the settings store, which works on the application's own defaults, on a shared group
 * store, or on both combined. Each test runs in a temporary container home, so nothing touches
 * real settings. Dropping the standard defaults object in the middle of a test stands for a new
 * run of the application, after which stored values have to be found again.
 */
#include "common/persistent_app_data.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/user_defaults.h"
#include "platform/line_sink.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::foundation::FileManager;
using platform::foundation::UserDefaults;
using platform::plist::Array;
using platform::plist::Dictionary;
using platform::plist::Value;
using zov::PersistentAppData;
using Storage = zov::PersistentAppData::Storage;
using Frame = zov::PersistentAppData::Frame;

class PersistentAppDataTest : public testing::Test {
protected:
    void SetUp() override {
        // The home is set before the defaults are dropped, so the store made next belongs to the
        // temporary home. TearDown goes the other way round and drops the defaults while that home
        // is still set.
        FileManager::setContainerHome(home_.str());
        UserDefaults::resetStandardUserDefaults();
    }
    void TearDown() override {
        UserDefaults::resetStandardUserDefaults();
        FileManager::setContainerHome(std::nullopt);
    }
    zov::test::TempDir home_;
};

TEST_F(PersistentAppDataTest, SharedValuesReachANewInstanceAndANewRun) {
    PersistentAppData().setInteger("count", 42, Storage::shared);
    EXPECT_EQ(PersistentAppData().getInteger("count", Storage::shared), 42);
    UserDefaults::resetStandardUserDefaults();
    // Has to be read before another PersistentAppData is made, since making one would let this
    // read find the group's 42. Zero is the answer for a missing key.
    EXPECT_EQ(UserDefaults::standard()->integerForKey("count"), 0) << "not in the application's store";
    EXPECT_EQ(PersistentAppData().getInteger("count", Storage::shared), 42);
    // Making an instance adds the group to the standard store's search list,
    // so from then on its reads find the group's values too.
    EXPECT_EQ(PersistentAppData().getInteger("count"), 42);
}

TEST_F(PersistentAppDataTest, StoresAreChosenByStorage) {
    PersistentAppData data;
    // No storage is named, so this goes to the own store, as the two reads of "name" below show.
    data.setString("name", "own");
    data.setFloat("mix", 0.5f, Storage::shared);
    data.setBool("flag", true, Storage::combined);

    EXPECT_EQ(data.getString("name", Storage::defaults), "own");
    EXPECT_EQ(data.getString("name", Storage::shared), std::nullopt);
    EXPECT_EQ(data.getFloat("mix", Storage::combined), 0.5f) << "combined searches the group";
    // The own store's reads search the group as well, so this line alone does not tell where the
    // flag went. The false from the group on the next line settles it.
    EXPECT_TRUE(data.getBool("flag", Storage::defaults)) << "combined writes the own store";
    EXPECT_FALSE(data.getBool("flag", Storage::shared));

    data.setURL("where", platform::foundation::URL::fileURL("/tmp/x"), Storage::shared);
    EXPECT_EQ(data.getUrl("where", Storage::shared)->path(), "/tmp/x");
    data.setObject("list", Value(Array{Value::integer(3)}));
    EXPECT_EQ(*data.getObject("list"), Value(Array{Value::integer(3)}));
    // Setting no value removes the key, so the next read finds nothing.
    data.setObject("list", std::nullopt);
    EXPECT_FALSE(data.getObject("list"));
}

// Raw values outside the known ones, above or below, give no storage at all and do not fall back
// on a default.
TEST_F(PersistentAppDataTest, StorageFromRawValues) {
    EXPECT_EQ(PersistentAppData::makeStorage(0), Storage::defaults);
    EXPECT_EQ(PersistentAppData::makeStorage(2), Storage::combined);
    EXPECT_EQ(PersistentAppData::makeStorage(3), std::nullopt);
    EXPECT_EQ(PersistentAppData::makeStorage(-1), std::nullopt);
}

TEST_F(PersistentAppDataTest, FramesAsDictionaries) {
    const auto dictionary = PersistentAppData::frameToDictionary({10, 20, 300, 200});
    ASSERT_EQ(dictionary.size(), 4u);
    const std::vector<std::pair<std::string, double>> expected = {
        {"left", 10}, {"top", 20}, {"width", 300}, {"height", 200}};
    // Walked by position, so the order of the keys is checked along with their values.
    auto entry = dictionary.begin();
    for (std::size_t i = 0; i < expected.size(); ++i, ++entry) {
        EXPECT_EQ(entry->key, expected[i].first);
        EXPECT_EQ(*entry->value.asReal(), expected[i].second);
    }
    // A negative size is turned round before it is stored: left becomes 10 - 4 = 6, and the height
    // of -6 becomes 6.
    const auto flipped = PersistentAppData::frameToDictionary({10, 20, -4, -6});
    EXPECT_EQ(*flipped.find("left")->asReal(), 6.0);
    EXPECT_EQ(*flipped.find("height")->asReal(), 6.0);

    // dictionaryToFrame takes only a key, so the dictionary has to be stored first, here through
    // the shared instance.
    auto data = PersistentAppData::sharedInstance();
    data->setObject("frame", Value(PersistentAppData::frameToDictionary({1.5, 2, 3, 4})));
    EXPECT_EQ(PersistentAppData::dictionaryToFrame("frame"), (Frame{1.5, 2, 3, 4}));

    // Missing keys fall back on 0 for top and on 100 for width and height, and a key that is not
    // part of a frame is ignored.
    Dictionary onlyLeft;
    onlyLeft.set("left", Value::real(5));
    onlyLeft.set("other", Value::integer(9));
    data->setObject("partial", Value(onlyLeft));
    EXPECT_EQ(PersistentAppData::dictionaryToFrame("partial"), (Frame{5, 0, 100, 100}));

    // A number that is present but has no exact float form fails the whole frame; it does not fall
    // back on a default as a missing key does. A text under the key, or no entry at all, gives no
    // frame either.
    Dictionary notFloat;
    notFloat.set("left", Value::real(0.1));  // no float holds 0.1 exactly
    data->setObject("inexact", Value(notFloat));
    data->setString("text", "frame");
    for (const char* key : {"inexact", "text", "missing"}) {
        EXPECT_EQ(PersistentAppData::dictionaryToFrame(key), std::nullopt) << key;
    }
}

TEST_F(PersistentAppDataTest, DumpPrintsTheThreeStores) {
    PersistentAppData data;
    data.setInteger("own", 1);
    data.setString("group", "g", Storage::shared);
    platform::LineCapture capture;
    data.dumpout();
    // The own settings come first, then the group's, and each part ends with an empty line. The
    // standard and combined listings therefore have both parts, and the shared one has only the
    // group's.
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "PersistentAppData::dumpout() : UserDefaults.standard : ",
                                   "own = 1 ",
                                   "",
                                   "group = g ",
                                   "",
                                   "PersistentAppData::dumpout() : UserDefaults.shared : ",
                                   "group = g ",
                                   "",
                                   "PersistentAppData::dumpout() : UserDefaults.combined : ",
                                   "own = 1 ",
                                   "",
                                   "group = g ",
                                   "",
                               }))
        << "the standard store searches the group since the instance was made";
}

// A text the settings file cannot carry is refused when it is set; the
// group's other settings keep reaching the disk.
TEST_F(PersistentAppDataTest, AValueThatCannotBeStoredLosesNoOtherSetting) {
    PersistentAppData data;
    data.setInteger("count", 1, Storage::shared);
    platform::LineCapture capture;
    data.setString("title", "tab\tis fine, a bell\x07 is not", Storage::shared);
    data.setInteger("count", 2, Storage::shared);
    // The one line reports the refused title; storing the second count prints nothing.
    EXPECT_EQ(capture.lines().size(), 1u);
    UserDefaults::resetStandardUserDefaults();  // as in a new run
    // The 2, not the earlier 1, shows that a write made after the refusal still reached the disk.
    EXPECT_EQ(PersistentAppData().getInteger("count", Storage::shared), 2);
    EXPECT_FALSE(PersistentAppData().getString("title", Storage::shared));
}

}  // namespace
