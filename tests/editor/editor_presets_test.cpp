#include "tests/editor/editor_fixture.h"

#include "platform/ui/activity_view_controller.h"
#include "platform/ui/document_picker.h"
#include "presets/browser/file_view_controller_presets.h"
#include "tests/support/apple_double_files.h"
#include "tests/support/child_process.h"
#include "tests/support/fat_file_system.h"
#include "tests/support/environment_variable.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/hostile_property_lists.h"
#include "tests/support/other_file_system.h"
#include "tests/support/other_user.h"
#include "tests/support/run_program.h"
#include "tests/support/special_files.h"
#include "tests/support/test_locales.h"
#include "tests/unit/preset_test_helpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::foundation::URL;
using platform::ui::UIDocumentPickerMode;
using platform::ui::UIDocumentPickerViewController;
using zov::test::kUnitDescription;
using zov::test::makeState;
using zov::test::writePresetFile;
using Lines = std::vector<std::string>;

class EditorPresetsTest : public zov::test::EditorTest {
protected:
    void SetUp() override { connect(); }

    fs::path user() const { return documents_ / "Presets/User"; }
    std::string banner() const { return controller_->infoMessage->text(); }
    std::vector<std::string> userFiles() const {
        return fs::exists(user()) ? zov::test::namesIn(user()) : std::vector<std::string>{};
    }
    // The user asks to import and picks `file` in the document picker.
    void importFile(const fs::path& file) {
        controller_->onPresetFileImport();
        const auto picker = presented<UIDocumentPickerViewController>();
        ASSERT_TRUE(picker);
        picker->pick({URL::fileURL(file.string())});
        platform::dispatch::RunLoop::main().runUntilIdle();
    }
    // A preset of this unit with the delay (3) at `delay`, somewhere the
    // document picker reaches.
    fs::path downloaded(const std::string& name, float delay = 0.3f) {
        const fs::path file = dir_ / "Downloads" / name;
        writePresetFile(file, makeState(kUnitDescription, {{3, delay}}));
        return file;
    }
};

// The editor in a host that the superuser runs in a person's session,
// with their HOME (sudo -E): the factory presets it installs, a preset it
// imports (the document picker's copy, made in the superuser's temporary
// folder, moved in) and a quick save are the person's, in a folder of
// theirs that no one else may write, and nothing of the superuser's is
// left there. They were root's, and the person could save over none of
// them.
class EditorPresetsOfTheSuperuserTest : public EditorPresetsTest {
protected:
    void SetUp() override {
        if (!zov::test::canActAsOtherUsers()) {
            GTEST_SKIP() << "only the superuser can make items in another user's folder and give them away";
        }
        // As sudo leaves it: a umask that opens nothing to a group that
        // is not the person's own (nobody's group is everyone's).
        umask_ = ::umask(022);
        fs::create_directories(home_);
        ASSERT_EQ(::chown(home_.c_str(), zov::test::kNobody, zov::test::kNobodyGroup), 0);
        EditorPresetsTest::SetUp();
    }
    void TearDown() override {
        if (zov::test::canActAsOtherUsers()) {
            ::umask(umask_);
        }
    }
    mode_t umask_ = 022;
};

TEST_F(EditorPresetsOfTheSuperuserTest, WhatItInstallsImportsAndSavesInAPersonsFolderIsThePersons) {
    importFile(downloaded("Borrowed Chorus.aupreset"));
    controller_->onPresetFileSave();
    answer("OK");
    EXPECT_EQ(userFiles(), (std::vector<std::string>{"Borrowed Chorus.aupreset", "New Preset.aupreset"}));
    EXPECT_TRUE(fs::exists(documents_ / "Presets/Factory/Warm Chorus.aupreset"));
    EXPECT_EQ(zov::test::ownedBelow(home_, 0), std::vector<std::string>{});
}

TEST_F(EditorPresetsTest, AQuickSaveTakesTheFirstFreeNumber) {
    struct Case {
        const char* name;
        std::vector<std::string> present;
        std::string stored;
    };
    const Case cases[] = {
        {"an empty folder", {}, "New Preset.aupreset"},
        {"the plain and the first taken", {"New Preset.aupreset", "New Preset (1).aupreset"}, "New Preset (2).aupreset"},
        {"a gap", {"New Preset.aupreset", "New Preset (2).aupreset"}, "New Preset (1).aupreset"},
        {"another extension does not count", {"New Preset.plist"}, "New Preset.aupreset"},
        // An import keeps the extension as it was; it used to be replaced.
        {"the plain taken in capitals", {"New Preset.AUPRESET"}, "New Preset (1).aupreset"},
        {"the first taken in mixed letters", {"New Preset.aupreset", "New Preset (1).AuPreset"},
         "New Preset (2).aupreset"},
        {"a folder of that name", {"New Preset.aupreset/inside"}, "New Preset (1).aupreset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(user());
        for (const auto& name : c.present) {
            zov::test::writeFile(user() / name, "x");
        }
        controller_->onPresetFileSave();
        const Lines lines = printed_.take();
        std::vector<std::string> expected;
        for (const auto& name : c.present) {
            expected.push_back(fs::path(name).begin()->string());
        }
        expected.push_back(c.stored);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(userFiles(), expected);
        for (const auto& name : c.present) {
            EXPECT_EQ(zov::test::readFile(user() / name), "x") << name << " is kept as it was";
        }
        const auto warnings = std::count(
            lines.begin(), lines.end(),
            "AudioUnitViewController::testForPresetName() : WARNING: The destination for preset 'New Preset' file "
            "already exists.");
        EXPECT_EQ(warnings, c.stored == "New Preset.aupreset" ? 0 : 1);
        // The prompt shows the stored name; answering it changes nothing.
        const auto prompt = presented<platform::ui::UIAlertController>();
        ASSERT_TRUE(prompt);
        EXPECT_EQ(prompt->textFields().front()->text() + ".aupreset", c.stored);
        answer("OK");
        EXPECT_EQ(userFiles(), expected);
    }
}

// Quick saves, as a person makes them one after another in an editor of
// its own, into the user presets of the container at `home`, with the
// delay at `delay`; the names the prompts gave go into `told`, a line each.
class QuickSaverRole : public EditorPresetsTest {
    void TestBody() override {
        const auto arguments = zov::test::childArguments();
        ASSERT_EQ(arguments.size(), 4u);
        platform::foundation::FileManager::setContainerHome(arguments[0]);
        editedUnit().setParameter(3, std::stof(arguments[1]));
        std::string told;
        zov::test::waitForGo();
        for (int i = 0; i < std::stoi(arguments[2]); ++i) {
            controller_->onPresetFileSave();
            const auto prompt = presented<platform::ui::UIAlertController>();
            ASSERT_TRUE(prompt);
            ASSERT_EQ(prompt->textFields().size(), 1u) << prompt->alertTitle().value_or("") << ": " << prompt->message().value_or("");
            told += prompt->textFields().front()->text() + "\n";
            answer("Cancel");
        }
        zov::test::writeFile(arguments[3], told);
    }
};
[[maybe_unused]] const bool quickSaverRole = zov::test::registerChildRole<QuickSaverRole>("QuickSaver");

// Two editors saving into one folder at once, in two processes: every save
// told as kept is a file of its own, holding what its editor saved. A name
// found free could be taken by the other process before the save, which
// then replaced that preset.
TEST_F(EditorPresetsTest, QuickSavesOfTwoProcessesNeverReplaceEachOther) {
    constexpr int kSaves = 30;
    struct Saver {
        float delay;
        fs::path told;
    };
    const Saver savers[] = {{0.25f, dir_ / "told-a"}, {0.75f, dir_ / "told-b"}};
    std::vector<std::unique_ptr<zov::test::ChildProcess>> children;
    for (const auto& saver : savers) {
        children.push_back(std::make_unique<zov::test::ChildProcess>(
            "QuickSaver", std::vector<std::string>{home_.string(), std::to_string(saver.delay),
                                                   std::to_string(kSaves), saver.told.string()}));
    }
    for (auto& child : children) {
        child->go();
    }
    for (auto& child : children) {
        ASSERT_TRUE(child->finished());
    }
    std::set<std::string> names;
    for (const auto& saver : savers) {
        SCOPED_TRACE(saver.delay);
        std::istringstream told(zov::test::readFile(saver.told));
        int count = 0;
        for (std::string name; std::getline(told, name); ++count) {
            EXPECT_TRUE(names.insert(name).second) << name << " was told to both";
            ASSERT_TRUE(editedUnit().loadPresetFile(URL::fileURL((user() / (name + ".aupreset")).string()))) << name;
            EXPECT_EQ(editedUnit().getParameter(3), saver.delay) << name << " holds what its editor saved";
        }
        EXPECT_EQ(count, kSaves);
    }
    EXPECT_EQ(userFiles().size(), 2u * kSaves);
}

// Nothing written must not look like a preset kept: the person is told
// why, and no name is asked for.
TEST_F(EditorPresetsTest, AQuickSaveThatCannotBeWrittenIsToldInsteadOfAskingForAName) {
    struct Case {
        const char* name;
        // Saves as the case has it; the reason told, or nothing where this
        // machine cannot make the case.
        std::function<std::optional<std::string>()> save;
    };
    const Case cases[] = {
        {"a file where the documents folder belongs",
         [&]() -> std::optional<std::string> {
             fs::remove(documents_);
             zov::test::writeFile(documents_, "not a folder");
             controller_->onPresetFileSave();
             return "Not a directory";
         }},
        {"a full disk",
         [&]() -> std::optional<std::string> {
             const zov::test::FileSizeLimit fullDisk(64);
             controller_->onPresetFileSave();
             return "File too large";
         }},
        {"a read-only documents folder",
         [&]() -> std::optional<std::string> {
             zov::test::ReadOnlyFolder readOnly(documents_);
             if (!readOnly.makeReadOnly()) {
                 return std::nullopt;
             }
             controller_->onPresetFileSave();
             return std::generic_category().message(readOnly.error());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(documents_);
        fs::create_directories(documents_);
        printed_.take();
        const auto reason = c.save();
        if (!reason) {
            std::cout << "[ SKIPPED  ] " << c.name << ": no read-only folder can be made here\n";
            continue;
        }
        const std::string message = "The preset could not be saved: " + *reason + ".";
        const Lines lines = printed_.take();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Alert: SAVE PRESET : " + message), lines.end());
        const auto alert = presented<platform::ui::UIAlertController>();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alertTitle(), "SAVE PRESET");
        EXPECT_EQ(alert->message(), message);
        EXPECT_TRUE(alert->textFields().empty()) << "not the name prompt";
        answer("OK");
        EXPECT_FALSE(presented<platform::ui::UIAlertController>()) << "no name prompt follows";
        if (fs::is_directory(documents_)) {
            EXPECT_EQ(userFiles(), Lines{});
        }
    }
}

TEST_F(EditorPresetsTest, ImportingIntoAFreshInstallMakesTheUserFolder) {
    ASSERT_FALSE(fs::exists(user()));
    const fs::path source = downloaded("Chorus.aupreset", 0.3f);
    const std::string picked = zov::test::readFile(source);
    importFile(source);
    EXPECT_EQ(userFiles(), Lines{"Chorus.aupreset"});
    // The picker's copy is what moves; the person's file stays where it was.
    EXPECT_EQ(zov::test::readFile(source), picked);
    EXPECT_EQ(zov::test::readFile(user() / "Chorus.aupreset"), picked);
    EXPECT_FLOAT_EQ(editedUnit().getParameter(3), 0.3f);
    EXPECT_EQ(banner(), "Loaded imported file 'Chorus.aupreset'.");
    EXPECT_EQ(controller_->reasonForImport, "import");
}

// A preset saved as a property list is imported in every locale: in a
// Turkish one, whose capital of 'i' is not 'I', its extension "plist" was
// not supported.
TEST_F(EditorPresetsTest, APlistIsImportedInEveryLocale) {
    zov::test::inProcessLocale(zov::test::kTurkishLocale, [&] {
        importFile(downloaded("Mix.plist", 0.4f));
        EXPECT_EQ(userFiles(), Lines{"Mix.plist"});
        EXPECT_FLOAT_EQ(editedUnit().getParameter(3), 0.4f);
        EXPECT_EQ(banner(), "Loaded imported file 'Mix.plist'.");
    });
}

TEST_F(EditorPresetsTest, AnImportedNameThatIsTakenIsNumbered) {
    writePresetFile(user() / "Chorus.aupreset", makeState(kUnitDescription, {{3, 0.1f}}));
    importFile(downloaded("Chorus.aupreset", 0.6f));
    EXPECT_EQ(userFiles(), (Lines{"Chorus (1).aupreset", "Chorus.aupreset"}));
    EXPECT_FLOAT_EQ(editedUnit().getParameter(3), 0.6f);
    EXPECT_EQ(banner(), "Loaded imported file 'Chorus (1).aupreset'.");
}

// The user presets on a FAT stick, where capital and small letters are one.
class EditorPresetsOnFatTest : public EditorPresetsTest {
protected:
    zov::test::FatFileSystem fat_{documents_};
};

// There the file system finds "new preset.aupreset" for "New Preset": the
// quick save tried that name a hundred times and gave up ("File exists"),
// and an import of "chorus.aupreset" beside "Chorus.aupreset" was refused
// as taken. Both take the next free name, as they do for an exact clash,
// and leave the person's files as they were.
TEST_F(EditorPresetsOnFatTest, NewNamesAreFreeOfFilesOfOtherCase) {
    if (!fat_.mounted()) {
        GTEST_SKIP() << fat_.whyNot();
    }
    zov::test::writeFile(user() / "new preset.aupreset", "mine");
    writePresetFile(user() / "Chorus.aupreset", makeState(kUnitDescription, {{3, 0.1f}}));
    const std::string chorus = zov::test::readFile(user() / "Chorus.aupreset");

    controller_->onPresetFileSave();
    const auto prompt = presented<platform::ui::UIAlertController>();
    ASSERT_TRUE(prompt);
    ASSERT_EQ(prompt->textFields().size(), 1u) << prompt->message().value_or("");
    EXPECT_EQ(prompt->textFields().front()->text(), "New Preset (1)");
    answer("OK");

    importFile(downloaded("chorus.aupreset", 0.6f));
    EXPECT_FALSE(presented<platform::ui::UIAlertController>());
    EXPECT_EQ(banner(), "Loaded imported file 'chorus (1).aupreset'.");
    EXPECT_FLOAT_EQ(editedUnit().getParameter(3), 0.6f);

    EXPECT_EQ(userFiles(),
              (Lines{"Chorus.aupreset", "New Preset (1).aupreset", "chorus (1).aupreset", "new preset.aupreset"}));
    EXPECT_EQ(zov::test::readFile(user() / "new preset.aupreset"), "mine");
    EXPECT_EQ(zov::test::readFile(user() / "Chorus.aupreset"), chorus);
}

TEST_F(EditorPresetsTest, ImportsThatAreRefused) {
    struct Case {
        const char* file;
        std::string banner;  // or, when empty, the alert
        std::string alert;
    };
    zov::test::writeFile(user() / "Chorus.plist", "taken");
    const Case cases[] = {
        {"notes.txt", "The file extension (txt) is not supported for import.", ""},
        {"README", "The file extension () is not supported for import.", ""},
        {"Chorus.plist", "", "FILE EXISTS"},
        {"Foreign.AUPRESET", "", "LOAD PRESET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path source = dir_ / "Downloads" / c.file;
        writePresetFile(source, makeState({platform::audiounit::fourCharCode("aumf"),
                                           platform::audiounit::fourCharCode("pvrq"),
                                           platform::audiounit::fourCharCode("appl"), 0, 0},
                                          {{3, 0.9f}}));
        const float before = editedUnit().getParameter(3);
        importFile(source);
        EXPECT_EQ(banner(), c.banner);
        const auto alert = presented<platform::ui::UIAlertController>();
        if (c.alert.empty()) {
            EXPECT_FALSE(alert);
        } else {
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->alertTitle(), c.alert);
            answer("OK");
        }
        EXPECT_EQ(editedUnit().getParameter(3), before);
        platform::dispatch::RunLoop::main().run(5.0);  // the banner runs out
    }
    // The taken name kept both files; the foreign preset stays, keeping its
    // upper-case extension.
    EXPECT_TRUE(fs::exists(dir_ / "Downloads/Chorus.plist"));
    EXPECT_EQ(userFiles(), (Lines{"Chorus.plist", "Foreign.AUPRESET"}));
    EXPECT_EQ(zov::test::readFile(user() / "Chorus.plist"), "taken");
}

// A file the preset reader refuses is refused before it is copied: it stays
// in the person's folder, never shows among the user presets, and the alert
// names it and says why. A gibibyte (sparse) was copied whole into the
// temporary folder first; a file too large or too deep was refused as "not
// readable" or with the question whether it belongs to this unit; and one
// that hid its depth behind a quoted value took the application down. The
// file a Mac keeps beside a preset was told as XML that is not well-formed;
// it is told as what it is.
TEST_F(EditorPresetsTest, AFileThatDoesNotReadAsAPresetStaysWhereItWas) {
    using zov::test::Hiding;
    using zov::test::nestedArrays;
    using zov::test::propertyListHiding;
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string deep =
        head + "<plist version=\"1.0\">" + zov::test::nestedDictionaries(10000, "<string/>") + "</plist>";
    std::string bomb = head + "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\">";
    for (char level = 'b'; level <= 'j'; ++level) {
        bomb += std::string("<!ENTITY ") + level + " \"";
        for (int i = 0; i < 10; ++i) {
            bomb += std::string("&") + static_cast<char>(level - 1) + ";";
        }
        bomb += "\">";
    }
    bomb += "]><plist version=\"1.0\"><dict><key>name</key><string>&j;</string></dict></plist>";
    const std::string preset = "<key>type</key><integer>1635085670</integer><key>subtype</key>"
                               "<integer>1886810737</integer><key>manufacturer</key><integer>1263948365</integer>"
                               "<key>hidden</key>" + nestedArrays(60000);
    struct Case {
        const char* file;
        std::string contents;  // empty: a gibibyte of nothing, made sparse
        std::string why;
    };
    const Case cases[] = {
        {"Huge.aupreset", "", "It is larger than a preset may be (1 MiB)."},
        {"Deep.aupreset", deep, "The property list is nested deeper than 16 levels."},
        {"Hidden.aupreset", propertyListHiding(preset), "Not well-formed (invalid token) at line 3, column 12."},
        {"HiddenInDoctype.aupreset", propertyListHiding(preset, Hiding::doctypeIdentifier),
         "The property list is nested deeper than 16 levels."},
        {"Bomb.aupreset", bomb, "Entity declaration at line 2, column 29; entity declarations are not accepted."},
        {"External.plist", head + "<!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><plist "
                                  "version=\"1.0\"><dict><key>name</key><string>&x;</string></dict></plist>",
         "Entity declaration at line 2, column 56; entity declarations are not accepted."},
        {"Latin.aupreset", head + "<plist version=\"1.0\"><dict><key>name</key><string>Caf\xE9</string>"
                                  "</dict></plist>",
         "The property list holds text that is not valid UTF-8 at line 2, column 54."},
        {"Text.plist", "name = Preset;", "Syntax error at line 1, column 1."},
        {"._Mine.aupreset", zov::test::appleDoubleBytes(),
         "It holds what a Mac keeps beside the file 'Mine.aupreset', not a preset."},
    };
    // The temporary folder is this test's own, to see that nothing is copied.
    zov::test::TempDir temporaries;
    const zov::test::EnvironmentVariable temporaryFolder("TMPDIR", temporaries.str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path source = dir_ / "Downloads" / c.file;
        zov::test::writeFile(source, c.contents);
        if (c.contents.empty()) {
            const int fd = ::open(source.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
            ::close(fd);
        }
        const auto size = fs::file_size(source);
        const float before = editedUnit().getParameter(3);
        printed_.take();
        importFile(source);
        const auto alert = presented<platform::ui::UIAlertController>();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alertTitle(), "IMPORT PRESET");
        EXPECT_EQ(alert->message(), "The file '" + std::string(c.file) + "' could not be imported: " + c.why);
        answer("OK");
        const Lines lines = printed_.take();
        EXPECT_TRUE(std::all_of(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.find(temporaries.str()) == std::string::npos; }))
            << "only the person's file is named";
        EXPECT_EQ(fs::file_size(source), size) << "the picked file stays as it was";
        EXPECT_EQ(userFiles(), Lines{}) << "and is not listed";
        EXPECT_EQ(zov::test::namesIn(temporaries.path()), Lines{}) << "nor copied";
        EXPECT_EQ(editedUnit().getParameter(3), before);
        fs::remove(source);
    }
}

// The alert of a refused import shows the file's name on one line and the
// reason in a few words, whatever the file: a name of many lines, or a
// close tag of a name thousands of letters long, which the reason quoted,
// made the alert taller than the window, its button out of reach, and the
// editor held by it for good.
TEST_F(EditorPresetsTest, TheAlertOfARefusedImportFitsTheWindowWhateverTheFile) {
    std::string lines;
    std::string linesShown;
    for (int i = 0; i < 100; ++i) {
        lines += "x\n";
        linesShown += "x?";
    }
    const std::string notAPreset = "name = Preset;";
    const std::string notWellFormed = "could not be imported: Syntax error at line 1, column 1.";
    struct Case {
        const char* name;
        std::string file;
        std::string contents;
        std::string message;
    };
    const Case cases[] = {
        {"a name of many lines", lines + ".aupreset", notAPreset,
         "The file '" + linesShown + ".aupreset' " + notWellFormed},
        // Bytes that are no character, a carriage return, the line
        // separator, a control character of Latin-1 and DEL.
        {"a name of what shows no letter", "Caf\xE9\r\xE2\x80\xA8\xC2\x85\x7F\xC3\xA9.aupreset", notAPreset,
         "The file 'Caf?????\xC3\xA9.aupreset' " + notWellFormed},
        {"a long close tag", "Long.aupreset",
         "<plist version=\"1.0\"><dict></" + std::string(5000, 'a') + "></dict></plist>",
         "The file 'Long.aupreset' could not be imported: Mismatched tag at line 1, column 30."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = dir_ / "Downloads" / c.file;
        zov::test::writeFile(source, c.contents);
        importFile(source);
        const auto alert = presented<platform::ui::UIAlertController>();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), c.message);
        window_->layoutIfNeeded();
        const auto card = alert->view()->convert(alert->view()->subviews().front()->frame(), nullptr);
        EXPECT_GE(card.minY(), 0);
        EXPECT_LE(card.maxY(), window_->bounds().height()) << "the button is within reach";
        answer("OK");
        fs::remove(source);
    }
}

// A preset in the user presets that hides its depth is refused when it is
// chosen in the browser, with a line; it took the application down.
TEST_F(EditorPresetsTest, ChoosingAPresetThatHidesItsDepthChangesNothing) {
    const std::string entries = "<key>type</key><integer>1635085670</integer><key>hidden</key>" +
                                zov::test::nestedArrays(60000);
    for (const auto how : {zov::test::Hiding::attributeValue, zov::test::Hiding::doctypeIdentifier}) {
        const fs::path file = user() / "Hidden.aupreset";
        zov::test::writeFile(file, zov::test::propertyListHiding(entries, how));
        const float before = editedUnit().getParameter(3);
        printed_.take();
        controller_->onPresetFileSelect(0, file.string());
        EXPECT_EQ(banner(), "");
        const Lines lines = printed_.take();
        ASSERT_FALSE(lines.empty());
        EXPECT_THAT(lines.front(), testing::StartsWith("ZovPreset::loadFromFile() : ERROR: Could not read the file '" +
                                                       file.string() + "': "));
        EXPECT_EQ(editedUnit().getParameter(3), before);
    }
}

// Every import that fails for want of room or leave in the temporary folder
// is told: the picker closed as for a pick, and only standard output said
// that the file "could not be copied".
TEST_F(EditorPresetsTest, AnImportThatCannotBeCopiedIsToldToThePerson) {
    const fs::path source = downloaded("Chorus.aupreset", 0.8f);
    struct Case {
        const char* name;
        std::function<std::optional<std::string>(const fs::path& tmp)> prepare;  // the reason, or none: skip
    };
    // A folder open to nobody's writes.
    std::optional<zov::test::ReadOnlyFolder> closed;
    // A full disk; where none can be mounted, a limit on the size of files,
    // as a person's would be.
    std::optional<zov::test::TinyFileSystem> full;
    std::optional<zov::test::FileSizeLimit> limit;
    const Case cases[] = {
        {"not writable",
         [&](const fs::path& tmp) -> std::optional<std::string> {
             closed.emplace(tmp);
             if (!closed->makeReadOnly()) {
                 return std::nullopt;
             }
             return std::generic_category().message(closed->error());
         }},
        {"full",
         [&](const fs::path& tmp) -> std::optional<std::string> {
             full.emplace(tmp, 64 * 1024);
             if (!full->mounted()) {
                 fs::create_directories(tmp);
                 limit.emplace(1);
                 return std::generic_category().message(EFBIG);
             }
             zov::test::writeFile(tmp / "filler", std::string(64 * 1024, 'x'));
             return std::generic_category().message(ENOSPC);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path tmp = dir_ / (std::string("tmp ") + c.name);
        const auto why = c.prepare(tmp);
        if (!why) {
            std::cout << "skipped: " << c.name << " cannot be made here\n";
            continue;
        }
        const zov::test::EnvironmentVariable temporaryFolder("TMPDIR", tmp.string());
        const float before = editedUnit().getParameter(3);
        importFile(source);
        limit.reset();
        const auto alert = presented<platform::ui::UIAlertController>();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alertTitle(), "IMPORT PRESET");
        EXPECT_EQ(alert->message(), "The file 'Chorus.aupreset' could not be copied: " + *why + ".");
        answer("OK");
        EXPECT_TRUE(fs::exists(source));
        EXPECT_EQ(userFiles(), Lines{});
        EXPECT_EQ(editedUnit().getParameter(3), before);
        closed.reset();
        full.reset();
    }
}

// A picked file on a memory file system could not be moved (EXDEV), and a
// failed move was only a debug line.
TEST_F(EditorPresetsTest, APresetFromAnotherFileSystemIsImported) {
    const auto elsewhere = zov::test::OtherFileSystemDir::create(dir_.path());
    if (!elsewhere) {
        GTEST_SKIP() << "no folder on another file system here";
    }
    const fs::path source = *elsewhere / "Chorus.aupreset";
    writePresetFile(source, makeState(kUnitDescription, {{3, 0.7f}}));
    importFile(source);
    EXPECT_EQ(userFiles(), Lines{"Chorus.aupreset"});
    EXPECT_TRUE(fs::exists(source)) << "the picked file stays where it was";
    EXPECT_FLOAT_EQ(editedUnit().getParameter(3), 0.7f);
    EXPECT_EQ(banner(), "Loaded imported file 'Chorus.aupreset'.");
    EXPECT_FALSE(presented<platform::ui::UIAlertController>());
}

// A preset that a script rewrote with Python's ElementTree in "utf-8-sig"
// (its UTF-8 after a byte-order mark, which its declaration names so) was
// refused: 'Unknown encoding "utf-8-sig" at line 1, column 32.' It is
// imported with the values Python's plistlib reads in it.
TEST_F(EditorPresetsTest, APresetPythonWroteInUtf8SigIsImportedAsPlistlibReadsIt) {
    if (zov::test::runProgram("python3 -c 'import plistlib, xml.etree.ElementTree'").status != 0) {
        GTEST_SKIP() << "python3 is not installed";
    }
    const fs::path source = downloaded("Rewritten.aupreset", 0.35f);
    const std::string script =
        "import plistlib, struct, sys, xml.etree.ElementTree as tree\n"
        "document = tree.parse(sys.argv[1])\n"
        "document.write(sys.argv[1], encoding='utf-8-sig', xml_declaration=True)\n"
        "with open(sys.argv[1], 'rb') as file:\n"
        "    preset = plistlib.load(file)\n"
        "parameter = preset['group 0']['param 0']\n"
        "print(preset['name'], parameter['address'], struct.unpack('<I', struct.pack('<f', parameter['value']))[0])\n";
    const auto python = zov::test::runProgram("python3 -c " + zov::test::shellQuoted(script) + " " +
                                              zov::test::shellQuoted(source));
    ASSERT_EQ(python.status, 0) << python.output;
    ASSERT_TRUE(zov::test::readFile(source).starts_with("\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8-sig'?>"))
        << "not what ElementTree writes in utf-8-sig";
    importFile(source);
    EXPECT_EQ(banner(), "Loaded imported file 'Rewritten.aupreset'.");
    EXPECT_FALSE(presented<platform::ui::UIAlertController>());
    EXPECT_EQ(python.output, "Test Preset 3 " + std::to_string(std::bit_cast<std::uint32_t>(editedUnit().getParameter(3))) +
                                 "\n")
        << "read otherwise than plistlib reads it";
}

TEST_F(EditorPresetsTest, AnImportThatCannotBeMovedIsToldToThePerson) {
    // Taken, the name is numbered past the 255-byte limit of a file name.
    const std::string name = std::string(245, 'p');
    writePresetFile(user() / (name + ".aupreset"), makeState(kUnitDescription, {{3, 0.1f}}));
    const fs::path source = downloaded(name + ".aupreset", 0.8f);
    const float before = editedUnit().getParameter(3);
    importFile(source);
    const Lines lines = printed_.take();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "AudioUnitViewController::importPreset() : ERROR: The file could not be imported : 'File "
                        "name too long'"),
              lines.end());
    const auto alert = presented<platform::ui::UIAlertController>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "IMPORT PRESET");
    EXPECT_EQ(alert->message(), "The file '" + name + ".aupreset' could not be imported: File name too long.");
    answer("OK");
    EXPECT_TRUE(fs::exists(source)) << "the picked file stays";
    EXPECT_EQ(userFiles(), Lines{name + ".aupreset"});
    EXPECT_EQ(editedUnit().getParameter(3), before);
}

TEST_F(EditorPresetsTest, ThePickersOtherAnswers) {
    const fs::path source = downloaded("Chorus.aupreset");
    controller_->onPresetFileImport();
    auto picker = presented<UIDocumentPickerViewController>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->mode(), UIDocumentPickerMode::import);
    EXPECT_EQ(picker->documentTypes(), Lines{"public.data"});
    EXPECT_FALSE(picker->allowsMultipleSelection);
    picker->cancel();
    platform::dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(printed_.take(), Lines{"The document picker was canceled."});

    // A picked file that has gone before the picker could copy it is not
    // handed over, and said; one that went after it was is not found.
    const fs::path gone = dir_ / "Downloads/gone.aupreset";
    importFile(gone);
    EXPECT_EQ(printed_.take(),
              (Lines{"Alert: IMPORT PRESET : The file 'gone.aupreset' could not be imported: No such file or directory.",
                     "documentPicker: []",
                     "ZovPreset::loadFromFile() : ERROR: The path " + gone.string() + " does not exist."}));
    answer("OK");
    printed_.take();
    controller_->documentPicker(*picker, std::vector<URL>{URL::fileURL(gone.string())});
    EXPECT_EQ(printed_.take(), (Lines{"documentPicker: [file://" + gone.string() + "]", gone.string(),
                                      "AudioUnitViewController::documentPicker() : ERROR: The source file does "
                                      "not exist."}));

    // Export: the picker writes the copy; the editor only notes the request.
    controller_->onPresetFileExport(source.string());
    picker = presented<UIDocumentPickerViewController>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->mode(), UIDocumentPickerMode::exportToService);
    EXPECT_EQ(picker->exportedURLs(), std::vector<URL>{URL::fileURL(source.string())});
    EXPECT_TRUE(picker->isCopy());
    EXPECT_TRUE(picker->shouldShowFileExtensions);
    picker->pick({URL::fileURL((dir_ / "Elsewhere/Chorus.aupreset").string())});
    platform::dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(controller_->reasonForImport, "export");
    EXPECT_EQ(userFiles(), Lines{});
    EXPECT_TRUE(fs::exists(source));
}

TEST_F(EditorPresetsTest, SelectingAPresetLoadsItAndSaysSo) {
    const fs::path file = downloaded("Chorus.aupreset", 0.45f);
    controller_->onPresetFileSelect(0, (dir_ / "Downloads/missing.aupreset").string());
    EXPECT_EQ(banner(), "");
    controller_->onPresetFileSelect(0, file.string());
    EXPECT_FLOAT_EQ(editedUnit().getParameter(3), 0.45f);
    EXPECT_EQ(banner(), "A preset was loaded.");
}

// A row shows what the unit holds; a preset's value far beyond its range
// used to reach it as it stood.
TEST_F(EditorPresetsTest, APresetValueBeyondItsRangeIsShownAtTheEndOfTheRange) {
    controller_->onPresetFileSelect(0, downloaded("Wild.aupreset", 3.4e38f).string());
    EXPECT_EQ(banner(), "A preset was loaded.");
    EXPECT_EQ(editedUnit().getParameter(3), 1.0f);
    platform::dispatch::RunLoop::main().runUntilIdle();  // the observer's hand-off
    EXPECT_EQ(rowValue(3), 1.0);
}

TEST_F(EditorPresetsTest, WithoutAUnitSelectingSavingAndImportingDoNothing) {
    controller_ = std::make_shared<zov::AudioUnitViewController>();
    show();
    const fs::path source = downloaded("Chorus.aupreset");
    controller_->onPresetFileSelect(0, source.string());
    controller_->onPresetFileSave();
    EXPECT_EQ(banner(), "");
    EXPECT_FALSE(presented<platform::ui::UIAlertController>());
    importFile(source);  // the picker still opens; what it picks is ignored
    EXPECT_TRUE(fs::exists(source));
    EXPECT_EQ(userFiles(), Lines{});
}

TEST_F(EditorPresetsTest, TheShareSheetOffersOneFile) {
    const URL file = URL::fileURL(downloaded("Chorus.aupreset").string());
    controller_->shareFile(file);
    const auto sheet = presented<platform::ui::UIActivityViewController>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->activityItems(), std::vector<URL>{file});
    EXPECT_EQ(sheet->title, "Share Preset File");
    EXPECT_EQ(sheet->modalPresentationStyle, platform::ui::UIModalPresentationStyle::popover);
    ASSERT_TRUE(sheet->popoverPresentationController());
    EXPECT_EQ(sheet->popoverPresentationController()->sourceView.lock(), controller_->view());
}

// A container folder named relative to the current folder, as a person may
// name it: the user set used to show the factory presets, and the tap on
// its first row loaded a factory preset.
TEST_F(EditorPresetsTest, APresetChosenInTheUserSetOfARelativeHomeIsThePersonsOwn) {
    writePresetFile(documents_ / "Presets/Factory/Warm Chorus.aupreset", makeState(kUnitDescription, {{3, 0.9f}}));
    writePresetFile(user() / "Mine.aupreset", makeState(kUnitDescription, {{3, 0.45f}}));
    const fs::path relative = fs::relative(home_, fs::current_path());
    ASSERT_TRUE(relative.is_relative()) << relative;
    platform::foundation::FileManager::setContainerHome(relative.string());

    controller_->presetsButton->press();
    platform::dispatch::RunLoop::main().runUntilIdle();
    const auto browser = presented<zov::FileViewControllerPresets>();
    ASSERT_TRUE(browser);
    browser->buttonUser->press();
    EXPECT_EQ(browser->FileTableViewPresets->mode, "user");
    browser->FileTableViewPresets->tapRow({0, 0});
    platform::dispatch::RunLoop::main().runUntilIdle();
    EXPECT_FLOAT_EQ(editedUnit().getParameter(3), 0.45f);
    EXPECT_EQ(banner(), "A preset was loaded.");
    EXPECT_FALSE(presented<zov::FileViewControllerPresets>()) << "the browser has closed";
    for (const std::string& line : printed_.take()) {
        EXPECT_FALSE(line.starts_with("Error:")) << line;
    }
}

TEST_F(EditorPresetsTest, ThePresetsButtonOpensTheBrowserAsTheEditorsDelegate) {
    controller_->presetsButton->press();
    platform::dispatch::RunLoop::main().runUntilIdle();
    const auto browser = presented<zov::FileViewControllerPresets>();
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->delegate.get(), controller_.get());
    EXPECT_EQ(printed_.take().front(), "showPresets");

    // The browser's Save button closes it, then the editor saves.
    browser->buttonSave->press();
    platform::dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(userFiles(), Lines{"New Preset.aupreset"});
    EXPECT_TRUE(presented<platform::ui::UIAlertController>()) << "the name prompt";
}

// A double press of the browser's Save, the second landing before the
// browser has gone (as a double click in the window does, both heard in one
// pass), saves once behind one prompt; and while that prompt is up, a save
// asked for makes nothing. Each press used to close the browser again and
// save, the second time behind the first one's prompt.
TEST_F(EditorPresetsTest, ADoublePressOfSaveSavesOnceBehindOnePrompt) {
    controller_->presetsButton->press();
    platform::dispatch::RunLoop::main().runUntilIdle();
    const auto browser = presented<zov::FileViewControllerPresets>();
    ASSERT_TRUE(browser);
    const auto save = browser->buttonSave->convertToWindow(
        {browser->buttonSave->bounds().midX(), browser->buttonSave->bounds().midY()});
    window_->tap(save);
    window_->tap(save);
    platform::dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(userFiles(), Lines{"New Preset.aupreset"});
    const auto prompt = presented<platform::ui::UIAlertController>();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->alertTitle(), "File name");
    EXPECT_EQ(prompt->textFields().front()->text(), "New Preset");

    controller_->onPresetFileSave();
    platform::dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(userFiles(), Lines{"New Preset.aupreset"});
    EXPECT_EQ(presented<platform::ui::UIAlertController>(), prompt);

    // Once it has been answered, the next save is made.
    answer("Cancel");
    controller_->onPresetFileSave();
    EXPECT_EQ(userFiles(), (Lines{"New Preset (1).aupreset", "New Preset.aupreset"}));
}

}  // namespace
