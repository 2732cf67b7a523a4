#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include "audio_unit_fixture.h"
#include "common/capitals.h"
#include "platform/foundation/url.h"
#include "platform/plist/property_list_serialization.h"
#include "platform/plist/value.h"
#include "preset_test_helpers.h"
#include "tests/support/access_lists.h"
#include "tests/support/expect_os_status.h"
#include "tests/support/fat_file_system.h"
#include "tests/support/other_user.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace platform::audiounit;
using platform::foundation::URL;
using platform::plist::Dictionary;
using zov::test::kUnitDescription;
using zov::test::makeState;
using zov::test::valueBits;
using zov::test::withoutKernelLines;
using zov::test::writePresetFile;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

using zov::test::N;
const std::string kForeign =
    N + "::loadPresetFile() : ERROR: The component description of the loaded preset does not match.";

// The state stored in a preset file, read without applying it.
Dictionary readState(const fs::path& path) {
    const std::string text = zov::test::readFile(path);
    const auto value = platform::plist::PropertyListSerialization::propertyList(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_TRUE(value && value->asDictionary());
    return value && value->asDictionary() ? *value->asDictionary() : Dictionary();
}

class AudioUnitPresetFilesTest : public zov::test::AudioUnitFixture {
protected:
    void SetUp() override {
        unit();
        printed_.take();
    }

    fs::path factory_ = documents_ / "Presets/Factory";
    fs::path user_ = documents_ / "Presets/User";
};

// --- saving ---------------------------------------------------------------------

// Names up to the longest a file name allows (246 bytes, with ".aupreset")
// are saved and loaded; a longer one is refused and leaves nothing behind.
TEST_F(AudioUnitPresetFilesTest, NamesUpToTheLongestFileNameAreSaved) {
    const std::string longest(246, 'n');
    unit().setParameter(3, 0.3f);
    EXPECT_TRUE(unit().savePreset(longest));
    unit().setParameter(3, 0.7f);
    EXPECT_TRUE(unit().loadPreset(longest + ".aupreset"));
    EXPECT_EQ(unit().getParameter(3), 0.3f);
    EXPECT_FALSE(unit().savePreset(longest + "n"));
    EXPECT_EQ(zov::test::snapshot(user_), (std::map<std::string, std::string>{
                                              {longest + ".aupreset", zov::test::readFile(user_ / (longest + ".aupreset"))}}));
}

TEST_F(AudioUnitPresetFilesTest, SavingWritesTheFullStateUnderTheGivenName) {
    ASSERT_FALSE(fs::exists(user_));
    unit().setParameter(5, 0.3f);
    EXPECT_TRUE(unit().savePreset("Slow"));
    ASSERT_TRUE(fs::is_regular_file(user_ / "Slow.aupreset")) << "the folder is made when missing";
    EXPECT_EQ(readState(user_ / "Slow.aupreset"), *unit().fullState());
    EXPECT_EQ(*readState(user_ / "Slow.aupreset").find("name")->asString(), "Zov Chorus Preset");

    unit().setParameter(5, 0.6f);
    EXPECT_TRUE(unit().savePreset("Slow"));
    EXPECT_EQ(readState(user_ / "Slow.aupreset"), *unit().fullState()) << "replaced without asking";

    EXPECT_TRUE(unit().savePreset("Fast.aupreset"));
    EXPECT_TRUE(fs::exists(user_ / "Fast.aupreset.aupreset")) << "the extension is always added";
    EXPECT_EQ(withoutKernelLines(printed_.take()), Lines{});
}

TEST_F(AudioUnitPresetFilesTest, SavingReportsWhatCouldNotBeWritten) {
    // A folder where the file would go: the write fails and says so.
    fs::create_directories(user_ / "Taken.aupreset");
    EXPECT_FALSE(unit().savePreset("Taken"));
    const Lines lines = printed_.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("ZovPreset::saveToFile() : ERROR: Could not save the file '"));

    // A file where the folder would go.
    fs::remove_all(user_);
    zov::test::writeFile(user_, "");
    EXPECT_FALSE(unit().savePreset("Any"));
    const Lines folderLines = printed_.take();
    ASSERT_EQ(folderLines.size(), 2u);
    EXPECT_TRUE(folderLines[0].starts_with("ensureDirectoryExists() : ERROR: "));
    EXPECT_EQ(folderLines[1], N + "::savePreset() : ERROR: Could not ceate preset directory.");
}

// A new preset never takes the place of one the person has, whatever the
// case of its extension or whatever stands there; the taken name is told as
// such and says nothing in the log.
TEST_F(AudioUnitPresetFilesTest, ANewPresetNeverReplacesOne) {
    zov::test::writeFile(user_ / "Warm.AUPRESET", "mine");
    zov::test::writeFile(user_ / "Wide.aupreset", "mine");
    fs::create_directories(user_ / "Deep.AuPreset");
    for (const char* name : {"Warm", "Wide", "Deep"}) {
        SCOPED_TRACE(name);
        platform::Error error;
        EXPECT_FALSE(unit().saveNewPreset(name, &error));
        EXPECT_EQ(error.code, EEXIST);
    }
    EXPECT_EQ(zov::test::readFile(user_ / "Warm.AUPRESET"), "mine");
    EXPECT_EQ(zov::test::readFile(user_ / "Wide.aupreset"), "mine");
    unit().setParameter(5, 0.3f);
    EXPECT_TRUE(unit().saveNewPreset("Slow"));
    EXPECT_EQ(readState(user_ / "Slow.aupreset"), *unit().fullState());
    EXPECT_EQ(withoutKernelLines(printed_.take()), Lines{});
}

// Presets of two people who are not the superuser: `person` owns the
// user presets' folder, which they share with `collaborator` by an access
// list and a default one ("setfacl -d -m u:COLLABORATOR:rwX"). The unit is
// made by the test; each person saves and loads through it in a process
// of their own (checkAsUser()), whose printed lines it checks itself.
class AudioUnitPresetsOfTwoPeopleTest : public AudioUnitPresetFilesTest {
protected:
    void SetUp() override {
        if (!zov::test::canActAsOtherUsers()) {
            GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;
        }
        AudioUnitPresetFilesTest::SetUp();
        for (const fs::path& folder : {dir_.path(), home_, documents_, documents_ / "Presets"}) {
            ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        }
        fs::create_directories(user_);
        ASSERT_EQ(::chown(user_.c_str(), person, person), 0);
        ASSERT_EQ(::chmod(user_.c_str(), 0750), 0);
        for (const bool asDefault : {false, true}) {
            if (const auto why =
                    zov::test::addToAccessList(user_, "u:" + std::to_string(collaborator) + ":rwX", asDefault);
                !why.empty()) {
                GTEST_SKIP() << why;
            }
        }
    }

    // Saves the preset `name` as `who` with the parameter 5 at `value`:
    // whether it was saved, and the lines printed are `lines`.
    bool saveAs(uid_t who, const std::string& name, float value, const Lines& lines) {
        return zov::test::checkAsUser(who, [&] {
            unit().setParameter(5, value);
            const bool saved = unit().savePreset(name);
            return saved == lines.empty() && withoutKernelLines(printed_.take()) == lines;
        });
    }

    const uid_t person = zov::test::anotherUser();
    const uid_t collaborator = person - 1;
};

// A person protected a user preset (chmod a-w) and saved again under its
// name: it was replaced without a word, and so was one that the person let
// the collaborator only read ("setfacl -m u:COLLABORATOR:r"), when the
// collaborator saved over it. Each save is refused now with the record's
// line, which says that the file is read-only, and the preset stays as it
// was. Writable again, it is saved as before.
TEST_F(AudioUnitPresetsOfTwoPeopleTest, APresetItsOwnerMadeReadOnlyIsNotSavedOver) {
    const fs::path lead = user_ / "Lead.aupreset";
    ASSERT_TRUE(saveAs(person, "Lead", 0.3f, {}));
    ASSERT_EQ(zov::test::addToAccessList(lead, "u:" + std::to_string(collaborator) + ":r"), "");
    ASSERT_EQ(::chmod(lead.c_str(), 0444), 0);
    const std::string kept = zov::test::readFile(lead);

    for (const uid_t who : {person, collaborator}) {
        SCOPED_TRACE("saved by user " + std::to_string(who));
        EXPECT_TRUE(saveAs(who, "Lead", 0.6f,
                           {"ZovPreset::saveToFile() : ERROR: Could not save the file '" + lead.string() +
                            "'. (Error Domain=NSPOSIXErrorDomain Code=13 \"It is read-only\")"}));
        EXPECT_EQ(zov::test::readFile(lead), kept);
        EXPECT_EQ(zov::test::namesIn(user_), std::vector<std::string>{"Lead.aupreset"});
    }

    ASSERT_EQ(::chmod(lead.c_str(), 0644), 0);
    EXPECT_TRUE(saveAs(person, "Lead", 0.6f, {}));
    EXPECT_NE(zov::test::readFile(lead), kept);
}

// When the collaborator saved over the person's preset, the replacement
// was the collaborator's, and its access list, copied from the old file,
// where the person was the owner and needed no entry, gave the person
// nothing: their preset loaded as the defaults. The person is named in it
// now: they load it, and save it again, as their own again; the
// collaborator, named in it then, loads that.
TEST_F(AudioUnitPresetsOfTwoPeopleTest, ACollaboratorsSaveOverAPersonsPresetLeavesItThePersons) {
    const fs::path lead = user_ / "Lead.aupreset";
    ASSERT_TRUE(saveAs(person, "Lead", 0.3f, {}));
    ASSERT_TRUE(saveAs(collaborator, "Lead", 0.25f, {}));
    struct stat status {};
    ASSERT_EQ(::stat(lead.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, collaborator);

    const auto loads = [&](uid_t who, float value) {
        return zov::test::checkAsUser(who, [&] {
            unit().setParameter(5, 0.9f);
            return unit().loadPreset("Lead.aupreset") && unit().getParameter(5) == value &&
                   withoutKernelLines(printed_.take()).empty();
        });
    };
    EXPECT_TRUE(loads(person, 0.25f)) << "the person cannot load their preset";
    EXPECT_TRUE(saveAs(person, "Lead", 0.75f, {})) << "the person cannot save their preset again";
    ASSERT_EQ(::stat(lead.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, person);
    EXPECT_TRUE(loads(collaborator, 0.75f));
}

// A documents folder on a FAT stick, where capital and small letters are
// one.
class AudioUnitPresetsOnFatTest : public zov::test::AudioUnitFixture {
protected:
    zov::test::FatFileSystem fat_{documents_};
    fs::path user_ = documents_ / "Presets/User";
};

// Saving "chorus" there replaced the person's "Chorus", and both saves were
// told as done: three saves Chorus, chorus and CHORUS left one file. A save
// whose name the file system takes for another preset's is refused with the
// record's line, naming that preset; a save under the preset's own name
// replaces it, as anywhere.
TEST_F(AudioUnitPresetsOnFatTest, APresetOfAnotherCaseIsNeverReplaced) {
    if (!fat_.mounted()) {
        GTEST_SKIP() << fat_.whyNot();
    }
    unit().setParameter(3, 0.25f);
    ASSERT_TRUE(unit().savePreset("Chorus"));
    const auto first = zov::test::snapshot(user_);
    printed_.take();
    unit().setParameter(3, 0.75f);
    for (const char* name : {"chorus", "CHORUS"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(unit().savePreset(name));
        EXPECT_EQ(withoutKernelLines(printed_.take()),
                  Lines{"ZovPreset::saveToFile() : ERROR: Could not save the file '" + (user_ / name).string() +
                        ".aupreset'. (Error Domain=NSPOSIXErrorDomain Code=17 \"On this file system the name is that "
                        "of another file, 'Chorus.aupreset' (it does not tell capital from small letters), which is "
                        "not replaced\")"});
    }
    EXPECT_EQ(zov::test::snapshot(user_), first);
    EXPECT_TRUE(unit().savePreset("Chorus"));
    EXPECT_EQ(readState(user_ / "Chorus.aupreset"), *unit().fullState()) << "its own name replaces it";
    EXPECT_EQ(zov::test::snapshot(user_).size(), 1u);
}

// A host deleting "chorus" there, a name no preset has (hosts pass names),
// removed the person's "Chorus" and was told it was done. As where capital
// and small letters differ, it is refused as a missing preset's and the file
// stays; its own name still deletes it.
TEST_F(AudioUnitPresetsOnFatTest, DeletingAnotherCaseNeverRemovesAPreset) {
    if (!fat_.mounted()) {
        GTEST_SKIP() << fat_.whyNot();
    }
    unit().setParameter(3, 0.25f);
    ASSERT_TRUE(unit().savePreset("Chorus"));
    const auto kept = zov::test::snapshot(user_);
    for (const char* name : {"chorus", "CHORUS"}) {
        SCOPED_TRACE(name);
        zov::test::expectOSStatus(-66742, [&] { unit().deleteUserPreset(AUAudioUnitPreset{-1, name}); });
        EXPECT_EQ(zov::test::snapshot(user_), kept);
    }
    unit().deleteUserPreset(AUAudioUnitPreset{-1, "Chorus"});
    EXPECT_TRUE(zov::test::snapshot(user_).empty());
}

// A preset's own file whose extension is in capitals (an import keeps the
// letters it came with) was taken there for another preset's: saving
// "Chorus" again was refused and the preset kept its old values. It is
// replaced under its own name, by a host and by the editor alike, and
// deleted so. Loaded by its name at once, it was read as "Chorus.aupreset",
// a name the disk still held for the file just replaced ("not a well-formed
// XML property list"); it is loaded from its own file, and the name of
// another preset ("chorus") loads nothing.
TEST_F(AudioUnitPresetsOnFatTest, APresetsOwnFileIsReplacedAndLoadedWhateverTheCaseOfItsExtension) {
    if (!fat_.mounted()) {
        GTEST_SKIP() << fat_.whyNot();
    }
    const fs::path own = user_ / "Chorus.AUPRESET";
    writePresetFile(own, makeState(kUnitDescription, {{3, 0.1f}}));
    unit();
    printed_.take();
    struct Road {
        const char* name;
        float delay;
        std::function<void()> save;
    };
    const Road roads[] = {
        {"a host", 0.8f, [&] { unit().saveUserPreset(AUAudioUnitPreset{-1, "Chorus"}); }},
        {"the editor", 0.6f, [&] { EXPECT_TRUE(unit().savePreset("Chorus")); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        unit().setParameter(3, road.delay);
        road.save();
        const auto files = zov::test::snapshot(user_);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files.begin()->first, "Chorus.AUPRESET") << "under its own name";
        EXPECT_EQ(readState(own), *unit().fullState());
        EXPECT_EQ(unit().presetState(AUAudioUnitPreset{-1, "Chorus"}), *unit().fullState());
    }
    zov::test::expectOSStatus(-66742, [&] { unit().presetState(AUAudioUnitPreset{-1, "chorus"}); });
    unit().deleteUserPreset(AUAudioUnitPreset{-1, "Chorus"});
    EXPECT_TRUE(zov::test::snapshot(user_).empty());
    EXPECT_EQ(withoutKernelLines(printed_.take()),
              (Lines{N + "::supportsUserPresets: true",
                     N + "::presetState() : ERROR: The preset file 'chorus.aupreset' does not exist.",
                     N + "::supportsUserPresets: true"}));
}

// --- loading ---------------------------------------------------------------------

TEST_F(AudioUnitPresetFilesTest, LoadingAMatchingFileAppliesWhatItHolds) {
    writePresetFile(user_ / "Wide.aupreset", makeState(kUnitDescription, {{6, 0.05f}, {10006, 7.0f}}));
    EXPECT_TRUE(unit().loadPreset("Wide.aupreset"));
    EXPECT_EQ(unit().getParameter(6), 0.05f);
    EXPECT_EQ(unit().getParameter(10006), 7.0f);
    EXPECT_EQ(unit().getParameter(5), 0.1f) << "what the file does not name stays";
    // Two values applied, then all 35 sent to the kernel again.
    const Lines lines = printed_.take();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("unit received parameter : "); }),
              2 * 2 + 35);
    EXPECT_EQ(unit().currentPreset(), std::nullopt) << "loading a file selects no preset";
}

TEST_F(AudioUnitPresetFilesTest, LoadingByNameNeedsTheWholeFileName) {
    writePresetFile(user_ / "Wide.aupreset", makeState(kUnitDescription, {{6, 0.05f}}));
    EXPECT_FALSE(unit().loadPreset("Wide"));
    EXPECT_EQ(printed_.take(), Lines{N + "::loadPreset() : ERROR: The preset '" + (user_ / "Wide").string() +
                                     "' does not exist."});
    writePresetFile(user_ / "Wide", makeState(kUnitDescription, {{6, 0.05f}}));
    EXPECT_TRUE(unit().loadPreset("Wide"));
}

TEST_F(AudioUnitPresetFilesTest, LoadingCreatesTheUserFolderThenReportsTheMissingPreset) {
    ASSERT_FALSE(fs::exists(user_));
    EXPECT_FALSE(unit().loadPreset("Chorus.aupreset"));
    EXPECT_TRUE(fs::is_directory(user_));
    EXPECT_EQ(printed_.take(), Lines{N + "::loadPreset() : ERROR: The preset '" +
                                     (user_ / "Chorus.aupreset").string() + "' does not exist."});
}

TEST_F(AudioUnitPresetFilesTest, ForeignMissingAndBrokenFilesApplyNothing) {
    writePresetFile(dir_ / "other.aupreset",
                    makeState({fourCharCode("aumf"), fourCharCode("pvrq"), fourCharCode("appl"), 0, 0}, {{3, 0.9f}}));
    zov::test::writeFile(dir_ / "broken.aupreset", "<plist><dict><key>type</key>");
    struct Case {
        const char* file;
        const char* recordLine;  // the start of the record's own line, if any
    };
    const Case cases[] = {
        {"other.aupreset", nullptr},
        {"missing.aupreset", "ZovPreset::loadFromFile() : ERROR: The path "},
        {"broken.aupreset", "ZovPreset::loadFromFile() : ERROR: Could not read the file '"},
    };
    const auto before = valueBits(*unit().parameterTree());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_FALSE(unit().loadPresetFile(URL::fileURL((dir_ / c.file).string())));
        const Lines lines = printed_.take();
        ASSERT_EQ(lines.size(), c.recordLine ? 2u : 1u);
        if (c.recordLine) {
            EXPECT_TRUE(lines[0].starts_with(c.recordLine));
        }
        EXPECT_EQ(lines.back(), kForeign);
        EXPECT_EQ(valueBits(*unit().parameterTree()), before);
    }
}

// --- random factory presets -------------------------------------------------------

TEST_F(AudioUnitPresetFilesTest, ARandomPresetDrawsOnlyTheContinuousChorusParameters) {
    // One draw per parameter, in tree order: 3 to 12, 14, 15.
    const std::vector<std::uint32_t> draws{0u,          0x80000000u, 0xFFFFFFFFu, 0x40000000u, 1u,          0xC0000000u,
                                           0x20000000u, 0x10000000u, 0x08000000u, 0xFFFFFF7Fu, 0x60000000u, 0xE0000000u};
    const std::vector<std::pair<std::int32_t, float>> expected{
        {3, 0.0f},     {4, 0.5f},        {5, 1.0f},     {6, 0.25f},      {7, 0x1p-32f},  {8, 0.75f},
        {9, 0.125f},   {10, 0.0625f},    {11, 0.03125f}, {12, 0x0.ffffffp0f}, {14, 0.375f}, {15, 0.875f}};
    std::size_t next = 0;
    unit().setRandomSource([&] { return draws.at(next++); });
    const auto before = valueBits(*unit().parameterTree());

    EXPECT_TRUE(unit().makeRandomPreset("Kabul"));
    EXPECT_EQ(next, draws.size());
    for (const auto& [address, value] : expected) {
        EXPECT_EQ(unit().getParameter(address), value) << address;
    }
    auto after = valueBits(*unit().parameterTree());
    for (std::size_t i = 0; i < after.size(); ++i) {
        const auto address = after[i].first;
        const bool drawn = (address >= 3 && address <= 12) || address == 14 || address == 15;
        if (!drawn) {
            EXPECT_EQ(after[i], before[i]) << "address " << address << " is never drawn";
        }
    }
    const fs::path file = factory_ / "Kabul Chorus.aupreset";
    EXPECT_EQ(readState(file), *unit().fullState());
    EXPECT_EQ(withoutKernelLines(printed_.take()), Lines{file.string()});
}

TEST_F(AudioUnitPresetFilesTest, ARandomPresetKeepsItsValuesWhenItCannotBeSaved) {
    fs::remove_all(factory_);
    zov::test::writeFile(factory_, "");
    unit().setRandomSource([] { return 0x80000000u; });
    EXPECT_FALSE(unit().makeRandomPreset("Tirana"));
    EXPECT_EQ(unit().getParameter(3), 0.5f);
    const Lines lines = withoutKernelLines(printed_.take());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], N + "::saveFactoryPreset() : ERROR: Could not ceate preset directory.");
}

TEST_F(AudioUnitPresetFilesTest, AFullRunMakesOnePresetPerCapital) {
    fs::remove_all(factory_);
    unit().makeFactoryPresets();
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(factory_)) made.push_back(entry.path().filename().string());
    std::vector<std::string> wanted;
    for (const auto& capital : zov::capitals()) wanted.push_back(capital + " Chorus.aupreset");
    std::sort(made.begin(), made.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(made.size(), 197u);
    EXPECT_EQ(made, wanted);
    // The unit keeps the values of the last preset made.
    EXPECT_EQ(readState(factory_ / (zov::capitals().back() + " Chorus.aupreset")), *unit().fullState());
}

// --- names that are not one path component ------------------------------------------

TEST_F(AudioUnitPresetFilesTest, HostileNamesTouchNothingOnDisk) {
    writePresetFile(documents_ / "Presets/x", makeState(kUnitDescription, {{3, 0.9f}}));
    writePresetFile(user_ / "a/b", makeState(kUnitDescription, {{3, 0.9f}}));
    const auto disk = zov::test::snapshot(dir_.path());
    const auto before = valueBits(*unit().parameterTree());
    for (const std::string& name :
         std::vector<std::string>{"../x", "a/b", "", ".", "..", "/tmp/x", std::string("x\0y", 3)}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(unit().savePreset(name));
        EXPECT_FALSE(unit().saveFactoryPreset(name));
        EXPECT_FALSE(unit().loadPreset(name));
        const Lines lines = printed_.take();
        EXPECT_EQ(lines, (Lines{N + "::savePreset() : ERROR: The preset name '" + name +
                                    "' is not a single path component.",
                                N + "::saveFactoryPreset() : ERROR: The preset name '" + name +
                                    "' is not a single path component.",
                                N + "::loadPreset() : ERROR: The preset '" + user_.string() + "/" + name +
                                    "' does not exist."}));
    }
    EXPECT_EQ(zov::test::snapshot(dir_.path()), disk);
    EXPECT_EQ(valueBits(*unit().parameterTree()), before);
}

}  // namespace
