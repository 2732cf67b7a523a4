// Writers killed outright in the midst of the steps by which a file takes
// its place on a FAT stick mounted through FUSE, where no step does it
// alone: the next start in the folder finds what they recorded and puts
// every file at its own name, leaving nothing under another.

#include "platform/foundation/data_file.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/write_records.h"
#include "platform/foundation/writer_temporaries.h"
#include "tests/support/child_process.h"
#include "tests/support/fat_file_system.h"
#include "tests/support/killed_writer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <climits>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace write_records {

namespace fs = std::filesystem;
using platform::foundation::URL;

const std::string kOld = "the preset as it was";
const std::string kNew = "the preset as it is saved now";

// What a writer does: a new preset written where none was, a preset saved
// over, a preset renamed (as a host's import moves a file in), each on a
// folder that holds "Chorus.aupreset" and a person's two items named as
// temporaries are named.
struct Operation {
    const char* name;
    // What the folder may hold after the writer's end and one start: each
    // file a list of what it may hold; a file may be missing only where
    // "" is among them.
    std::map<std::string, std::vector<std::string>> after;
    // How many presets it may hold then: a renamed one at one name, not at
    // none nor at both.
    std::set<std::size_t> presets;
    // Steps among those it takes: the new file's temporary named in a
    // record, then made.
    std::set<std::string> steps;
    void (*write)(const fs::path& folder);
};

const std::set<std::string> kTemporarySteps{"temporary recorded", "temporary made"};

const std::string kPersonsFile = ".writing-keep12";
const std::string kPersonsFolder = ".writing-drafts";

const Operation kOperations[] = {
    {"a new preset",
     {{"Chorus.aupreset", {kOld}}, {"New Preset.aupreset", {"", kNew}}},
     {1, 2},
     kTemporarySteps,
     [](const fs::path& folder) {
         const std::vector<std::uint8_t> bytes(kNew.begin(), kNew.end());
         platform::foundation::writeExclusively(URL::fileURL((folder / "New Preset.aupreset").string()), bytes);
     }},
    {"a preset saved over",
     {{"Chorus.aupreset", {kOld, kNew}}},
     {1},
     kTemporarySteps,
     [](const fs::path& folder) {
         const std::vector<std::uint8_t> bytes(kNew.begin(), kNew.end());
         platform::foundation::writeAtomically(URL::fileURL((folder / "Chorus.aupreset").string()), bytes);
     }},
    {"a preset renamed",
     {{"Chorus.aupreset", {"", kOld}}, {"Renamed Chorus.aupreset", {"", kOld}}},
     {1},
     {"claim recorded", "claim made"},
     [](const fs::path& folder) {
         platform::foundation::FileManager::defaultManager().moveItem(
             URL::fileURL((folder / "Chorus.aupreset").string()),
             URL::fileURL((folder / "Renamed Chorus.aupreset").string()));
     }},
};

// Takes one operation (named by its index, its second argument) on the
// folder its first argument names, and is killed outright (SIGKILL) after
// the step its third argument counts, where the operation takes so many,
// having written the step's name to the file its fourth names.
class KilledWriterRole : public testing::Test {
    void TestBody() override {
        const auto arguments = zov::test::childArguments();
        const Operation& operation = kOperations[std::stoul(arguments.at(1))];
        zov::test::killAfterWriterSteps(std::stoi(arguments.at(2)), arguments.at(3));
        operation.write(arguments.at(0));
    }
};
[[maybe_unused]] const bool killedWriterRole = zov::test::registerChildRole<KilledWriterRole>("KilledWriter");

// The files of `folder` with what they hold, but the person's.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& name : zov::test::namesIn(folder)) {
        if (name != kPersonsFile && name != kPersonsFolder) {
            files[name] = fs::is_regular_file(folder / name) ? zov::test::readFile(folder / name) : "(not a file)";
        }
    }
    return files;
}

// On fusefat 0.3 a preset saved over is renamed aside, the new file takes
// its name and the old one goes; a writer killed between the first two
// steps (SIGKILL, a power cut, a host without the product's handler given
// SIGTERM) left both presets under hidden names, and no later start put
// either back: the browser's list of the person's presets was empty. A
// new name is claimed with a file of its own, and one killed while the
// claim stood left a 16- or 0-byte file at the name, which was taken for
// a preset; one killed just after it made a new file's temporary, before
// the record that names it, left it empty under its hidden name for good.
// Killed after each step in turn (the temporary's record and its making
// among them), of each operation on each fusefat there is here, the writer
// leaves a folder that one start mends: every preset, old or new, whole at
// its own name, no claim, nothing hidden left, the person's items named as
// temporaries are named as they were, and the file system whole as
// fsck.vfat sees it.
TEST(WriteRecords, AWriterKilledAtAnyStepOnFatLeavesEveryPresetAtItsNameAfterOneStart) {
    zov::test::TempDir dir;
    const std::string why = zov::test::onEachFatFileSystem(dir / "stick", [&](zov::test::FatFileSystem& fat) {
        int killed = 0;
        for (std::size_t index = 0; index < std::size(kOperations); ++index) {
            const Operation& operation = kOperations[index];
            SCOPED_TRACE(operation.name);
            std::set<std::string> cut;
            for (int step = 1;; ++step) {
                SCOPED_TRACE("killed after step " + std::to_string(step));
                const fs::path folder = fat.path() / (std::to_string(index) + " " + std::to_string(step));
                fs::create_directory(folder);
                zov::test::writeFile(folder / "Chorus.aupreset", kOld);
                zov::test::writeFile(folder / kPersonsFile, "the person's");
                fs::create_directory(folder / kPersonsFolder);
                zov::test::writeFile(folder / kPersonsFolder / "draft", "the person's draft");
                const std::string told = (dir / "step").string();
                zov::test::ChildProcess writer(
                    "KilledWriter", {folder.string(), std::to_string(index), std::to_string(step), told});
                const bool wasKilled = writer.endedBy(SIGKILL);
                cut.insert(zov::test::stepKilledAfter(told));
                platform::foundation::removeAbandonedTemporaries(folder.string());
                const auto files = filesIn(folder);
                for (const auto& [name, holds] : operation.after) {
                    const auto found = files.find(name);
                    const std::string held = found == files.end() ? "" : found->second;
                    EXPECT_NE(std::find(holds.begin(), holds.end(), held), holds.end())
                        << name << " holds \"" << held << "\"";
                }
                for (const auto& [name, held] : files) {
                    EXPECT_TRUE(operation.after.contains(name)) << name << " is left, holding \"" << held << "\"";
                }
                EXPECT_TRUE(operation.presets.contains(files.size())) << files.size() << " presets are left";
                EXPECT_EQ(zov::test::readFile(folder / kPersonsFile), "the person's");
                EXPECT_EQ(zov::test::readFile(folder / kPersonsFolder / "draft"), "the person's draft");
                if (!wasKilled) {
                    break;  // past its last step
                }
                ++killed;
                ASSERT_LT(step, 20) << "the writer takes more steps than any operation has";
            }
            for (const std::string& step : operation.steps) {
                EXPECT_TRUE(cut.contains(step)) << "no kill came after \"" << step << "\"";
            }
        }
        EXPECT_GT(killed, 0) << "no writer took a step that a kill could cut in two";
        fat.expectWholeOnceUnmounted();
    });
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
}

// Writes in `folder` a record of `kind` with `fields`, and leaves it there
// as a writer killed outright leaves it, or as another put it there; its
// name in `name`, where given.
void leaveRecord(const fs::path& folder, platform::foundation::WriteRecord::Kind kind,
                 const platform::foundation::WriteRecord::Fields& fields, std::string* name = nullptr) {
    const platform::foundation::FileDescriptor opened(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    auto record = platform::foundation::WriteRecord::write(opened.get(), folder.string(), kind, fields, false);
    ASSERT_TRUE(record) << "in " << folder;
    if (name != nullptr) {
        *name = record->name();
    }
    record->keep();
}

// A writer's own folder on such a file system is named in a record before
// it is made, with the record to be made in it, so that one a writer
// killed outright left as soon as it was made goes with the next start.
// A record is read by what it holds, never by a name's shape: the folder it
// names goes where it holds nothing but the record it names, and one that
// holds anything else stays as it is, whoever put it at that name; a record
// whose folder was never made goes alone.
TEST(WriteRecords, ARecordOfAWritersFolderRemovesNoMoreThanItNames) {
    const std::string folderName = ".writing-folder";
    const std::string recordName = ".writing-inside";
    struct Case {
        const char* name;
        bool made;
        std::vector<std::string> inside;
        bool removed;
    };
    const Case cases[] = {
        {"never made", false, {}, true},
        {"made, empty", true, {}, true},
        {"holding its record", true, {recordName}, true},
        {"holding another's file", true, {"draft"}, false},
        {"holding its record and another's file", true, {recordName, "draft"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zov::test::TempDir dir;
        if (c.made) {
            fs::create_directory(dir / folderName);
        }
        for (const auto& name : c.inside) {
            zov::test::writeFile(dir / folderName / name, "held " + name);
        }
        ASSERT_NO_FATAL_FAILURE(leaveRecord(dir.path(), platform::foundation::WriteRecord::Kind::folder,
                                            {{"name", folderName}, {"record", recordName}}));
        platform::foundation::removeAbandonedTemporaries(dir.str());
        EXPECT_EQ(zov::test::namesIn(dir.path()),
                  c.removed ? std::vector<std::string>{} : std::vector<std::string>{folderName});
        if (!c.removed) {
            EXPECT_EQ(zov::test::namesIn(dir / folderName), c.inside);
        }
    }
}

// On a stick or a share every file is the user's, so a record that someone
// else put in a folder there (a stick handed over, a team's share) reads as
// one of the user's writers': it may name no file outside its folder. A
// name that leads elsewhere (a path, "..", a link to a folder) is never
// renamed, removed or followed, whatever it holds: the user's files there
// stay as they are.
TEST(WriteRecords, ARecordNamesNothingOutsideItsFolder) {
    using platform::foundation::WriteRecord;
    struct Case {
        const char* name;
        WriteRecord::Kind kind;
        // Fields; "OUT" stands for the path of the folder beside the
        // record's, which holds the user's "empty" (0 bytes) and "victim".
        WriteRecord::Fields fields;
    };
    const std::string victim = "the user's own file";
    const Case cases[] = {
        {"a copy of a file above its folder",
         WriteRecord::Kind::copy,
         {{"file", "../outside/empty"}, {"source", "OUT/victim"}, {"made", "VICTIM"}}},
        {"a copy of a file through a link to a folder",
         WriteRecord::Kind::copy,
         {{"file", "Bank/empty"}, {"source", "OUT/victim"}, {"made", "VICTIM"}}},
        {"a claim at a name above its folder",
         WriteRecord::Kind::claim,
         {{"name", "../outside/empty"}, {"claim", "00"}, {"from", "Gone.aupreset"}, {"temporary", "no"},
          {"made", "VICTIM"}}},
        {"a claim of a temporary named by a path",
         WriteRecord::Kind::claim,
         {{"name", "New.aupreset"}, {"claim", "00"}, {"from", "OUT/victim"}, {"temporary", "yes"},
          {"made", "VICTIM"}}},
        {"a claim of a file named by a path",
         WriteRecord::Kind::claim,
         {{"name", "New.aupreset"}, {"claim", "00"}, {"from", "OUT/victim"}, {"temporary", "no"},
          {"made", "VICTIM"}}},
        {"a replacement by a file named by a path",
         WriteRecord::Kind::replacement,
         {{"name", "Moved.aupreset"}, {"aside", ".writing-aside1"}, {"new", "OUT/victim"}, {"temporary", "no"},
          {"old", "VICTIM"}, {"made", "VICTIM"}}},
        {"a replacement at a name above its folder",
         WriteRecord::Kind::replacement,
         {{"name", "../outside/victim"}, {"aside", ".writing-aside1"}, {"new", ".writing-newone"},
          {"temporary", "yes"}, {"old", "VICTIM"}, {"made", "VICTIM"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zov::test::TempDir dir;
        const fs::path folder = dir / "Presets";
        const fs::path outside = dir / "outside";
        fs::create_directory(folder);
        fs::create_directory(outside);
        zov::test::writeFile(outside / "empty", "");
        zov::test::writeFile(outside / "victim", victim);
        fs::create_directory_symlink(outside, folder / "Bank");
        const auto identity = platform::foundation::identityOf(AT_FDCWD, (outside / "victim").string());
        ASSERT_TRUE(identity);
        WriteRecord::Fields fields = c.fields;
        for (auto& [key, value] : fields) {
            if (value.starts_with("OUT/")) {
                value = (outside / value.substr(4)).string();
            } else if (value == "VICTIM") {
                value = platform::foundation::identityField(*identity);
            }
        }
        std::string recordName;
        ASSERT_NO_FATAL_FAILURE(leaveRecord(folder, c.kind, fields, &recordName));
        platform::foundation::removeAbandonedTemporaries(folder.string());
        EXPECT_EQ(zov::test::namesIn(outside), (std::vector<std::string>{"empty", "victim"}));
        EXPECT_EQ(zov::test::readFile(outside / "victim"), victim);
        for (const auto& name : zov::test::namesIn(folder)) {
            EXPECT_TRUE(name == "Bank" || name == recordName) << name << " was put in the folder";
        }
    }
}

// What a copy record names as the copy's source is opened only where it is
// a file: one that someone else put on a stick may name a device, which
// may act on being opened. A pipe shows whether it was opened.
TEST(WriteRecords, ACopyRecordOpensNoSourceButAFile) {
    using platform::foundation::WriteRecord;
    zov::test::TempDir dir;
    const fs::path folder = dir / "Presets";
    fs::create_directory(folder);
    zov::test::writeFile(folder / "Cut.aupreset", "cut");
    const fs::path pipe = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const platform::foundation::FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watch.isOpen());
    ASSERT_GE(::inotify_add_watch(watch.get(), pipe.c_str(), IN_OPEN), 0);
    // Larger than the copy, so that only the source could tell it.
    ASSERT_NO_FATAL_FAILURE(leaveRecord(folder, WriteRecord::Kind::copy,
                                        {{"file", "Cut.aupreset"},
                                         {"source", pipe.string()},
                                         {"made", platform::foundation::identityField({64, 0x1234})}}));
    platform::foundation::removeAbandonedTemporaries(folder.string());
    alignas(inotify_event) char events[sizeof(inotify_event) + NAME_MAX + 1];
    EXPECT_LT(::read(watch.get(), events, sizeof events), 0) << "the pipe was opened";
    EXPECT_EQ(zov::test::readFile(folder / "Cut.aupreset"), "cut");
}

// A record tells a file by its size and by its bytes at either end, so a
// large preset saved over with a change in its middle alone reads as the
// old one: a writer killed before it moved the old one aside left the new
// one under a temporary's name, and the next start, taking the old one at
// the name for the new, left that temporary for good. Killed at each point
// of the replacement, one start leaves one of them at the name and nothing
// under a temporary's.
TEST(WriteRecords, ALargePresetChangedInItsMiddleIsToldFromTheOld) {
    using platform::foundation::WriteRecord;
    const std::string oldBytes = std::string(200 * 1024, 'o');
    std::string newBytes = oldBytes;
    newBytes[100 * 1024] = 'n';
    const std::string name = "Chorus.aupreset";
    const std::string aside = ".writing-aside1";
    const std::string made = ".writing-newone";
    struct Case {
        const char* name;
        const char* atName;   // "old", "new" or nothing
        const char* atAside;  // the old one aside, or not
        bool madeStands;      // the new one under its temporary's name
    };
    const Case cases[] = {
        {"killed before the old one went aside", "old", nullptr, true},
        {"killed with the old one aside", nullptr, "old", true},
        {"killed with the new one in place", "new", "old", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zov::test::TempDir dir;
        const auto bytesOf = [&](const char* which) { return std::string(which) == "old" ? oldBytes : newBytes; };
        if (c.atName != nullptr) {
            zov::test::writeFile(dir / name, bytesOf(c.atName));
        }
        if (c.atAside != nullptr) {
            zov::test::writeFile(dir / aside, bytesOf(c.atAside));
        }
        if (c.madeStands) {
            zov::test::writeFile(dir / made, newBytes);
        }
        // What a record says of a file that holds `bytes`.
        const auto identityOf = [&](const std::string& bytes) {
            zov::test::writeFile(dir / "probe", bytes);
            const auto identity = platform::foundation::identityOf(AT_FDCWD, (dir / "probe").string());
            fs::remove(dir / "probe");
            return identity;
        };
        const auto oldIdentity = identityOf(oldBytes);
        const auto newIdentity = identityOf(newBytes);
        ASSERT_TRUE(oldIdentity && newIdentity);
        ASSERT_NO_FATAL_FAILURE(leaveRecord(dir.path(), WriteRecord::Kind::replacement,
                                            {{"name", name},
                                             {"aside", aside},
                                             {"new", made},
                                             {"temporary", "yes"},
                                             {"old", platform::foundation::identityField(*oldIdentity)},
                                             {"made", platform::foundation::identityField(*newIdentity)}}));
        platform::foundation::removeAbandonedTemporaries(dir.str());
        EXPECT_EQ(zov::test::namesIn(dir.path()), std::vector<std::string>{name});
        const std::string held = zov::test::readFile(dir / name);
        EXPECT_TRUE(held == oldBytes || held == newBytes);
    }
}

}  // namespace write_records
