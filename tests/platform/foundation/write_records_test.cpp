// Writers killed outright in the midst of the steps by which a file takes
// its place on a FAT stick mounted through FUSE, where no step does it
// alone: the next start in the folder finds what they recorded and puts
// every file at its own name, leaving nothing under another.

#include "platform/foundation/data_file.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/write_record_store.h"
#include "platform/foundation/write_records.h"
#include "platform/foundation/writer_temporaries.h"
#include "tests/support/child_process.h"
#include "tests/support/fat_file_system.h"
#include "tests/support/environment_variable.h"
#include "tests/support/killed_writer.h"
#include "tests/support/other_user.h"
#include "tests/support/printed_lines.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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

// Writes a record of `kind` with `fields` of steps in `folder`, and leaves
// it in the store as a writer killed outright leaves it; its name there in
// `name`, where given.
void leaveRecord(const fs::path& folder, platform::foundation::WriteRecord::Kind kind,
                 const platform::foundation::WriteRecord::Fields& fields, std::string* name = nullptr) {
    const platform::foundation::FileDescriptor opened(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    auto record = platform::foundation::WriteRecord::write(opened.get(), kind, fields, false);
    ASSERT_TRUE(record) << "of " << folder;
    if (name != nullptr) {
        *name = record->name();
    }
    record->keep();
}

// The names in the store, of every folder's records.
std::vector<std::string> namesInStore() {
    std::error_code ec;
    return fs::is_directory(platform::foundation::recordStorePath(), ec)
               ? zov::test::namesIn(platform::foundation::recordStorePath())
               : std::vector<std::string>{};
}

// Empties the store of what earlier tests left there on purpose.
void clearStore() {
    for (const auto& name : namesInStore()) {
        fs::remove(fs::path(platform::foundation::recordStorePath()) / name);
    }
}

// A writer's own folder on such a file system is named in a record from
// before it is made until it is removed, so that one a writer killed
// outright left, whatever it holds by then, goes with the next start, and
// its record with it. A folder that no record names stays as it is,
// whatever its name and whatever it holds. A record of one never made (or
// of a folder at that path that is another now: a stick of the same name)
// finds nothing, and is kept for the folder it was written for.
TEST(WriteRecords, ARecordOfAWritersFolderRemovesWhatItNamesAlone) {
    const std::string named = ".writing-folder";
    const std::string persons = ".writing-drafts";
    struct Case {
        const char* name;
        bool made;
        std::vector<std::string> inside;
    };
    const Case cases[] = {
        {"never made", false, {}},
        {"made, empty", true, {}},
        {"holding the copies of its writer", true, {"Chorus.aupreset", "Warm.aupreset"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zov::test::TempDir dir;
        if (c.made) {
            fs::create_directory(dir / named);
        }
        for (const auto& name : c.inside) {
            zov::test::writeFile(dir / named / name, "copied " + name);
        }
        zov::test::writeFile(dir / persons / "draft", "the person's draft");
        clearStore();
        ASSERT_NO_FATAL_FAILURE(
            leaveRecord(dir.path(), platform::foundation::WriteRecord::Kind::folder, {{"name", named}}));
        platform::foundation::removeAbandonedTemporaries(dir.str());
        EXPECT_EQ(zov::test::namesIn(dir.path()), std::vector<std::string>{persons});
        EXPECT_EQ(zov::test::readFile(dir / persons / "draft"), "the person's draft");
        EXPECT_EQ(namesInStore().size(), c.made ? 0u : 1u) << "its record is left";
        clearStore();
    }
}

// A record acts on what it names in its own folder alone, whatever it
// says: a name that leads elsewhere (a path, "..", a link to a folder) is
// never renamed, removed or followed, whatever it holds, and the user's
// files there stay as they are.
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

// Watches items for their opening (inotify): a pipe's reader or writer, a
// device that acts on it, a large file read whole.
class OpenWatch {
public:
    OpenWatch() : watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

    bool add(const fs::path& item) {
        const int number = ::inotify_add_watch(watch_.get(), item.c_str(), IN_OPEN);
        if (number >= 0) {
            names_[number] = item.string();
        }
        return number >= 0;
    }

    // The items opened since they were added.
    std::set<std::string> opened() {
        std::set<std::string> found;
        alignas(inotify_event) char events[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (ssize_t got; (got = ::read(watch_.get(), events, sizeof events)) > 0;) {
            for (char* at = events; at < events + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                found.insert(names_[event->wd]);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return found;
    }

private:
    platform::foundation::FileDescriptor watch_;
    std::map<int, std::string> names_;
};

// What a folder holds, below it: each entry's kind, and a file's bytes
// where it is small.
std::map<std::string, std::string> contentsBelow(const fs::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto status = entry.symlink_status();
        std::string held = fs::is_regular_file(status)
                               ? (fs::file_size(entry.path()) <= 4096 ? "file: " + zov::test::readFile(entry.path())
                                                                      : "file of " + std::to_string(fs::file_size(entry.path())))
                               : fs::is_directory(status) ? "folder" : "other";
        found[entry.path().lexically_relative(folder).string()] = held;
    }
    return found;
}

// Bytes read by this process so far (rchar of /proc/self/io); none where the
// kernel does not say.
std::optional<long long> bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string name;
    long long value = 0;
    while (io >> name >> value) {
        if (name == "rchar:") {
            return value;
        }
    }
    return std::nullopt;
}

// A file of `size` bytes at `path` that takes no room on the disk, but for
// `last` written as its last byte; false where the file system takes none.
bool makeSparseFile(const fs::path& path, off_t size, char last = '\0') {
    const platform::foundation::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    return file.isOpen() && ::ftruncate(file.get(), size) == 0 &&
           (last == '\0' || ::pwrite(file.get(), &last, 1, size - 1) == 1);
}

// A record tells what it names for the person's only where a writer of the
// person's left it in the person's own store, on this machine: a record
// that someone else left (in the folder it names, where another user who
// may write the folder, a stick handed over, a home restored from someone's
// backup or a folder of presets copied in with cp -r puts it; or in a store
// copied from another, whose records do not bear the numbers and birth
// times of their own files) is not acted on, whatever it says. Each is
// written as the product writes its own today, naming what such records
// named to remove or move the person's files: presets by their digest or
// their bytes, a factory preset, an empty preset, a note named as a
// temporary is, pipes and devices in the folder and outside it, a large
// file many times and a file larger than memory. Two starts later every
// file is as it was, the planted records too, and nothing was opened.
TEST(WriteRecords, RecordsThatSomeoneElseLeftChangeNothing) {
    using platform::foundation::WriteRecord;
    zov::test::TempDir dir;
    const fs::path presets = dir / "Presets";
    const fs::path outside = dir / "outside";
    const std::string paris = "<plist><dict><key>name</key><string>Paris Chorus</string></dict></plist>\n";
    zov::test::writeFile(presets / "User/Mine.aupreset", "mine");
    zov::test::writeFile(presets / "User/Empty.aupreset", "");
    zov::test::writeFile(presets / "User/.writing-notes1", "a note of the person's\n");
    zov::test::writeFile(presets / "Factory/Paris Chorus.aupreset", paris);
    fs::create_directories(outside);
    ASSERT_EQ(::mkfifo((presets / "User/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((outside / "pipe").c_str(), 0600), 0);
    const bool device = zov::test::makeCharacterDevice(outside / "null", 1, zov::test::kNullDevice);
    ASSERT_TRUE(makeSparseFile(outside / "large", 100 << 20, 'x'));
    const bool huge = makeSparseFile(outside / "huge", off_t{100} << 30);
    if (!device || !huge) {
        std::cout << "[  SKIPPED ] " << (device ? "" : "a device node (only root makes one) ")
                  << (huge ? "" : "a file of 100 GiB (the file system takes none)") << "\n";
    }
    const auto identity = [](const fs::path& file) {
        const auto found = platform::foundation::identityOf(AT_FDCWD, file.string());
        return found ? platform::foundation::identityField(*found) : std::string("4 0123456789abcdef");
    };
    const auto hex = [](const std::string& bytes) {
        return platform::foundation::bytesField({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
    };
    const std::string mine = identity(presets / "User/Mine.aupreset");
    struct Case {
        const char* name;
        const char* folder;  // of Presets
        WriteRecord::Kind kind;
        WriteRecord::Fields fields;
    };
    std::vector<Case> cases = {
        {"a claim that quotes a preset's bytes", "User", WriteRecord::Kind::claim,
         {{"name", "Mine.aupreset"}, {"claim", hex("mine")}, {"from", ".writing-aaaaaa"}, {"temporary", "yes"},
          {"made", mine}}},
        {"a claim that moves a preset over an empty one", "User", WriteRecord::Kind::claim,
         {{"name", "Empty.aupreset"}, {"claim", "00"}, {"from", "Mine.aupreset"}, {"temporary", "no"},
          {"made", mine}}},
        {"a claim of a preset as its temporary", "User", WriteRecord::Kind::claim,
         {{"name", "Other.aupreset"}, {"claim", "00"}, {"from", "Mine.aupreset"}, {"temporary", "yes"},
          {"made", mine}}},
        {"a replacement that renames a preset", "User", WriteRecord::Kind::replacement,
         {{"name", "Renamed.aupreset"}, {"aside", ".writing-aside1"}, {"new", "Mine.aupreset"}, {"temporary", "no"},
          {"old", mine}, {"made", mine}}},
        {"a pending file that is the person's note", "User", WriteRecord::Kind::pending,
         {{"name", ".writing-notes1"}}},
        {"a copy cut short that is an empty preset", "", WriteRecord::Kind::copy,
         {{"file", "User/Empty.aupreset"}, {"source", (outside / "large").string()},
          {"made", identity(outside / "large")}}},
        {"a claim of a factory preset by its bytes", "Factory", WriteRecord::Kind::claim,
         {{"name", "Paris Chorus.aupreset"}, {"claim", hex(paris)}, {"from", ".writing-bbbbbb"}, {"temporary", "yes"},
          {"made", identity(presets / "Factory/Paris Chorus.aupreset")}}},
        {"a replacement whose files are pipes and a device", "User", WriteRecord::Kind::replacement,
         {{"name", "pipe"}, {"aside", ".writing-aside1"}, {"new", (outside / "null").string()}, {"temporary", "no"},
          {"old", mine}, {"made", mine}}},
        {"a copy of a pipe and a device", "", WriteRecord::Kind::copy,
         {{"file", "User/pipe"}, {"source", (outside / "pipe").string()}, {"made", mine},
          {"file", "User/Mine.aupreset"}, {"source", (outside / "null").string()}, {"made", "64 0123456789abcdef"}}},
        {"a copy of a file larger than memory", "", WriteRecord::Kind::copy,
         {{"file", "User/Mine.aupreset"}, {"source", (outside / "huge").string()}, {"made", identity(outside / "huge")}}},
    };
    Case large{"a large file named twenty times", "", WriteRecord::Kind::copy, {}};
    for (int named = 0; named < 20; ++named) {
        large.fields.insert(large.fields.end(), {{"file", "User/Mine.aupreset"},
                                                 {"source", (outside / "large").string()},
                                                 {"made", identity(outside / "large")}});
    }
    cases.push_back(large);
    const auto before = contentsBelow(dir.path());
    for (const bool inFolder : {true, false}) {
        SCOPED_TRACE(inFolder ? "left in the folder it names" : "in a store copied from another");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const fs::path folder = presets / c.folder;
            std::string name;
            ASSERT_NO_FATAL_FAILURE(leaveRecord(folder, c.kind, c.fields, &name));
            const fs::path genuine = fs::path(platform::foundation::recordStorePath()) / name;
            const std::string bytes = zov::test::readFile(genuine);
            fs::remove(genuine);
            const fs::path planted = inFolder ? folder / ".writing-record" : genuine;
            zov::test::writeFile(planted, bytes);
            fs::permissions(planted, fs::perms::owner_read | fs::perms::owner_write);
            OpenWatch watch;
            for (const char* item : {"User/pipe"}) {
                ASSERT_TRUE(watch.add(presets / item));
            }
            for (const char* item : {"pipe", "null", "large", "huge"}) {
                if (fs::exists(fs::symlink_status(outside / item))) {
                    ASSERT_TRUE(watch.add(outside / item));
                }
            }
            for (int start = 0; start < 2; ++start) {
                for (const fs::path& used : {presets, presets / "User", presets / "Factory"}) {
                    platform::foundation::removeAbandonedTemporaries(used.string());
                }
            }
            EXPECT_EQ(watch.opened(), std::set<std::string>{});
            EXPECT_EQ(zov::test::readFile(planted), bytes);
            fs::remove(planted);
            EXPECT_EQ(contentsBelow(dir.path()), before);
        }
    }
}

// A record of the person's own is bounded in what it costs a start, too,
// whatever it names: each file's identity is read once, however often the
// record names it, and no file is read whole into memory. A copy record
// that names a large file twenty times reads it once, and one whose source
// is larger than memory reads a little of it; every file stays, as none is
// a copy cut short.
TEST(WriteRecords, ARecordsWorkIsBoundedWhateverItNames) {
    clearStore();
    using platform::foundation::WriteRecord;
    zov::test::TempDir dir;
    const fs::path presets = dir / "Presets";
    constexpr off_t kLarge = 64 << 20;
    fs::create_directories(presets / "User");
    ASSERT_TRUE(makeSparseFile(presets / "User/Large.aupreset", kLarge, 'x'));
    zov::test::writeFile(presets / "User/Mine.aupreset", "mine");
    ASSERT_TRUE(makeSparseFile(dir / "source", kLarge + 1, 'y'));
    const bool huge = makeSparseFile(dir / "huge", off_t{100} << 30);
    const auto source = platform::foundation::identityOf(AT_FDCWD, (dir / "source").string());
    ASSERT_TRUE(source);
    WriteRecord::Fields fields;
    for (int named = 0; named < 20; ++named) {
        fields.insert(fields.end(), {{"file", "User/Large.aupreset"},
                                     {"source", (dir / "source").string()},
                                     {"made", platform::foundation::identityField(*source)}});
    }
    if (huge) {
        fields.insert(fields.end(), {{"file", "User/Mine.aupreset"},
                                     {"source", (dir / "huge").string()},
                                     {"made", platform::foundation::identityField({off_t{100} << 30, 1})}});
    }
    ASSERT_NO_FATAL_FAILURE(leaveRecord(presets, WriteRecord::Kind::copy, fields));
    const auto before = bytesReadSoFar();
    platform::foundation::removeAbandonedTemporaries(presets.string());
    const auto after = bytesReadSoFar();
    EXPECT_EQ(zov::test::namesIn(presets / "User"), (std::vector<std::string>{"Large.aupreset", "Mine.aupreset"}));
    EXPECT_EQ(zov::test::readFile(presets / "User/Mine.aupreset"), "mine");
    if (before && after) {
        // The copy once, and as much of its source.
        EXPECT_LT(*after - *before, 2 * kLarge + (4 << 20)) << "a file was read more than once";
    } else {
        std::cout << "[  SKIPPED ] the count of bytes read: the kernel does not say (/proc/self/io)\n";
    }
}

// A start finds the records of every folder below the presets' in the
// store, without reading the folders (a folder of thousands of hidden files
// on a stick takes seconds to read), and reaches each folder by the path its
// writer had: one that leads elsewhere now (someone who may write the
// Presets folder put a link to a folder of the person's at its name) is
// left as it is, and so is what it leads to.
TEST(WriteRecords, RecordsOfTheFoldersBelowAreFinishedWhereTheyStillLead) {
    clearStore();
    using platform::foundation::WriteRecord;
    zov::test::TempDir dir;
    const fs::path presets = dir / "Presets";
    for (const char* folder : {"User", "Factory/Classic"}) {
        zov::test::writeFile(presets / folder / ".writing-aaaaaa", "half a preset");
        ASSERT_NO_FATAL_FAILURE(leaveRecord(presets / folder, WriteRecord::Kind::pending, {{"name", ".writing-aaaaaa"}}));
    }
    zov::test::writeFile(dir / "elsewhere/.writing-aaaaaa", "the person's");
    fs::rename(presets / "User", dir / "moved");
    fs::create_directory_symlink(dir / "elsewhere", presets / "User");
    platform::foundation::removeAbandonedTemporariesBelow(presets.string());
    EXPECT_EQ(zov::test::namesIn(presets / "Factory/Classic"), std::vector<std::string>{});
    EXPECT_EQ(zov::test::readFile(dir / "elsewhere/.writing-aaaaaa"), "the person's");
    EXPECT_EQ(zov::test::readFile(dir / "moved/.writing-aaaaaa"), "half a preset");
    EXPECT_EQ(namesInStore().size(), 1u) << "the record of the folder that leads elsewhere is kept";
    clearStore();
}

// Leaves in `folder` what a writer of "Chorus.aupreset" killed with the
// old preset aside leaves: that, the new one under its temporary's name,
// and the records of its steps and of the new one's making.
void leaveSaveCutShort(const fs::path& folder) {
    zov::test::writeFile(folder / ".writing-aside1", kOld);
    zov::test::writeFile(folder / ".writing-newone", kNew);
    leaveRecord(folder, platform::foundation::WriteRecord::Kind::pending, {{"name", ".writing-newone"}});
    const auto identity = [&](const std::string& name) {
        return platform::foundation::identityField(*platform::foundation::identityOf(AT_FDCWD, (folder / name).string()));
    };
    leaveRecord(folder, platform::foundation::WriteRecord::Kind::replacement,
                {{"name", "Chorus.aupreset"},
                 {"aside", ".writing-aside1"},
                 {"new", ".writing-newone"},
                 {"temporary", "yes"},
                 {"old", identity(".writing-aside1")},
                 {"made", identity(".writing-newone")}});
}

// Takes one start in `folder`, where leaveSaveCutShort() left a save cut
// short whose way is free, and expects it to put the saved preset at its
// name, leave nothing else there and keep no record.
void expectSaveFinishedByOneStart(const fs::path& folder) {
    platform::foundation::removeAbandonedTemporaries(folder.string());
    EXPECT_EQ(zov::test::namesIn(folder), std::vector<std::string>{"Chorus.aupreset"});
    EXPECT_EQ(zov::test::readFile(folder / "Chorus.aupreset"), kNew);
    EXPECT_EQ(namesInStore(), std::vector<std::string>{});
}

// A record whose files another's file stands in the way of (a file put at
// the name of a preset saved over, after the writer was killed between its
// steps) is left, the files it names where they are (the new one too, which
// the record of its making would remove), and said once, by its folder: a
// later start says nothing, and once the way is free puts the saved preset
// at its name.
TEST(WriteRecords, ARecordThatCannotBeFinishedIsSaidOnce) {
    clearStore();
    using platform::foundation::WriteRecord;
    zov::test::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(leaveSaveCutShort(dir.path()));
    zov::test::writeFile(dir / "Chorus.aupreset", "another's");
    zov::test::PrintedLines lines;
    lines.take();
    const std::vector<std::string> left{".writing-aside1", ".writing-newone", "Chorus.aupreset"};
    platform::foundation::removeAbandonedTemporaries(dir.str());
    EXPECT_EQ(lines.take(), std::vector<std::string>{"WARNING: What a write that was cut short left in the folder '" +
                                                     dir.str() +
                                                     "' could not be put in order: it is left as it is, and tried "
                                                     "again at later starts."});
    EXPECT_EQ(zov::test::namesIn(dir.path()), left);
    platform::foundation::removeAbandonedTemporaries(dir.str());
    EXPECT_EQ(lines.take(), std::vector<std::string>{});
    EXPECT_EQ(zov::test::namesIn(dir.path()), left);
    fs::remove(dir / "Chorus.aupreset");
    expectSaveFinishedByOneStart(dir.path());
    EXPECT_EQ(lines.take(), std::vector<std::string>{});
}

// Records are kept by the path of their folder, and a stick of the same
// name mounted there in the meantime (a copy of the person's, taken before
// the writer was killed) is another folder at that path: a start there
// finds nothing of what a record names, and keeps it, so that the next start
// with the person's own stick puts the preset saved over back at its name.
// It took the copy's preset, at its name, for the old one that never left,
// and dropped the record: the person's preset stayed under hidden names for
// good.
TEST(WriteRecords, AnotherFolderAtTheSamePathLeavesTheRecordsForTheFolderTheyNamed) {
    clearStore();
    zov::test::TempDir dir;
    const fs::path stick = dir / "stick";
    ASSERT_NO_FATAL_FAILURE(leaveSaveCutShort(stick));
    // Its copy, taken before, mounted at the same path.
    fs::rename(stick, dir / "away");
    zov::test::writeFile(stick / "Chorus.aupreset", kOld);
    platform::foundation::removeAbandonedTemporaries(stick.string());
    EXPECT_EQ(zov::test::namesIn(stick), std::vector<std::string>{"Chorus.aupreset"});
    EXPECT_EQ(zov::test::readFile(stick / "Chorus.aupreset"), kOld);
    fs::rename(stick, dir / "copy");
    fs::rename(dir / "away", stick);
    expectSaveFinishedByOneStart(stick);
}

// The store is found at the start of every look, whatever else it holds: a
// folder's records among thousands of others' (of folders that are gone,
// or copies that bear no birth of their own) are read all the same.
TEST(WriteRecords, AFoldersRecordsAreFoundAmongThousandsOfOthers) {
    using platform::foundation::WriteRecord;
    clearStore();
    zov::test::TempDir dir;
    zov::test::writeFile(dir / ".writing-aaaaaa", "half a preset");
    ASSERT_NO_FATAL_FAILURE(leaveRecord(dir.path(), WriteRecord::Kind::pending, {{"name", ".writing-aaaaaa"}}));
    const fs::path store = platform::foundation::recordStorePath();
    for (int other = 0; other < 5000; ++other) {
        zov::test::writeFile(store / ("00000000deadbeef-x" + std::to_string(other) + ".record"), "");
    }
    platform::foundation::removeAbandonedTemporaries(dir.str());
    EXPECT_EQ(zov::test::namesIn(dir.path()), std::vector<std::string>{});
    clearStore();
}

// Run with another person's home (root through sudo -E keeps HOME), a
// writer makes nothing in it: the folders for its records would be root's,
// and the person could write none of their own there after. Its steps go
// unrecorded instead.
TEST(WriteRecords, NoFolderForRecordsIsMadeInAnotherUsersHome) {
    if (!zov::test::canActAsOtherUsers()) {
        GTEST_SKIP() << "only the superuser makes a home of another user's";
    }
    zov::test::TempDir dir;
    const fs::path home = dir / "person";
    fs::create_directory(home);
    ASSERT_EQ(::chown(home.c_str(), zov::test::anotherUser(), static_cast<gid_t>(-1)), 0);
    const zov::test::EnvironmentVariable state("XDG_STATE_HOME", std::nullopt);
    const zov::test::EnvironmentVariable person("HOME", home.string());
    const platform::foundation::FileDescriptor folder(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    EXPECT_FALSE(platform::foundation::WriteRecord::write(folder.get(), platform::foundation::WriteRecord::Kind::pending,
                                                          {{"name", ".writing-aaaaaa"}}, false));
    EXPECT_EQ(zov::test::namesIn(home), std::vector<std::string>{});
}

// A record whose writer was killed before its first step finds nothing it
// names, and is kept for a while for the folder it was written for (a stick
// mounted elsewhere meanwhile): from then on it acts on nothing that the
// person made since. A preset moved over another's name, its writer killed
// before the old one went aside, is not put at that name once the person
// removed the old one; a preset renamed, its writer killed before it
// claimed the new name, is not moved over the empty file the person made
// at that name.
TEST(WriteRecords, ARecordThatFoundNothingLeavesWhatThePersonDidSince) {
    using platform::foundation::WriteRecord;
    struct Case {
        const char* name;
        WriteRecord::Kind kind;
        WriteRecord::Fields fields;
        std::function<void(const fs::path&)> since;
        std::map<std::string, std::string> after;
    };
    const auto identity = [](const fs::path& file) {
        return platform::foundation::identityField(*platform::foundation::identityOf(AT_FDCWD, file.string()));
    };
    zov::test::TempDir dir;
    zov::test::writeFile(dir / "probe", kNew);
    const std::string made = identity(dir / "probe");
    zov::test::writeFile(dir / "probe", kOld);
    const std::string old = identity(dir / "probe");
    const Case cases[] = {
        {"a preset moved over another's name, the old one removed since", WriteRecord::Kind::replacement,
         {{"name", "Chorus.aupreset"}, {"aside", ".writing-aside1"}, {"new", "Draft.aupreset"}, {"temporary", "no"},
          {"old", old}, {"made", made}},
         [](const fs::path& folder) { fs::remove(folder / "Chorus.aupreset"); },
         {{"Draft.aupreset", kNew}}},
        {"a preset renamed, an empty file made at the new name since", WriteRecord::Kind::claim,
         {{"name", "Renamed.aupreset"}, {"claim", "0123456789abcdef0123456789abcdef"}, {"from", "Draft.aupreset"},
          {"temporary", "no"}, {"made", made}},
         [](const fs::path& folder) { zov::test::writeFile(folder / "Renamed.aupreset", ""); },
         {{"Chorus.aupreset", kOld}, {"Draft.aupreset", kNew}, {"Renamed.aupreset", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearStore();
        zov::test::TempDir folder;
        zov::test::writeFile(folder / "Chorus.aupreset", kOld);
        zov::test::writeFile(folder / "Draft.aupreset", kNew);
        ASSERT_NO_FATAL_FAILURE(leaveRecord(folder.path(), c.kind, c.fields));
        platform::foundation::removeAbandonedTemporaries(folder.str());
        c.since(folder.path());
        platform::foundation::removeAbandonedTemporaries(folder.str());
        std::map<std::string, std::string> held;
        for (const auto& name : zov::test::namesIn(folder.path())) {
            held[name] = zov::test::readFile(folder / name);
        }
        EXPECT_EQ(held, c.after);
        EXPECT_EQ(namesInStore().size(), 1u) << "it is kept for its folder";
    }
    clearStore();
}

}  // namespace write_records
