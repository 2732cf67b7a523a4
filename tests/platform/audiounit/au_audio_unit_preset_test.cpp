// Which file a preset's name leads to in a preset folder.

#include "platform/audiounit/au_audio_unit_preset.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::audiounit::presetFileURL;
using platform::audiounit::presetNames;
using platform::foundation::URL;
using zov::test::TempDir;
using zov::test::writeFile;

// "<name>.aupreset" first, else the first entry in name order whose
// extension reads "aupreset" in other letters, else "<name>.aupreset".
TEST(PresetFileTest, ANameLeadsToItsPresetWhateverTheLettersOfItsExtension) {
    struct Case {
        std::vector<std::string> entries;
        std::string file;
    };
    const Case cases[] = {
        {{"a.aupreset"}, "a.aupreset"},
        {{"a.AUPRESET"}, "a.AUPRESET"},
        {{"a.AUPRESET", "a.aupreset"}, "a.aupreset"},
        {{"a.AuPreset", "a.AUPRESET"}, "a.AUPRESET"},
        {{"b.AUPRESET", "a.b.AUPRESET", "a.AUPRESET.bak", "A.AUPRESET"}, "a.aupreset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries.front());
        TempDir dir;
        for (const auto& entry : c.entries) {
            writeFile(dir / entry, "x");
        }
        const URL folder = URL::fileURL(dir.str());
        EXPECT_EQ(presetFileURL(folder, "a").path(), (dir / c.file).string()) << "before a listing";
        (void)presetNames(folder);
        EXPECT_EQ(presetFileURL(folder, "a").path(), (dir / c.file).string()) << "after a listing";
    }
}

// What a listing found is kept for the next look-ups; a folder that changes
// after it still leads each name to where its preset is now.
TEST(PresetFileTest, APresetIsFoundWhereItIsNowAfterTheFolderChanged) {
    TempDir dir;
    writeFile(dir / "a.AUPRESET", "x");
    writeFile(dir / "b.AuPreset", "x");
    const URL folder = URL::fileURL(dir.str());
    ASSERT_EQ(presetNames(folder), (std::set<std::string>{"a", "b"}));
    const auto fileOf = [&](const std::string& name) { return fs::path(presetFileURL(folder, name).path()); };

    fs::rename(dir / "a.AUPRESET", dir / "a.Aupreset");
    EXPECT_EQ(fileOf("a"), dir / "a.Aupreset") << "renamed";
    writeFile(dir / "a.aupreset", "x");
    EXPECT_EQ(fileOf("a"), dir / "a.aupreset") << "the plain spelling comes first, as ever";
    fs::remove(dir / "b.AuPreset");
    EXPECT_EQ(fileOf("b"), dir / "b.aupreset") << "gone: the name's own file, which is not there";
    writeFile(dir / "c.AUPRESET", "x");
    EXPECT_EQ(fileOf("c"), dir / "c.AUPRESET") << "added after the listing";
    fs::remove(dir / "c.AUPRESET");
    writeFile(dir / "b.AUPRESET", "x");
    EXPECT_EQ(fileOf("b"), dir / "b.AUPRESET") << "back under another spelling";
}

// A folder named like a preset holds no preset: the name leads past it to
// the file that the user presets list under that name, wherever the folder
// sorts, before a listing and after one. Without such a file the folder
// still stands for the name.
TEST(PresetFileTest, AFolderNamedLikeAPresetIsPassedOver) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> folders;
        std::string file;
    };
    const Case cases[] = {
        {{"a.Aupreset"}, {"a.AUPRESET"}, "a.Aupreset"},
        {{"a.AUPRESET"}, {"a.aupreset"}, "a.AUPRESET"},
        {{"a.aupreset"}, {"a.AUPRESET"}, "a.aupreset"},
        {{}, {"a.AUPRESET"}, "a.AUPRESET"},
        {{}, {"a.aupreset", "a.AUPRESET"}, "a.aupreset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folders.front());
        TempDir dir;
        for (const auto& folder : c.folders) {
            writeFile(dir / folder / "inside.aupreset", "x");
        }
        for (const auto& file : c.files) {
            writeFile(dir / file, "x");
        }
        const URL folder = URL::fileURL(dir.str());
        EXPECT_EQ(presetFileURL(folder, "a").path(), (dir / c.file).string()) << "before a listing";
        (void)presetNames(folder);
        EXPECT_EQ(presetFileURL(folder, "a").path(), (dir / c.file).string()) << "after a listing";
    }
}

}  // namespace
