// Which file a preset's name leads to in a preset folder.

#include "platform/audiounit/au_audio_unit_preset.h"

#include "platform/audiounit/au_audio_unit.h"
#include "platform/audiounit/os_status_error.h"
#include "platform/plist/value.h"
#include "tests/support/apple_double_files.h"
#include "tests/support/expect_os_status.h"
#include "tests/support/fat_file_system.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using platform::audiounit::AUAudioUnit;
using platform::audiounit::AUAudioUnitPreset;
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

// A unit that keeps its user presets in a folder, through the base's store.
class PresetKeepingUnit : public AUAudioUnit {
public:
    explicit PresetKeepingUnit(fs::path folder)
        : AUAudioUnit({platform::audiounit::fourCharCode("aufx"), platform::audiounit::fourCharCode("test"),
                       platform::audiounit::fourCharCode("Zovt"), 0, 0}),
          folder_(std::move(folder)) {}
    bool supportsUserPresets() override { return true; }

protected:
    std::optional<URL> userPresetsFolder() override { return URL::fileURL(folder_.string()); }

private:
    fs::path folder_;
};

// On a FAT stick, where capital and small letters are one, a preset whose
// file's extension is in capitals ("Chorus.AUPRESET", as an import keeps
// it) is loaded from that file, as saves and deletes find it, also the
// moment after a save replaced it; the name of another preset ("chorus"),
// which the disk takes for this one's, loads nothing.
TEST(PresetFileTest, OnFatAPresetIsLoadedFromItsOwnFile) {
    TempDir dir;
    const zov::test::FatFileSystem fat(dir / "fat");
    if (!fat.mounted()) {
        GTEST_SKIP() << fat.whyNot();
    }
    writeFile(fat.path() / "Chorus.AUPRESET",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n");
    PresetKeepingUnit unit(fat.path());
    platform::plist::Dictionary state;
    state.set("name", platform::plist::Value("Chorus, saved again"));
    unit.setFullState(state);
    unit.saveUserPreset(AUAudioUnitPreset{-1, "Chorus"});
    EXPECT_EQ(unit.presetState(AUAudioUnitPreset{-1, "Chorus"}), state);
    zov::test::expectOSStatus(platform::audiounit::kAudioUnitErr_InvalidFilePath,
                              [&] { unit.presetState(AUAudioUnitPreset{-1, "chorus"}); });
    EXPECT_EQ(zov::test::namesIn(fat.path()), std::vector<std::string>{"Chorus.AUPRESET"});
}

constexpr const char* kEmptyPreset =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n";

// A Mac copying presets to a FAT stick leaves beside each the file of its
// extra data, "._Mine.aupreset", which hosts listed as the preset "._Mine"
// that then failed to load. It is known by its name and its first four
// bytes together, as a regular file: what differs in either is listed as it
// was, and nothing of what stands there is changed, nor opened where it is
// no file.
TEST(PresetFileTest, WhatAMacKeepsBesideAPresetIsListedAsNone) {
    enum class Kind { file, link, pipe };
    struct Case {
        std::string entry;
        std::string bytes;
        Kind kind;
        std::vector<std::string> listed;
    };
    const std::string mac = zov::test::appleDoubleBytes();
    const Case cases[] = {
        {"._Mine.aupreset", mac, Kind::file, {"Mine"}},
        {"._Mine.AUPRESET", mac, Kind::file, {"Mine"}},
        {"._Mine.aupreset", mac + std::string(70000, 'r'), Kind::file, {"Mine"}},  // a resource fork after it
        {"._Mine.aupreset", kEmptyPreset, Kind::file, {"._Mine", "Mine"}},  // the person's, named so
        {"._Mine.aupreset", mac.substr(0, 3), Kind::file, {"._Mine", "Mine"}},
        {"._Mine.aupreset", zov::test::appleSingleBytes(), Kind::file, {"._Mine", "Mine"}},
        {"Yours.aupreset", mac, Kind::file, {"Mine", "Yours"}},
        {"._Mine.aupreset", mac, Kind::link, {"._Mine", "Mine"}},  // the person's link, to whatever
        {"._Mine.aupreset", "", Kind::pipe, {"._Mine", "Mine"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry + " of " + std::to_string(c.bytes.size()) + " bytes, kind " +
                     std::to_string(static_cast<int>(c.kind)));
        TempDir dir;
        const fs::path presets = dir / "User";
        writeFile(presets / "Mine.aupreset", kEmptyPreset);
        switch (c.kind) {
            case Kind::file: writeFile(presets / c.entry, c.bytes); break;
            case Kind::link:
                writeFile(dir / "elsewhere", c.bytes);
                fs::create_symlink(dir / "elsewhere", presets / c.entry);
                break;
            case Kind::pipe: ASSERT_EQ(::mkfifo((presets / c.entry).c_str(), 0600), 0); break;
        }
        PresetKeepingUnit unit(presets);
        std::vector<std::string> listed;
        for (const auto& preset : unit.userPresets()) {
            listed.push_back(preset.name);
        }
        EXPECT_EQ(listed, c.listed) << "userPresets()";
        // A new preset takes no name that a file stands at, the Mac's included.
        const std::set<std::string> taken = {fs::path(c.entry).stem().string(), "Mine"};
        EXPECT_EQ(presetNames(URL::fileURL(presets.string())), taken) << "presetNames()";
        if (c.kind != Kind::pipe) {
            EXPECT_EQ(zov::test::readFile(presets / c.entry), c.bytes);
        }
        const auto left = zov::test::namesIn(presets);
        EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), (std::set<std::string>{c.entry, "Mine.aupreset"}));
    }
}

// Where the Mac's file stands, on a FAT stick as on any disk: a host's
// deletion of the preset leaves it, and a save or a deletion of a preset of
// its name is refused, so that it stays as the Mac wrote it.
TEST(PresetFileTest, WhatAMacKeepsBesideAPresetOutlivesItAndIsNeverWrittenOver) {
    const std::string mac = zov::test::appleDoubleBytes();
    const auto keptBy = [&](const fs::path& folder) {
        writeFile(folder / "Mine.aupreset", kEmptyPreset);
        writeFile(folder / "._Mine.aupreset", mac);
        writeFile(folder / "Other.aupreset", kEmptyPreset);
        writeFile(folder / "._Other.aupreset", mac);
        PresetKeepingUnit unit(folder);
        EXPECT_EQ(unit.userPresets(), (std::vector<AUAudioUnitPreset>{{-1, "Mine"}, {-2, "Other"}}));

        unit.setFullState(platform::plist::Dictionary());
        zov::test::expectOSStatus(platform::audiounit::kAudioUnitErr_InvalidFilePath,
                                  [&] { unit.saveUserPreset(AUAudioUnitPreset{-3, "._Mine"}); });
        zov::test::expectOSStatus(platform::audiounit::kAudioUnitErr_InvalidFilePath,
                                  [&] { unit.deleteUserPreset(AUAudioUnitPreset{-3, "._Other"}); });
        unit.deleteUserPreset(AUAudioUnitPreset{-1, "Mine"});
        EXPECT_EQ(unit.userPresets(), (std::vector<AUAudioUnitPreset>{{-1, "Other"}}));
        EXPECT_EQ(zov::test::namesIn(folder),
                  (std::vector<std::string>{"._Mine.aupreset", "._Other.aupreset", "Other.aupreset"}));
        EXPECT_EQ(zov::test::readFile(folder / "._Mine.aupreset"), mac);
        EXPECT_EQ(zov::test::readFile(folder / "._Other.aupreset"), mac);
    };
    TempDir dir;
    {
        SCOPED_TRACE("here");
        keptBy(dir / "User");
    }
    const std::string why = zov::test::onEachFatFileSystem(dir / "stick", [&](zov::test::FatFileSystem& fat) {
        keptBy(fat.path() / "User");
    });
    if (!why.empty()) {
        std::cout << "[  SKIPPED ] on a FAT stick: " << why << "\n";
    }
}

}  // namespace
