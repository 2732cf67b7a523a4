#include "presets/file_distributor.h"

#include "platform/dispatch/run_loop.h"
#include "platform/error.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data_file.h"
#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/file_manager.h"
#include "platform/line_sink.h"
#include "platform/foundation/writer_temporaries.h"
#include "tests/support/child_process.h"
#include "tests/support/fat_file_system.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/killed_writer.h"
#include "tests/support/other_user.h"
#include "tests/support/plain_file_system.h"
#include "tests/support/printed_lines.h"
#include "tests/support/special_files.h"
#include "tests/support/system_call_filter.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watched_calls.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::foundation::Bundle;
using platform::foundation::FileDescriptor;
using platform::foundation::FileManager;
using platform::foundation::URL;
using zov::FileDistributor;
using zov::test::readFile;
using zov::test::TempDir;
using zov::test::writeFile;

const std::string kPresets = "FileDistributor::providePresets() : ";

// Names below a folder, relative to it, sorted.
std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> names;
    if (!fs::is_directory(root)) {
        return names;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        names.push_back(fs::relative(entry.path(), root).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Makes a folder's contents impossible to remove, for the failure paths: an
// immutable file for root, who passes every permission check, and a folder
// without write permission for everyone else.
class Undeletable {
public:
    explicit Undeletable(const fs::path& folder) : folder_(folder), file_(folder / "locked") {
        writeFile(file_, "locked");
        if (::geteuid() == 0) {
            immutable_ = setImmutable(true);
        } else {
            fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
            immutable_ = true;
        }
    }
    ~Undeletable() {
        if (::geteuid() == 0) {
            setImmutable(false);
        } else {
            fs::permissions(folder_, fs::perms::owner_all);
        }
    }
    bool active() const { return immutable_; }

private:
    bool setImmutable(bool on) {
        const int fd = ::open(file_.c_str(), O_RDONLY);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    fs::path folder_;
    fs::path file_;
    bool immutable_ = false;
};

class FileDistributorTest : public testing::Test {
protected:
    void SetUp() override {
        platform::dispatch::RunLoop::main().reset();
        writeFile(bundle_ / "Presets/Warm Chorus.aupreset", "warm");
        writeFile(bundle_ / "Presets/Classic/Wide Chorus.aupreset", "wide");
        writeFile(bundle_ / "Presets/info.txt", "Factory presets");
        writeFile(bundle_ / "Distribution Folder/readme.txt", "hello");
        Bundle::setMainBundleURL(URL::fileURL(bundle_.string()));
        FileManager::setContainerHome(home_.string());
    }
    void TearDown() override {
        Bundle::setMainBundleURL(std::nullopt);
        FileManager::setContainerHome(std::nullopt);
    }
    std::vector<std::string> lines() { return printed_.take(); }

    TempDir dir_;
    fs::path bundle_ = dir_ / "Riv_Eriruz_Erazudare.appex";
    fs::path home_ = dir_ / "home";
    fs::path documents_ = home_ / "Documents";
    fs::path factory_ = documents_ / "Presets/Factory";
    zov::test::PrintedLines printed_;
    const std::vector<std::string> factorySet_{"Classic", "Classic/Wide Chorus.aupreset", "Warm Chorus.aupreset",
                                               "info.txt"};
};

TEST_F(FileDistributorTest, FreshDocumentsGetTheFactorySetOnce) {
    FileDistributor distributor;
    distributor.providePresets();
    const std::string source = (bundle_ / "Presets").string();
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "FileDistributor::providePresets(): The distribution resource folder was found at: " + source,
                           kPresets + "The source folder for presets is at: " + source,
                           kPresets + "The destination folder for presets is at: " + factory_.string(),
                           kPresets + "Presets successfully provided."}));
    EXPECT_EQ(tree(factory_), factorySet_);
    EXPECT_EQ(tree(documents_ / "Presets"), std::vector<std::string>({".Factory.complete", "Factory",
                                                                       "Factory/Classic",
                                                                       "Factory/Classic/Wide Chorus.aupreset",
                                                                       "Factory/Warm Chorus.aupreset",
                                                                       "Factory/info.txt"}))
        << "nothing but the mark is left beside the installed folder";
    ASSERT_TRUE(distributor.destinationURL);
    EXPECT_EQ(distributor.destinationURL->path(), factory_.string());

    // The user deletes a factory preset and edits another: the next start
    // leaves the folder as it is.
    fs::remove(factory_ / "Warm Chorus.aupreset");
    writeFile(factory_ / "info.txt", "edited");
    printed_.take();
    FileDistributor().providePresets();
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "FileDistributor::providePresets(): The distribution resource folder was found at: " + source,
                           kPresets + "NOTE: Presets folder already exist. Skipping installation."}));
    EXPECT_FALSE(fs::exists(factory_ / "Warm Chorus.aupreset"));
    EXPECT_EQ(readFile(factory_ / "info.txt"), "edited");
}

TEST_F(FileDistributorTest, UserFolderBesideIsLeftAlone) {
    writeFile(documents_ / "Presets/User/Mine.aupreset", "mine");
    FileDistributor().providePresets();
    EXPECT_EQ(tree(factory_), factorySet_);
    EXPECT_EQ(tree(documents_ / "Presets/User"), std::vector<std::string>{"Mine.aupreset"});
    EXPECT_EQ(readFile(documents_ / "Presets/User/Mine.aupreset"), "mine");
}

// A file or a link at the destination counts as installed. A folder without
// the mark of a completed installation (left empty by an earlier listing,
// or cut short) gets what it lacks, keeps what it holds, and from then on
// counts as installed.
TEST_F(FileDistributorTest, WhatStandsAtTheDestinationDecidesTheInstallation) {
    struct Case {
        const char* name;
        std::function<void()> make;
        bool completed;
    };
    const Case cases[] = {
        {"plain file", [&] { writeFile(factory_, "not a folder"); }, false},
        {"dangling link", [&] {
             fs::create_directories(factory_.parent_path());
             fs::create_symlink(dir_ / "gone", factory_);
         }, false},
        {"empty folder", [&] { fs::create_directories(factory_); }, true},
        {"partly filled folder", [&] { writeFile(factory_ / "info.txt", "edited"); }, true},
        {"link to a partly filled folder of the person's", [&] {
             writeFile(dir_ / "elsewhere/info.txt", "edited");
             fs::create_directories(factory_.parent_path());
             fs::create_symlink(dir_ / "elsewhere", factory_);
         }, true},
    };
    const std::string skipped = kPresets + "NOTE: Presets folder already exist. Skipping installation.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(documents_);
        fs::remove_all(dir_ / "elsewhere");
        c.make();
        const auto before = fs::exists(factory_ / "info.txt") ? readFile(factory_ / "info.txt") : "";
        printed_.take();
        FileDistributor().providePresets();
        const auto logged = lines();
        if (!c.completed) {
            EXPECT_EQ(logged.size(), 2u);
            EXPECT_EQ(logged.back(), skipped);
            EXPECT_TRUE(tree(factory_).empty());
            continue;
        }
        ASSERT_EQ(logged.size(), 5u);
        EXPECT_EQ(logged[1], kPresets + "NOTE: Presets folder is not complete. Completing installation.");
        EXPECT_EQ(logged[4], kPresets + "Presets successfully provided.");
        EXPECT_EQ(tree(factory_), factorySet_);
        EXPECT_EQ(readFile(factory_ / "info.txt"), before.empty() ? "Factory presets" : before);

        fs::remove(factory_ / "Warm Chorus.aupreset");
        FileDistributor().providePresets();
        EXPECT_EQ(lines().back(), skipped);
        EXPECT_FALSE(fs::exists(factory_ / "Warm Chorus.aupreset"));
    }
}

// Waits until what is changed now is stamped later than `file` was last
// modified: file systems stamp times from a clock that moves in ticks, so
// a change right after another may bear its time. `probe` is a scratch
// file on the same file system.
void waitForTheClockToPass(const fs::path& file, const fs::path& probe) {
    struct stat marked {};
    ASSERT_EQ(::stat(file.c_str(), &marked), 0);
    for (int attempt = 0; attempt < 1000000; ++attempt) {
        writeFile(probe, "");
        struct stat now {};
        ASSERT_EQ(::stat(probe.c_str(), &now), 0);
        if (now.st_ctim.tv_sec > marked.st_mtim.tv_sec ||
            (now.st_ctim.tv_sec == marked.st_mtim.tv_sec && now.st_ctim.tv_nsec > marked.st_mtim.tv_nsec)) {
            fs::remove(probe);
            return;
        }
    }
    FAIL() << "the file system's clock did not move";
}

// An earlier version wrote the mark of a completed installation before the
// presets were on the disk: a power cut soon after the first start left
// the mark beside empty presets, which every later start kept ("Skipping
// installation"), the browser listed at 0 bytes and loaded nothing. A
// start that finds presets the installation made empty, or of zeros alone,
// installs them again; what the person changed, made or removed there
// since stays as it is, empty too.
TEST_F(FileDistributorTest, PresetsFoundEmptyBesideTheMarkAreInstalledAgain) {
    writeFile(bundle_ / "Presets/Deleted.aupreset", "deleted");
    // What the power cut left: the names of the set, and then the mark.
    writeFile(factory_ / "Warm Chorus.aupreset", "");
    writeFile(factory_ / "Classic/Wide Chorus.aupreset", std::string(512, '\0'));
    writeFile(factory_ / "info.txt", "");
    writeFile(factory_ / "Deleted.aupreset", "");
    const fs::path mark = documents_ / "Presets/.Factory.complete";
    writeFile(mark, "");
    // What the person did since: emptied a preset, made an empty one of
    // their own, deleted one.
    waitForTheClockToPass(mark, dir_ / "probe");
    fs::remove(factory_ / "info.txt");
    writeFile(factory_ / "info.txt", "");
    writeFile(factory_ / "Mine.aupreset", "");
    fs::remove(factory_ / "Deleted.aupreset");

    FileDistributor().providePresets();
    const std::string source = (bundle_ / "Presets").string();
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "FileDistributor::providePresets(): The distribution resource folder was found at: " + source,
                  kPresets + "NOTE: Presets folder holds empty or unreadable presets. Installing them again.",
                  kPresets + "The source folder for presets is at: " + source,
                  kPresets + "The destination folder for presets is at: " + factory_.string(),
                  kPresets + "Presets successfully provided."}));
    EXPECT_EQ(readFile(factory_ / "Warm Chorus.aupreset"), "warm");
    EXPECT_EQ(readFile(factory_ / "Classic/Wide Chorus.aupreset"), "wide");
    EXPECT_EQ(readFile(factory_ / "info.txt"), "");
    EXPECT_EQ(readFile(factory_ / "Mine.aupreset"), "");
    EXPECT_EQ(tree(factory_), (std::vector<std::string>{"Classic", "Classic/Wide Chorus.aupreset", "Mine.aupreset",
                                                        "Warm Chorus.aupreset", "info.txt"}));

    FileDistributor().providePresets();
    EXPECT_EQ(lines().back(), kPresets + "NOTE: Presets folder already exist. Skipping installation.");
}

// What the starts below say and leave, each as someone who may start the
// plug-in with the documents folder of the person who owns it.
enum class Who {
    self,       // the person (the test's own user)
    owner,      // the person, where the test's user is the superuser and the presets nobody's
    fullDisk,   // the person, where no file longer than 4 KiB can be written
};

// Makes the presets what an earlier version's installation left where the
// power went soon after the first start: those in `emptied` empty, the
// others whole, and then the mark, empty, as it wrote it; all of them
// `owner`'s where that is given.
void installAsAnEarlierVersion(const fs::path& bundle, const fs::path& documents, const std::set<std::string>& emptied,
                               std::optional<uid_t> owner = std::nullopt) {
    const fs::path source = bundle / "Presets";
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        const fs::path relative = fs::relative(entry.path(), source);
        if (entry.is_regular_file()) {
            writeFile(documents / "Presets/Factory" / relative,
                      emptied.contains(relative.string()) ? "" : readFile(entry.path()));
        }
    }
    const fs::path mark = documents / "Presets/.Factory.complete";
    if (owner) {
        for (const auto& entry : fs::recursive_directory_iterator(documents)) {
            ASSERT_EQ(::lchown(entry.path().c_str(), *owner, *owner), 0) << entry.path();
        }
        ASSERT_EQ(::chown(documents.c_str(), *owner, *owner), 0);
    }
    // After every file it stands for, their changes of owner included.
    writeFile(mark, "");
    if (owner) {
        ASSERT_EQ(::chown(mark.c_str(), *owner, *owner), 0);
    }
}

// The installer's cases where what it installs, repairs and says was wrong:
// another user's start vouched for presets it could not repair, so that
// the person's own never looked again; a folder the person had filled (on
// a new machine, without the mark) was completed with a mark that had the
// person's emptied presets installed again at the next start, and a
// read-only one fail at every start; one preset that could not be installed
// again stopped the others; and one name the file system refused stopped
// the whole installation, with an ERROR at every start that named no file.
// A complete folder without the mark that the person may not write (their
// read-only copy, a teammate's folder through a link) said at every start
// that it could not copy the presets, naming no folder, and was never
// marked: a staging folder was made in it before anything was found
// missing. The names a disk refused were never installed once the
// documents moved to one that takes them. Each case: what each start says
// after its first line, and what stays.

TEST_F(FileDistributorTest, TheInstallerPutsWhatItCanAndSaysTheRestOnce) {
    const std::string source = (bundle_ / "Presets").string();
    const std::string found = "FileDistributor::providePresets(): The distribution resource folder was found at: " +
                              source;
    const std::vector<std::string> at{kPresets + "The source folder for presets is at: " + source,
                                      kPresets + "The destination folder for presets is at: " + factory_.string()};
    const auto saying = [&](std::vector<std::string> first, bool installing, std::vector<std::string> then) {
        if (installing) {
            first.insert(first.end(), at.begin(), at.end());
        }
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    const std::string skipping = kPresets + "NOTE: Presets folder already exist. Skipping installation.";
    const std::string repairing =
        kPresets + "NOTE: Presets folder holds empty or unreadable presets. Installing them again.";
    const std::string completing = kPresets + "NOTE: Presets folder is not complete. Completing installation.";
    const std::string provided = kPresets + "Presets successfully provided.";
    const std::string installingNamed =
        kPresets + "NOTE: Presets folder lacks presets that could not be installed before. Installing them.";
    const std::string large(64 * 1024, 'x');
    const fs::path mark = documents_ / "Presets/.Factory.complete";
    // What a FAT file system says of a name it does not take: asked of one
    // of its own, as the cases are made after their lines.
    std::string refusal;
    {
        const zov::test::FatFileSystem probe(dir_ / "probe");
        if (probe.mounted() && ::mkdir((probe.path() / "Asunción").c_str(), 0755) != 0) {
            refusal = platform::Error::posix(errno).localizedDescription;
        }
    }
    std::optional<zov::test::FatFileSystem> fat;
    std::optional<zov::test::ReadOnlyFolder> readOnly;
    const fs::path teammates = dir_ / "teammate";
    const auto installSet = [&](const fs::path& folder, const std::set<std::string>& leaving = {}) {
        for (const auto& [name, bytes] : std::map<std::string, std::string>{
                 {"Warm Chorus.aupreset", "warm"}, {"Classic/Wide Chorus.aupreset", "wide"},
                 {"info.txt", "Factory presets"}}) {
            if (!leaving.contains(name)) {
                writeFile(folder / name, bytes);
            }
        }
    };
    // Makes `folder` read-only once `fill` filled it; why it cannot be, or
    // empty.
    const auto readOnlyOnce = [&](const fs::path& folder, const std::function<void()>& fill) {
        readOnly.emplace(folder);
        fill();
        return readOnly->makeReadOnly() ? std::string() : std::string("this process can make no folder read-only");
    };
    // What a write in a ReadOnlyFolder fails with: root's is a read-only
    // file system, anyone else's a folder without write permission.
    const std::string mayNotBeWritten =
        kPresets + "WARNING: The presets that the folder '" + factory_.string() +
        "' lacks were not installed: it may not be written (" +
        platform::Error::posix(::geteuid() == 0 ? EROFS : EACCES).localizedDescription + ").";
    // A folder that the person may not look into may not be written either.
    const std::string mayNotBeLookedInto =
        kPresets + "WARNING: The presets that the folder '" + factory_.string() +
        "' lacks were not installed: it may not be written (" + platform::Error::posix(EACCES).localizedDescription +
        ").";
    // The person whom permissions bind: the superuser starts as nobody.
    const Who person = ::geteuid() == 0 ? Who::owner : Who::self;
    // The set with two names that FAT does not take, on a FAT file system;
    // why it cannot be, or empty.
    const auto presetsWithNamesFatRefuses = [&] {
        writeFile(bundle_ / "Presets/Asunción Chorus.aupreset", "asuncion");
        writeFile(bundle_ / "Presets/Classic/São Tomé Chorus.aupreset", "sao tome");
        fat.emplace(documents_);
        return !fat->mounted()   ? fat->whyNot()
               : refusal.empty() ? std::string("this FAT file system takes every name")
                                 : std::string();
    };
    // What the first start there says: each refused name, once.
    const auto firstStartOnFat =
        saying({}, true,
               {kPresets + "WARNING: The preset 'Asunción Chorus.aupreset' was not installed: the file system "
                           "does not take its name (" + refusal + ").",
                kPresets + "WARNING: The preset 'Classic/São Tomé Chorus.aupreset' was not installed: the file "
                           "system does not take its name (" + refusal + ").",
                kPresets + "WARNING: Presets provided, but for the 2 named above."});
    // Moves the documents off the FAT file system, as a person copies their
    // home to a new disk: hidden files too.
    const auto moveOffFat = [&] {
        const fs::path moved = dir_ / "moved";
        fs::copy(documents_, moved, fs::copy_options::recursive);
        fat.reset();
        fs::remove_all(documents_);
        fs::rename(moved, documents_);
    };

    struct Start {
        Who who;
        std::vector<std::string> said;
        std::function<void()> before = {};  // what happens before it
    };
    struct Case {
        const char* what;
        // Makes the case; why it cannot be made here, or empty.
        std::function<std::string()> make;
        std::vector<Start> starts;
        std::map<std::string, std::string> stays;  // Factory's files, with what they hold
        std::optional<std::string> mark;           // none where it is not written
        // The start from which on nothing is made or removed in Factory's
        // folders; none where it is not asked.
        std::optional<std::size_t> untouchedFrom = std::nullopt;
    };
    const std::vector<Case> cases{
        {"another user's start finds presets it may not install again",
         [&] {
             if (!zov::test::canActAsOtherUsers()) {
                 return std::string(zov::test::kActsAsOtherUsersOnlyAsRoot);
             }
             fs::permissions(dir_.path(), fs::perms(0777));
             installAsAnEarlierVersion(bundle_, documents_, {"Warm Chorus.aupreset"}, zov::test::kNobody);
             return std::string();
         },
         {{Who::self, {skipping}}, {Who::owner, saying({repairing}, true, {provided})}},
         {{"Warm Chorus.aupreset", "warm"}, {"Classic/Wide Chorus.aupreset", "wide"}, {"info.txt", "Factory presets"}},
         "on the disk\n"},
        {"the person's folder completed, with a preset emptied and one emptied and read-only",
         [&] {
             writeFile(factory_ / "Warm Chorus.aupreset", "");
             writeFile(factory_ / "info.txt", "");
             fs::permissions(factory_ / "info.txt", fs::perms(0444));
             return std::string();
         },
         {{Who::self, saying({completing}, true, {provided})}, {Who::self, {skipping}}},
         {{"Warm Chorus.aupreset", ""}, {"Classic/Wide Chorus.aupreset", "wide"}, {"info.txt", ""}},
         "on the disk\n"},
        {"a preset that cannot be installed again",
         [&] {
             writeFile(bundle_ / "Presets/Large.aupreset", large);
             installAsAnEarlierVersion(bundle_, documents_, {"Warm Chorus.aupreset", "Large.aupreset"});
             return std::string();
         },
         {{Who::fullDisk,
           saying({repairing}, true,
                  {kPresets + "ERROR: Could not install the preset 'Large.aupreset' again: File too large",
                   kPresets + "WARNING: Presets provided, but for the 1 named above."})},
          {Who::self, {skipping}}},
         {{"Warm Chorus.aupreset", "warm"},
          {"Classic/Wide Chorus.aupreset", "wide"},
          {"info.txt", "Factory presets"},
          {"Large.aupreset", ""}},
         "on the disk\nnot on the disk: Large.aupreset\n"},
        {"names the file system refuses",
         presetsWithNamesFatRefuses,
         {{Who::self,
           firstStartOnFat},
          {Who::self, {skipping}}},
         {{"Warm Chorus.aupreset", "warm"}, {"Classic/Wide Chorus.aupreset", "wide"}, {"info.txt", "Factory presets"}},
         "on the disk\nnot on the disk: Asunción Chorus.aupreset\nnot on the disk: Classic/São Tomé Chorus.aupreset\n",
         1},
        {"names a FAT disk refused, once the documents moved to a disk that takes them",
         presetsWithNamesFatRefuses,
         {{Who::self,
           firstStartOnFat},
          {Who::self,
           saying({installingNamed}, true,
                  {kPresets + "The preset 'Asunción Chorus.aupreset' was installed.",
                   kPresets + "The preset 'Classic/São Tomé Chorus.aupreset' was installed.", provided}),
           moveOffFat},
          {Who::self, {skipping}}},
         {{"Warm Chorus.aupreset", "warm"},
          {"Classic/Wide Chorus.aupreset", "wide"},
          {"info.txt", "Factory presets"},
          {"Asunción Chorus.aupreset", "asuncion"},
          {"Classic/São Tomé Chorus.aupreset", "sao tome"}},
         "on the disk\n"},
        // As a start of this version or an earlier one wrote it on another
        // disk; what it names that is not a preset of the set, or not
        // below the folder, stays named.
        {"names a mark lists as not on the disk, on a disk that takes them",
         [&] {
             writeFile(bundle_ / "Presets/Asunción Chorus.aupreset", "asuncion");
             writeFile(bundle_ / "Presets/Back\\n slash.aupreset", "backslash");
             writeFile(bundle_ / "Presets/Line\nfeed.aupreset", "line feed");
             writeFile(bundle_ / "Presets/Classic/São Tomé Chorus.aupreset", "sao tome");
             writeFile(bundle_ / "outside.aupreset", "outside");
             installSet(factory_);
             writeFile(mark, "on the disk\nnot on the disk: Asunción Chorus.aupreset\n"
                             "not on the disk: Back\\\\n slash.aupreset\nnot on the disk: ../outside.aupreset\n"
                             "not on the disk: Classic/São Tomé Chorus.aupreset\nnot on the disk: Gone.aupreset\n"
                             "not on the disk: Line\\nfeed.aupreset\n");
             return std::string();
         },
         {{Who::self,
           saying({installingNamed}, true,
                  {kPresets + "The preset 'Asunción Chorus.aupreset' was installed.",
                   kPresets + "The preset 'Back\\\\n slash.aupreset' was installed.",
                   kPresets + "The preset 'Classic/São Tomé Chorus.aupreset' was installed.",
                   kPresets + "The preset 'Line\\nfeed.aupreset' was installed.",
                   kPresets + "WARNING: Presets provided, but for 2 that could not be installed."})},
          {Who::self, {skipping}}},
         {{"Warm Chorus.aupreset", "warm"},
          {"Classic/Wide Chorus.aupreset", "wide"},
          {"info.txt", "Factory presets"},
          {"Asunción Chorus.aupreset", "asuncion"},
          {"Back\\n slash.aupreset", "backslash"},
          {"Line\nfeed.aupreset", "line feed"},
          {"Classic/São Tomé Chorus.aupreset", "sao tome"}},
         "on the disk\nnot on the disk: ../outside.aupreset\nnot on the disk: Gone.aupreset\n"},
        {"a complete folder of the person's without the mark",
         [&] {
             installSet(factory_);
             return std::string();
         },
         {{Who::self, {skipping}}, {Who::self, {skipping}}},
         {{"Warm Chorus.aupreset", "warm"}, {"Classic/Wide Chorus.aupreset", "wide"}, {"info.txt", "Factory presets"}},
         "on the disk\n",
         0},
        {"a complete folder of the person's without the mark, that they may not write",
         [&] { return readOnlyOnce(factory_, [&] { installSet(factory_); }); },
         {{Who::self, {skipping}}, {Who::self, {skipping}}},
         {{"Warm Chorus.aupreset", "warm"}, {"Classic/Wide Chorus.aupreset", "wide"}, {"info.txt", "Factory presets"}},
         "on the disk\n"},
        {"a complete folder without the mark, where the mark may not be written either",
         [&] { return readOnlyOnce(documents_ / "Presets", [&] { installSet(factory_); }); },
         {{Who::self, {skipping}}, {Who::self, {skipping}}},
         {{"Warm Chorus.aupreset", "warm"}, {"Classic/Wide Chorus.aupreset", "wide"}, {"info.txt", "Factory presets"}},
         std::nullopt,
         0},
        {"a teammate's folder through a link, that lacks presets and that the person may not write",
         [&] {
             const std::string why =
                 readOnlyOnce(teammates, [&] { installSet(teammates, {"Classic/Wide Chorus.aupreset"}); });
             fs::create_directories(factory_.parent_path());
             fs::create_symlink(teammates, factory_);
             return why;
         },
         {{Who::self, saying({completing}, true, {mayNotBeWritten})}, {Who::self, {skipping}}},
         {{"Warm Chorus.aupreset", "warm"}, {"info.txt", "Factory presets"}},
         "on the disk\nnot on the disk: Classic\n"},
        // Its owner lets no one else in: what it holds cannot be known, and
        // is named in the mark as lacking. Once the person is let in, what
        // it lacks is installed, and what stands there is named no more.
        {"a teammate's folder through a link, that the person may not look into",
         [&] {
             installSet(teammates, {"Classic/Wide Chorus.aupreset"});
             fs::create_directories(factory_.parent_path());
             fs::create_symlink(teammates, factory_);
             if (::geteuid() != 0) {
                 fs::permissions(teammates, fs::perms::none);
                 return std::string();
             }
             if (!zov::test::canActAsOtherUsers()) {
                 return std::string(zov::test::kActsAsOtherUsersOnlyAsRoot);
             }
             // The person is nobody, the teammate the superuser.
             fs::permissions(dir_.path(), fs::perms(0777));
             fs::permissions(teammates, fs::perms::owner_all, fs::perm_options::replace);
             for (const fs::path& made : {home_, documents_, documents_ / "Presets", factory_}) {
                 EXPECT_EQ(::lchown(made.c_str(), zov::test::kNobody, zov::test::kNobodyGroup), 0) << made;
             }
             return std::string();
         },
         {{person, saying({completing}, true, {mayNotBeLookedInto})},
          {person, {skipping}},
          {person,
           saying({installingNamed}, true, {kPresets + "The preset 'Classic' was installed.", provided}),
           [&] { fs::permissions(teammates, fs::perms(::geteuid() == 0 ? 0777 : 0700)); }}},
         {{"Warm Chorus.aupreset", "warm"}, {"Classic/Wide Chorus.aupreset", "wide"}, {"info.txt", "Factory presets"}},
         "on the disk\n"},
        {"a folder of the person's that lacks presets and that no mark can be written for",
         [&] {
             return readOnlyOnce(documents_ / "Presets", [&] {
                 installSet(factory_, {"Warm Chorus.aupreset"});
                 fs::permissions(factory_, fs::perms(0555));
             });
         },
         {{Who::self, saying({completing}, true, {mayNotBeWritten})},
          {Who::self, saying({completing}, true, {mayNotBeWritten})}},
         {{"Classic/Wide Chorus.aupreset", "wide"}, {"info.txt", "Factory presets"}},
         std::nullopt},
    };
    // Told of every entry made, removed or renamed in Factory's folders.
    const auto watchFactory = [&] {
        FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        for (const fs::path& folder : {factory_, factory_ / "Classic"}) {
            EXPECT_GE(::inotify_add_watch(watch.get(), folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO),
                      0)
                << folder;
        }
        return watch;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fat.reset();
        readOnly.reset();
        for (const fs::path& folder : {home_, teammates}) {
            zov::test::openFoldersForRemoval(folder);
            fs::remove_all(folder);
        }
        fs::remove_all(bundle_);
        writeFile(bundle_ / "Presets/Warm Chorus.aupreset", "warm");
        writeFile(bundle_ / "Presets/Classic/Wide Chorus.aupreset", "wide");
        writeFile(bundle_ / "Presets/info.txt", "Factory presets");
        if (const std::string why = c.make(); !why.empty()) {
            std::cout << "[  SKIPPED ] " << c.what << ": " << why << "\n";
            continue;
        }
        FileDescriptor watch;
        lines();
        for (const Start& start : c.starts) {
            if (start.before) {
                start.before();
            }
            if (c.untouchedFrom == static_cast<std::size_t>(&start - c.starts.data())) {
                watch = watchFactory();
            }
            std::vector<std::string> expected{found};
            expected.insert(expected.end(), start.said.begin(), start.said.end());
            if (start.who == Who::owner) {
                const int answer = zov::test::runAsUser(zov::test::kNobody, [&] {
                    FileDistributor().providePresets();
                    const auto said = lines();
                    for (const auto& line : said) {
                        std::cerr << "said as the owner: " << line << "\n";
                    }
                    return said == expected ? 0 : 1;
                });
                EXPECT_EQ(answer, 0) << "the owner's start said other lines (above)";
                continue;
            }
            {
                std::optional<zov::test::FileSizeLimit> fullDisk;
                if (start.who == Who::fullDisk) {
                    fullDisk.emplace(4096);
                }
                FileDistributor().providePresets();
            }
            EXPECT_EQ(lines(), expected);
        }
        std::map<std::string, std::string> stays;
        for (const auto& entry : fs::recursive_directory_iterator(factory_)) {
            if (entry.is_regular_file()) {
                const std::string bytes = readFile(entry.path());
                stays[fs::relative(entry.path(), factory_).string()] =
                    bytes.size() == large.size() ? "the large preset" : bytes;
            }
        }
        EXPECT_EQ(stays, c.stays);
        EXPECT_EQ(fs::exists(mark) ? std::optional(readFile(mark)) : std::nullopt, c.mark);
        if (c.untouchedFrom) {
            char event[sizeof(inotify_event) + NAME_MAX + 1];
            EXPECT_LT(::read(watch.get(), event, sizeof event), 0) << "an entry was made or removed in Factory's folders";
            EXPECT_EQ(errno, EAGAIN);
        }
        for (const std::string& name : zov::test::namesIn(documents_ / "Presets")) {
            EXPECT_TRUE(name == "Factory" || name == ".Factory.complete") << name << " was left in Presets";
        }
        EXPECT_FALSE(fs::exists(bundle_ / "outside.aupreset") && fs::exists(documents_ / "Presets/outside.aupreset"))
            << "a name in the mark led out of the Factory folder";
        if (fat && fat->mounted()) {
            fat->expectWholeOnceUnmounted();
        }
    }
}

// Every start looked at every preset beside the mark of a completed
// installation, reading each one (all of them, at every instance of the
// plug-in a session made), and took a preset that its file system showed
// unchanged since the mark for one the installation made: one the person
// had emptied was installed again at every start where the clock had been
// set back since the mark, or where the file system stamps no change (FAT
// through FUSE). Only the mark of an earlier version, written before the
// presets were on the disk, has the presets looked at, once; a mark this
// version wrote, or made its own, is taken at its word.
TEST_F(FileDistributorTest, OnlyAnEarlierVersionsMarkHasThePresetsLookedAtAndOnce) {
    const fs::path mark = documents_ / "Presets/.Factory.complete";
    struct Case {
        const char* what;
        bool earlier;  // an earlier version installed the set and wrote the mark
    };
    for (const Case& c : {Case{"installed by this version", false}, Case{"installed by an earlier version", true}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(documents_);
        if (c.earlier) {
            writeFile(factory_ / "Warm Chorus.aupreset", "warm");
            writeFile(factory_ / "Classic/Wide Chorus.aupreset", "wide");
            writeFile(factory_ / "info.txt", "Factory presets");
            writeFile(mark, "");
        }
        FileDistributor().providePresets();
        lines();
        // The person empties a preset where it is; the file system's times
        // do not show it.
        fs::resize_file(factory_ / "Warm Chorus.aupreset", 0);
        const struct timespec later[2] = {{::time(nullptr) + 3600, 0}, {::time(nullptr) + 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, mark.c_str(), later, 0), 0);

        FileDistributor().providePresets();
        EXPECT_EQ(lines().back(), kPresets + "NOTE: Presets folder already exist. Skipping installation.");
        EXPECT_EQ(readFile(factory_ / "Warm Chorus.aupreset"), "");
        EXPECT_EQ(readFile(factory_ / "Classic/Wide Chorus.aupreset"), "wide");
    }
}

// Finds the mark of a set that an earlier version installed, with its
// calls watched: the set is on the disk before the mark is made to vouch
// for it.
class SyncedFoundSetRole : public FileDistributorTest {
    void TestBody() override {
        writeFile(factory_ / "Warm Chorus.aupreset", "warm");
        writeFile(factory_ / "Classic/Wide Chorus.aupreset", "wide");
        writeFile(factory_ / "info.txt", "Factory presets");
        writeFile(documents_ / "Presets/.Factory.complete", "");
        ASSERT_TRUE(zov::test::watchSyncsAndNamings());
        FileDistributor().providePresets();
        const auto calls = zov::test::takeWatchedCalls();
        ASSERT_EQ(lines().back(), kPresets + "NOTE: Presets folder already exist. Skipping installation.");
        const std::size_t marked = zov::test::lastNamingOf(calls, ".Factory.complete");
        ASSERT_LT(marked, calls.size()) << "the mark was not made to vouch for the set";
        struct stat factory {};
        ASSERT_EQ(::stat(factory_.c_str(), &factory), 0);
        EXPECT_LT(zov::test::syncOf(calls, factory), marked)
            << "the set was not on the disk before the mark vouched for it";
    }
};
[[maybe_unused]] const bool syncedFoundSetRole = zov::test::registerChildRole<SyncedFoundSetRole>("SyncedFoundSet");

// The presets an earlier version installed may not be on the disk yet when
// this version first finds them whole, moments later: its mark is made to
// vouch for them only once they are.
TEST_F(FileDistributorTest, AnEarlierVersionsMarkVouchesOnlyOnceItsSetIsOnTheDisk) {
    if (!zov::test::canWatchSyncsAndNamings()) {
        GTEST_SKIP() << "the kernel tells no process of its own calls (seccomp user notification)";
    }
    zov::test::ChildProcess child("SyncedFoundSet", {});
    EXPECT_TRUE(child.finished());
}

// Installs the factory presets with its calls watched, where nothing
// stands yet, or (its argument "completing") into a folder that lacks some:
// every file is on the disk before it, or the folder it came in, takes its
// name, and so is every folder that came whole; and each folder of the set
// (and the one that holds a new set) has its entries on the disk after the
// last name given in it and before the mark of the completed installation
// takes its own.
class SyncedInstallationRole : public FileDistributorTest {
    void TestBody() override {
        const bool completing = zov::test::childArguments().at(0) == "completing";
        if (completing) {
            writeFile(factory_ / "info.txt", "edited");
        }
        ASSERT_TRUE(zov::test::watchSyncsAndNamings());
        FileDistributor().providePresets();
        const auto calls = zov::test::takeWatchedCalls();
        ASSERT_EQ(lines().back(), kPresets + "Presets successfully provided.");
        const std::size_t marked = zov::test::lastNamingOf(calls, ".Factory.complete");
        ASSERT_LT(marked, calls.size()) << "no call gave the mark its name";
        // Where the item at `path` got its name: its own, or that of the
        // folder of the set it came in.
        const auto namingOf = [&](fs::path path) {
            for (;; path = path.parent_path()) {
                const std::size_t named = zov::test::lastNamingOf(calls, path.filename());
                if (named < calls.size() || path == factory_) {
                    return named;
                }
            }
        };
        std::vector<fs::path> folders{factory_};
        if (!completing) {
            folders.push_back(documents_ / "Presets");
        }
        for (const auto& item : fs::recursive_directory_iterator(factory_)) {
            struct stat status {};
            ASSERT_EQ(::lstat(item.path().c_str(), &status), 0) << item;
            if (S_ISDIR(status.st_mode)) {
                folders.push_back(item.path());
            }
            if (completing && item.path().filename() == "info.txt") {
                continue;  // the person's
            }
            const std::size_t named = namingOf(item.path());
            if (named == calls.size()) {
                EXPECT_TRUE(S_ISDIR(status.st_mode)) << "no call gave " << item << " its name";
                continue;  // a folder made in place
            }
            EXPECT_LT(zov::test::syncOf(calls, status), named)
                << item << " was not on the disk before it had its name";
        }
        for (const auto& folder : folders) {
            std::size_t lastGiven = 0;
            for (std::size_t i = 0; i < marked; ++i) {
                if (calls[i].kind == zov::test::WatchedCall::Kind::naming &&
                    fs::path(calls[i].name).parent_path() == folder) {
                    lastGiven = i;
                }
            }
            struct stat status {};
            ASSERT_EQ(::stat(folder.c_str(), &status), 0) << folder;
            EXPECT_LT(zov::test::syncOf(calls, status, lastGiven), marked)
                << "the entries of " << folder << " were not on the disk before the mark had its name";
        }
    }
};
[[maybe_unused]] const bool syncedInstallationRole =
    zov::test::registerChildRole<SyncedInstallationRole>("SyncedInstallation");

// The factory presets were copied without a sync and then marked as
// installed: a power cut soon after the first start left the mark beside
// empty presets. The mark is written once the presets are on the disk, a
// completed folder's too.
TEST_F(FileDistributorTest, TheMarkIsWrittenOnceThePresetsAreOnTheDisk) {
    if (!zov::test::canWatchSyncsAndNamings()) {
        GTEST_SKIP() << "the kernel tells no process of its own calls (seccomp user notification)";
    }
    for (const char* start : {"installing", "completing"}) {
        SCOPED_TRACE(start);
        zov::test::ChildProcess child("SyncedInstallation", {start});
        EXPECT_TRUE(child.finished());
    }
}

// The path a call gives a new item, or none: the folder a mkdir makes, the
// new name of a rename.
std::optional<fs::path> madeOrNamed(const seccomp_data& call) {
    int argument = -1;
    switch (call.nr) {
#ifdef SYS_mkdir
        case SYS_mkdir: argument = 0; break;
        case SYS_rename: argument = 1; break;
#endif
        case SYS_mkdirat: argument = 1; break;
        case SYS_renameat:
        case SYS_renameat2: argument = 3; break;
        default: return std::nullopt;
    }
    return fs::path(reinterpret_cast<const char*>(static_cast<std::uintptr_t>(call.args[argument])));
}

// Installs the factory presets as another start makes a folder of them,
// empty, at the moment this one puts its own there: the other start, killed
// before it could fill the folder, leaves it so. Its argument: "set", a
// first installation, which another start's Factory folder meets; or
// "folder", the completion of a Factory folder without "Classic", which
// another start's "Classic" meets.
class InstalledAsAnotherStartMakesAFolderRole : public FileDistributorTest {
    void TestBody() override {
        const bool set = zov::test::childArguments().at(0) == "set";
        if (!set) {
            writeFile(factory_ / "info.txt", "edited");
        }
        const fs::path other = set ? factory_ : factory_ / "Classic";
        // Started before the filter, so that its own calls are not told.
        std::promise<int> told;
        std::thread([&other, listener = told.get_future()]() mutable {
            const int fd = listener.get();
            const auto seen = [&other](const seccomp_notif& call) {
                if (madeOrNamed(call.data) == other) {
                    ::mkdir(other.c_str(), 0755);
                }
            };
            while (zov::test::letRunAfterSeeing(fd, seen)) {
            }
        }).detach();
        zov::test::SystemCallFilter tells;
        for (const long call : {
#ifdef SYS_mkdir
                 long{SYS_mkdir}, long{SYS_rename},
#endif
                 long{SYS_mkdirat}, long{SYS_renameat}, long{SYS_renameat2}}) {
            tells.tell(call);
        }
        const int listener = tells.installTelling();
        told.set_value(listener);
        ASSERT_GE(listener, 0);
        FileDistributor().providePresets();
        EXPECT_EQ(lines().back(), kPresets + "Presets successfully provided.");
        EXPECT_EQ(readFile(factory_ / "Classic/Wide Chorus.aupreset"), "wide");
        EXPECT_EQ(readFile(factory_ / "Warm Chorus.aupreset"), "warm");
        EXPECT_EQ(readFile(factory_ / "info.txt"), set ? "Factory presets" : "edited");
        EXPECT_EQ(readFile(documents_ / "Presets/.Factory.complete"), "on the disk\n");
    }
};
[[maybe_unused]] const bool installedAsAnotherStartMakesAFolderRole =
    zov::test::registerChildRole<InstalledAsAnotherStartMakesAFolderRole>("InstalledAsAnotherStartMakesAFolder");

// Two starts installing the factory presets at once: where the other made a
// folder of the set first, one start took it for whole and wrote the mark
// that vouched for the set, so that the presets the other, killed, had not
// put in it yet were never installed; and where the other's Factory folder
// took its place first, the start said that it could not copy the presets
// ("File exists"). A folder made meanwhile gets what it lacks.
TEST_F(FileDistributorTest, AFolderAnotherStartMakesMeanwhileIsFilled) {
    if (const std::string why = zov::test::SystemCallFilter::whyUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    for (const char* made : {"set", "folder"}) {
        SCOPED_TRACE(made);
        zov::test::ChildProcess child("InstalledAsAnotherStartMakesAFolder", {made});
        EXPECT_TRUE(child.finished());
    }
}

// The first start on a full disk installs nothing; a later start, with room
// again, installs the whole set.
TEST_F(FileDistributorTest, AnInstallationThatFailsOnAFullDiskIsMadeOnTheNextStart) {
    writeFile(bundle_ / "Presets/Large.aupreset", std::string(64 * 1024, 'x'));
    {
        zov::test::FileSizeLimit fullDisk(4096);
        FileDistributor().providePresets();
    }
    EXPECT_TRUE(lines().back().starts_with("FileDistributor::providePresets(): ERROR: Could not copy preset files: "));
    EXPECT_TRUE(tree(documents_ / "Presets").empty());

    FileDistributor().providePresets();
    EXPECT_EQ(lines().back(), kPresets + "Presets successfully provided.");
    EXPECT_EQ(readFile(factory_ / "Large.aupreset").size(), 64u * 1024u);
}

TEST_F(FileDistributorTest, EarlyExitsLogTheirLineAndTouchNoDocuments) {
    const std::string notFound =
        "FileDistributor::providePresets() : ERROR: Resource folder 'Presets' not found. Resources are required.";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string folder;
        std::string line;
    };
    const Case cases[] = {
        {"no Presets resource", [&] { fs::remove_all(bundle_ / "Presets"); }, "Presets", notFound},
        {"another missing folder still says Presets", [] {}, "Sounds", notFound},
        {"more than one path component", [] {}, "../Riv_Eriruz_Erazudare.appex/Presets", notFound},
        {"no bundle folder",
         [&] { Bundle::setMainBundleURL(URL::fileURL((dir_ / "missing.appex").string())); }, "Presets",
         "FileDistributor::providePresets() : ERROR: Resources folder is nil."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        printed_.take();
        FileDistributor distributor;
        distributor.destinationURL = URL::fileURL("/stale");
        distributor.providePresets(c.folder);
        EXPECT_EQ(lines(), std::vector<std::string>{c.line});
        EXPECT_FALSE(distributor.destinationURL);
        EXPECT_FALSE(fs::exists(home_)) << "not even Presets is created";
    }
}

TEST_F(FileDistributorTest, NoDocumentsFolderIsLogged) {
    FileManager::setContainerHome(std::string());
    FileDistributor distributor;
    distributor.providePresets();
    const auto logged = lines();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1], "FileDistributor::providePresets() : ERROR: The default documents folder for file "
                         "distribution could not be found.");
    EXPECT_FALSE(distributor.destinationURL);
}

TEST_F(FileDistributorTest, PresetsFolderThatCannotBeMadeIsLogged) {
    writeFile(documents_ / "Presets", "a file where the folder belongs");
    FileDistributor distributor;
    distributor.providePresets();
    const auto logged = lines();
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[1].rfind("ensureDirectoryExists() : ERROR: Creating required directory '", 0), 0u);
    EXPECT_EQ(logged[2], kPresets + "ERROR: Could not create destination folder for presets.");
    ASSERT_TRUE(distributor.destinationURL) << "the destination is known from the documents folder on";
    EXPECT_EQ(distributor.destinationURL->path(), factory_.string());
}

// A copy that fails half way leaves no Factory folder behind, so the next
// start installs the set.
TEST_F(FileDistributorTest, FailedCopyLeavesNothingThatBlocksTheNextInstall) {
    ASSERT_EQ(::mkfifo((bundle_ / "Presets/zz pipe").c_str(), 0600), 0);
    FileDistributor().providePresets();
    const auto logged = lines();
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[3].rfind("FileDistributor::providePresets(): ERROR: Could not copy preset files: ", 0), 0u);
    EXPECT_TRUE(tree(documents_ / "Presets").empty()) << "no partial copy, no Factory";

    fs::remove(bundle_ / "Presets/zz pipe");
    printed_.take();
    FileDistributor().providePresets();
    EXPECT_EQ(lines().back(), kPresets + "Presets successfully provided.");
    EXPECT_EQ(tree(factory_), factorySet_);
}

// The mark of an installation sits in a folder that someone else may have
// filled: a teammate who may write the person's Presets folder, a stick or a
// backup of another's, a folder copied in with cp -r. What stands at its
// name is the mark only where it is a file there that reads as one; a
// symbolic link (to one of the person's files, by a relative or an absolute
// path), a folder of the person's, a pipe, a device or a file of other
// bytes is left as it is at every start, said once, and the installation
// goes unmarked: the file a link leads to was overwritten with the mark, a
// folder there removed with all it held, and a pipe or a device opened and
// written at every start.
TEST_F(FileDistributorTest, WhatStandsAtTheMarksNameIsLeftAsItIsUnlessItIsTheMark) {
    const fs::path mark = documents_ / "Presets/.Factory.complete";
    const fs::path notes = dir_ / "person/notes.txt";
    struct Case {
        const char* name;
        std::function<bool()> make;  // false where it cannot be made here
        const char* said;
    };
    const Case cases[] = {
        {"a relative link to a file of the person's",
         [&] {
             fs::create_symlink("../../../person/notes.txt", mark);
             return true;
         },
         "a symbolic link"},
        {"an absolute link to a file of the person's",
         [&] {
             fs::create_symlink(notes, mark);
             return true;
         },
         "a symbolic link"},
        {"a folder of the person's",
         [&] {
             writeFile(mark / "draft.txt", "a draft");
             writeFile(mark / "older/draft.txt", "an older draft");
             return true;
         },
         "a folder"},
        {"a pipe", [&] { return ::mkfifo(mark.c_str(), 0600) == 0; }, "a pipe"},
        {"a device", [&] { return zov::test::makeCharacterDevice(mark, 1, zov::test::kNullDevice); }, "a device"},
        {"a file of the person's",
         [&] {
             writeFile(mark, "the person's own notes\n");
             return true;
         },
         "a file that holds something else"},
    };
    const std::string source = (bundle_ / "Presets").string();
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "beside an installation" : "before the first");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            fs::remove_all(documents_);
            writeFile(notes, "the person's notes\n");
            if (installed) {
                FileDistributor().providePresets();
                fs::remove(mark);
            }
            fs::create_directories(mark.parent_path());
            if (!c.make()) {
                std::cout << "[  SKIPPED ] " << c.name << ": only root makes one\n";
                continue;
            }
            const auto before = fs::symlink_status(mark).type();
            const std::vector<std::string> held = tree(mark);
            const platform::foundation::FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
            ASSERT_GE(::inotify_add_watch(watch.get(), mark.c_str(), IN_OPEN | IN_DONT_FOLLOW), 0);
            printed_.take();
            const std::string warning = kPresets + "WARNING: '" + mark.string() +
                                        "' is not the mark of the presets' installation (" + c.said +
                                        "): it is left as it is, and the installation is not marked.";
            for (int start = 0; start < 2; ++start) {
                FileDistributor().providePresets();
                const auto said = lines();
                EXPECT_EQ(std::count(said.begin(), said.end(), warning), 1) << "start " << start;
                EXPECT_EQ(std::count_if(said.begin(), said.end(),
                                        [](const std::string& line) { return line.find("ERROR") != std::string::npos; }),
                          0);
            }
            EXPECT_EQ(tree(factory_), factorySet_);
            EXPECT_EQ(fs::symlink_status(mark).type(), before);
            EXPECT_EQ(tree(mark), held);
            EXPECT_EQ(readFile(notes), "the person's notes\n");
            if (fs::is_directory(fs::symlink_status(mark))) {
                EXPECT_EQ(readFile(mark / "draft.txt"), "a draft");
                EXPECT_EQ(readFile(mark / "older/draft.txt"), "an older draft");
            } else if (fs::is_regular_file(fs::symlink_status(mark))) {
                EXPECT_EQ(readFile(mark), "the person's own notes\n");
            } else if (!fs::is_symlink(fs::symlink_status(mark))) {
                alignas(inotify_event) char events[sizeof(inotify_event) + NAME_MAX + 1];
                EXPECT_LT(::read(watch.get(), events, sizeof events), 0) << "it was opened";
            }
            fs::remove_all(mark);
        }
    }
}

// An installation or a preset write killed on its way leaves its
// temporary behind; the next start removes what no living writer holds, and
// nothing else: not the person's hidden items named alike. A killed
// installation's copy used to stay for good.
TEST_F(FileDistributorTest, WhatKilledInstallationsAndWritesLeftGoesOnTheNextStart) {
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "installed before" : "first installation");
        writeFile(documents_ / "Presets/User/Mine.aupreset", "mine");
        writeFile(documents_ / "Presets/User/.writing-drafts/chapter1.txt", "mine");
        writeFile(documents_ / "Presets/.Factory.partial-0F8E3B5C-1D2A-4B6C-9E7F-A1B2C3D4E5F6/info.txt", "mine");
        fs::create_directories(factory_);
        const auto killed = zov::test::forkUntilKilled([&] {
            // Never given back: the process is killed with them on their way.
            bool made = true;
            for (const fs::path& folder : {documents_ / "Presets", documents_ / "Presets/User", factory_}) {
                made = *new auto(platform::foundation::StagingFolder::create(folder.string())) && made;
            }
            return made;
        });
        ASSERT_GT(killed.pid, 0);
        ASSERT_TRUE(killed.prepared);
        ASSERT_EQ(::kill(killed.pid, SIGKILL), 0);
        ASSERT_EQ(::waitpid(killed.pid, nullptr, 0), killed.pid);
        if (!installed) {
            fs::remove_all(factory_);
            fs::remove(documents_ / "Presets/.Factory.complete");
        }
        FileDistributor().providePresets();
        std::vector<std::string> expected{".Factory.complete",
                                          ".Factory.partial-0F8E3B5C-1D2A-4B6C-9E7F-A1B2C3D4E5F6",
                                          ".Factory.partial-0F8E3B5C-1D2A-4B6C-9E7F-A1B2C3D4E5F6/info.txt",
                                          "Factory",
                                          "User",
                                          "User/.writing-drafts",
                                          "User/.writing-drafts/chapter1.txt",
                                          "User/Mine.aupreset"};
        for (const auto& name : factorySet_) {
            expected.push_back("Factory/" + name);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(tree(documents_ / "Presets"), expected);
    }
}

// Completes a Factory folder that lacks presets where every rename and
// link fails with EPERM, as fusefat refuses them in a folder the person may
// write.
class CompletedWhereRenamesAreRefusedRole : public FileDistributorTest {
    void TestBody() override {
        writeFile(factory_ / "info.txt", "edited");
        zov::test::SystemCallFilter filter;
        for (const long call : {
#ifdef SYS_rename
                 long{SYS_rename}, long{SYS_link},
#endif
                 long{SYS_renameat}, long{SYS_renameat2}, long{SYS_linkat}}) {
            filter.refuse(call, EPERM);
        }
        ASSERT_TRUE(filter.install());
        for (int start = 0; start < 2; ++start) {
            FileDistributor().providePresets();
            const auto said = lines();
            EXPECT_NE(std::find(said.begin(), said.end(),
                                kPresets + "ERROR: Could not mark the presets as installed: Operation not permitted"),
                      said.end());
        }
        EXPECT_EQ(tree(factory_), factorySet_);
        EXPECT_EQ(readFile(factory_ / "info.txt"), "edited");
        EXPECT_FALSE(fs::exists(documents_ / "Presets/.Factory.complete"));
    }
};
[[maybe_unused]] const bool completedWhereRenamesAreRefusedRole =
    zov::test::registerChildRole<CompletedWhereRenamesAreRefusedRole>("CompletedWhereRenamesAreRefused");

// A refusal that the folder's permissions do not explain (a FUSE server's
// own) is said as the failure it is, and the folder is not marked as one
// the person may not write, whose presets later starts would try quietly.
// Where renames are refused, the presets are written at their places, as
// cp writes them, and the mark alone cannot be written.
TEST_F(FileDistributorTest, ARefusalThatPermissionsDoNotExplainIsSaidAsAFailure) {
    if (const std::string why = zov::test::SystemCallFilter::whyUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    zov::test::ChildProcess child("CompletedWhereRenamesAreRefused", {});
    EXPECT_TRUE(child.finished());
}

// Installs the factory presets where setting permission bits and owners
// fails (EPERM), as it does on FAT and exFAT.
class InstallWithoutPermissionsRole : public FileDistributorTest {
    void TestBody() override {
        ASSERT_TRUE(zov::test::refusePermissionChanges());
        FileDistributor().providePresets();
        EXPECT_EQ(lines().back(), kPresets + "Presets successfully provided.");
        EXPECT_EQ(tree(factory_), factorySet_);
        EXPECT_EQ(readFile(factory_ / "Warm Chorus.aupreset"), "warm");
    }
};
[[maybe_unused]] const bool installWithoutPermissionsRole =
    zov::test::registerChildRole<InstallWithoutPermissionsRole>("InstallWithoutPermissions");

// A documents folder on a file system without Unix permissions got no
// factory presets: "Could not copy preset files: Function not implemented".
// The copies are made as cp makes them, with their source's bits under the
// umask, so nothing is left to fail there.
TEST_F(FileDistributorTest, TheFactorySetIsInstalledWithoutPermissionsAndUnderTheUmask) {
    if (const std::string why = zov::test::SystemCallFilter::whyUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    zov::test::ChildProcess child("InstallWithoutPermissions", {});
    EXPECT_TRUE(child.finished());

    fs::permissions(bundle_ / "Presets/Warm Chorus.aupreset", fs::perms(0644));
    const mode_t previous = ::umask(077);
    FileDistributor().providePresets();
    ::umask(previous);
    EXPECT_EQ(lines().back(), kPresets + "Presets successfully provided.");
    EXPECT_EQ(fs::status(factory_ / "Warm Chorus.aupreset").permissions() & fs::perms::all, fs::perms(0600));
}

// An installation whose folders are read-only (a read-only store of
// packages makes them so) is installed for a user who is not the
// superuser, its copy made as cp makes it: with the folders' bits, given
// once they are full. Its folders could not be filled, and then not be
// moved into place.
TEST_F(FileDistributorTest, AReadOnlyFactorySetIsInstalled) {
    if (!zov::test::canActAsOtherUsers()) {
        GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;
    }
    for (const char* folder : {"Presets/Classic", "Presets"}) {
        fs::permissions(bundle_ / folder, fs::perms(0555));
    }
    fs::permissions(dir_.path(), fs::perms(0777));
    const int failed = zov::test::runAsUser(zov::test::kNobody, [&] {
        ::umask(022);
        FileDistributor().providePresets();
        return lines().back() == kPresets + "Presets successfully provided." ? 0 : 1;
    });
    ASSERT_NE(failed, zov::test::kCouldNotBecomeUser) << "the user cannot be changed";
    EXPECT_EQ(failed, 0) << "not installed";
    EXPECT_EQ(tree(factory_), factorySet_);
    EXPECT_EQ(readFile(factory_ / "Classic/Wide Chorus.aupreset"), "wide");
    EXPECT_EQ(fs::status(factory_).permissions() & fs::perms::all, fs::perms(0555));
    EXPECT_EQ(fs::status(factory_ / "Classic").permissions() & fs::perms::all, fs::perms(0555));
}

// The mark of a teammate's installation in a folder they share with the
// person, which the person may not read (made under a umask of 077), is
// taken at its word: a start of the person's reads no preset, writes no mark
// and says no error, and a preset deleted there stays deleted. It was taken
// for a mark that vouched for nothing, and every start said that it could
// not be written.
TEST_F(FileDistributorTest, AMarkThatMayNotBeReadIsTakenAtItsWord) {
    if (!zov::test::canActAsOtherUsers()) {
        GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;
    }
    FileDistributor().providePresets();
    fs::remove(factory_ / "Warm Chorus.aupreset");
    const fs::path mark = documents_ / "Presets/.Factory.complete";
    fs::permissions(mark, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(dir_.path(), fs::perms(0777));
    for (const fs::path& shared : {home_, documents_, documents_ / "Presets", factory_}) {
        fs::permissions(shared, fs::perms(0777));
    }
    printed_.take();
    const int failed = zov::test::runAsUser(zov::test::kNobody, [&] {
        FileDistributor().providePresets();
        const auto said = lines();
        return said.size() == 2 && said.back() == kPresets + "NOTE: Presets folder already exist. Skipping installation."
                   ? 0
                   : 1;
    });
    ASSERT_NE(failed, zov::test::kCouldNotBecomeUser) << "the user cannot be changed";
    EXPECT_EQ(failed, 0) << "the start said more than that it skips the installation";
    EXPECT_FALSE(fs::exists(factory_ / "Warm Chorus.aupreset"));
    EXPECT_EQ(readFile(mark), "on the disk\n");
}

TEST_F(FileDistributorTest, RemoveReplacesTheInstalledSet) {
    writeFile(factory_ / "Old.aupreset", "old");
    FileDistributor().providePresets("Presets", true);
    EXPECT_EQ(lines().back(), kPresets + "Presets successfully provided.");
    EXPECT_EQ(tree(factory_), factorySet_);
}

TEST_F(FileDistributorTest, RemoveThatFailsLogsTheRemovalAndThenTheCopy) {
    fs::create_directories(factory_);
    Undeletable locked(factory_);
    if (!locked.active()) {
        GTEST_SKIP() << "this file system cannot make a file undeletable";
    }
    FileDistributor().providePresets("Presets", true);
    const auto logged = lines();
    ASSERT_EQ(logged.size(), 5u);
    EXPECT_EQ(logged[1].rfind(kPresets + "ERROR: Could not remove existing presets: ", 0), 0u);
    EXPECT_EQ(logged[4], "FileDistributor::providePresets(): ERROR: Could not copy preset files: File exists");
    EXPECT_TRUE(fs::exists(factory_ / "locked"));
}

TEST_F(FileDistributorTest, DistributionFolders) {
    const std::string found = "FileDistributor::provideDistributionFolders(): The distribution resource folder was "
                              "found at: " + (bundle_ / "Distribution Folder").string();
    FileDistributor distributor;
    distributor.provideDistributionFolders();
    EXPECT_EQ(lines(), std::vector<std::string>{found}) << "the default arguments install nothing";
    EXPECT_FALSE(fs::exists(home_));
    ASSERT_TRUE(distributor.destinationURL);
    EXPECT_EQ(distributor.destinationURL->path(), documents_.string());

    const auto extras = documents_ / "Extras";
    const std::vector<std::string> installing{
        found,
        "FileDistributor::provideDistributionFolders(): The required distribution folder at: '" + extras.string() +
            "' will be created.",
        "The source folder is at: " + (bundle_ / "Distribution Folder").string(),
        "The destination folder is at: " + extras.string()};
    printed_.take();
    distributor.provideDistributionFolders("Extras");
    auto failed = installing;
    failed.push_back("FileDistributor::provideDistributionFolders(): ERROR: No such file or directory");
    EXPECT_EQ(lines(), failed) << "no intermediate folders are made: without a documents folder the copy fails";

    fs::create_directories(documents_);
    printed_.take();
    distributor.provideDistributionFolders("Extras");
    EXPECT_EQ(lines(), installing);
    EXPECT_EQ(readFile(extras / "readme.txt"), "hello");
    EXPECT_EQ(distributor.destinationURL->path(), extras.string());

    writeFile(extras / "readme.txt", "changed");
    printed_.take();
    distributor.provideDistributionFolders("Extras");
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           found, "FileDistributor::provideDistributionFolders(): The distribution folder for 'Extras' "
                                  "exists, skipping installation."}));
    EXPECT_EQ(readFile(extras / "readme.txt"), "changed");

    distributor.provideDistributionFolders("Extras", true);
    EXPECT_EQ(readFile(extras / "readme.txt"), "hello") << "recreate replaces the installation";

    printed_.take();
    distributor.provideDistributionFolders("../outside");
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           found, "FileDistributor::provideDistributionFolders(): ERROR: The folder name '../outside' "
                                  "is not a single path component."}));
    EXPECT_FALSE(fs::exists(home_ / "outside"));
}

TEST_F(FileDistributorTest, DistributionFolderThatCannotBeRemovedIsPrintedAtOnce) {
    const auto extras = documents_ / "Extras";
    fs::create_directories(extras);
    Undeletable locked(extras);
    if (!locked.active()) {
        GTEST_SKIP() << "this file system cannot make a file undeletable";
    }
    platform::LineCapture capture;
    FileDistributor().provideDistributionFolders("Extras", true);
    const auto direct = capture.lines();
    ASSERT_EQ(direct.size(), 1u) << "printed on the calling thread, before the queued lines";
    EXPECT_FALSE(direct[0].empty());
    platform::dispatch::RunLoop::main().runUntilIdle();
    const auto logged = capture.lines();
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[2], "FileDistributor::provideDistributionFolders(): The distribution folder for 'Extras' "
                         "exists, skipping installation.");
}

TEST_F(FileDistributorTest, MissingDistributionFolderIsLogged) {
    fs::remove_all(bundle_ / "Distribution Folder");
    FileDistributor distributor;
    distributor.provideDistributionFolders("Extras");
    EXPECT_EQ(lines(), std::vector<std::string>{"FileDistributor::ERROR: Resource folder 'Distribution Folder' not "
                                                "found. Resources are required."});
    EXPECT_FALSE(distributor.destinationURL);
}

// A start that installs the factory presets of the bundle its first
// argument names into the container home its second names, ended by the
// signal its fifth names (SIGKILL outright, or SIGTERM, which the product's
// handler takes) after the step of its writers its third counts, where the
// installation takes so many, having written the step's name to the file
// its fourth names.
class KilledInstallerRole : public testing::Test {
    void TestBody() override {
        const auto arguments = zov::test::childArguments();
        Bundle::setMainBundleURL(URL::fileURL(arguments.at(0)));
        FileManager::setContainerHome(arguments.at(1));
        zov::test::killAfterWriterSteps(std::stoi(arguments.at(2)), arguments.at(3), std::stoi(arguments.at(4)));
        FileDistributor().providePresets();
    }
};
[[maybe_unused]] const bool killedInstallerRole = zov::test::registerChildRole<KilledInstallerRole>("KilledInstaller");

// On a FAT stick, where no file takes its place in one step, a start
// killed outright while it installed the factory presets (SIGKILL, a power
// cut) left the claim of a preset's name, a file of 16 or no bytes, or a
// copy cut short at the preset's name; the next start, finding the Factory
// folder without the mark of a completed installation, took it for one of
// the person's presets, kept it for good and wrote the mark. One killed
// just after it made its hidden staging folder, before the record in it,
// left that folder in Factory for good. One ended by SIGTERM, whose handler
// removed the records of its staging folder and of its copies written in
// place with the files it holds for removal, left the folder (a 0.3 stick),
// or a copy cut short that the next start took for the person's and marked
// as on the disk (a 0.1a stick). Ended after each step of its writers in
// turn (the records of its temporaries and their making among them), by
// either signal, on a fresh stick and completing a Factory folder of the
// person's, on each fusefat there is here, the start leaves what one start
// mends: every preset whole at its own name, the mark, nothing else (no
// hidden temporary nor staging folder), and the file system whole as
// fsck.vfat sees it.
TEST_F(FileDistributorTest, AnInstallationKilledAtAnyStepOnFatIsCompletedByOneStart) {
    const std::map<std::string, std::string> set{{"Classic/Wide Chorus.aupreset", "wide"},
                                                 {"Warm Chorus.aupreset", "warm"},
                                                 {"info.txt", "Factory presets"}};
    const std::string why = zov::test::onEachFatFileSystem(dir_ / "stick", [&](zov::test::FatFileSystem& fat) {
        int killed = 0;
        for (const auto& [completing, signal] : {std::pair{false, SIGKILL}, std::pair{true, SIGKILL},
                                                 std::pair{false, SIGTERM}, std::pair{true, SIGTERM}}) {
            SCOPED_TRACE(completing ? "completing the person's folder" : "a first start");
            SCOPED_TRACE(signal == SIGKILL ? "killed outright" : "ended by SIGTERM");
            std::set<std::string> cut;
            for (int step = 1;; ++step) {
                SCOPED_TRACE("ended after step " + std::to_string(step));
                const fs::path home = fat.path() / ((completing ? "completing " : "first ") + std::to_string(signal) +
                                                    " " + std::to_string(step));
                const fs::path presets = home / "Documents/Presets";
                if (completing) {
                    writeFile(presets / "Factory/Warm Chorus.aupreset", "warm");
                }
                const std::string told = (dir_ / "step").string();
                zov::test::ChildProcess start("KilledInstaller", {bundle_.string(), home.string(), std::to_string(step),
                                                                  told, std::to_string(signal)});
                const bool wasKilled = start.endedBy(signal);
                cut.insert(zov::test::stepKilledAfter(told));
                FileManager::setContainerHome(home.string());
                FileDistributor().providePresets();
                lines();
                std::map<std::string, std::string> installed;
                for (const auto& name : tree(presets / "Factory")) {
                    if (!fs::is_directory(presets / "Factory" / name)) {
                        installed[name] = readFile(presets / "Factory" / name);
                    }
                }
                EXPECT_EQ(installed, set);
                EXPECT_EQ(tree(presets), (std::vector<std::string>{".Factory.complete", "Factory", "Factory/Classic",
                                                                   "Factory/Classic/Wide Chorus.aupreset",
                                                                   "Factory/Warm Chorus.aupreset", "Factory/info.txt"}));
                EXPECT_EQ(readFile(presets / ".Factory.complete"), "on the disk\n");
                if (!wasKilled) {
                    break;
                }
                ++killed;
                ASSERT_LT(step, 40) << "the installation takes more steps than it has files for";
            }
            // Its staging folder and the mark's temporary, each named in a
            // record before it is made.
            for (const std::string step : {"temporary recorded", "temporary made"}) {
                EXPECT_TRUE(cut.contains(step)) << "no kill came after \"" << step << "\"";
            }
        }
        EXPECT_GT(killed, 0);
        fat.expectWholeOnceUnmounted();
    });
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
}

// On Debian 12's fusefat (0.1a) a name whose entries in its folder cross
// from one cluster of the folder into the next is removed, or renamed, only
// in part: fsck.vfat finds "Long filename fragment … found outside a LFN
// sequence" or a duplicate entry, and the folder may take no new name
// after. The installer renamed every preset into place over a claim of its
// name, so a first start on a fresh stick placed 19 of 197 presets and
// failed ("No such file or directory"), every later one failed too, and
// the stick was damaged. Where a renamed folder loses what it holds, as
// there, the presets are written at their places, as cp writes them: a
// first start installs every preset whose name the stick takes, a second
// one installs nothing, a person's preset saved anew and over leaves the
// stick whole, on each fusefat there is here.
TEST_F(FileDistributorTest, OnFatEveryPresetIsInstalledAndTheStickStaysWhole) {
    std::vector<std::string> set;
    for (int number = 1; number <= 40; ++number) {
        set.push_back("A Capital City Of Its Own, Number " + std::to_string(number) + ".aupreset");
        writeFile(bundle_ / "Presets" / set.back(), "preset " + std::to_string(number));
    }
    set.insert(set.end(), factorySet_.begin(), factorySet_.end());
    std::sort(set.begin(), set.end());
    const std::string why = zov::test::onEachFatFileSystem(dir_ / "stick", [&](zov::test::FatFileSystem& fat) {
        FileManager::setContainerHome((fat.path() / "home").string());
        const fs::path presets = fat.path() / "home/Documents/Presets";
        FileDistributor().providePresets();
        EXPECT_EQ(lines().back(), kPresets + "Presets successfully provided.");
        FileDistributor().providePresets();
        EXPECT_EQ(lines().back(), kPresets + "NOTE: Presets folder already exist. Skipping installation.");
        EXPECT_EQ(tree(presets / "Factory"), set);
        const URL saved = URL::fileURL((presets / "User/Mine.aupreset").string());
        ASSERT_TRUE(FileManager::defaultManager().createDirectory(URL::fileURL((presets / "User").string()), false));
        for (const std::string saving : {"mine", "mine, saved over"}) {
            platform::Error error;
            EXPECT_TRUE(platform::foundation::writeAtomically(
                saved, std::vector<std::uint8_t>(saving.begin(), saving.end()), &error))
                << error.localizedDescription;
        }
        EXPECT_EQ(readFile(presets / "User/Mine.aupreset"), "mine, saved over");
        EXPECT_EQ(tree(presets / "User"), std::vector<std::string>{"Mine.aupreset"});
        fat.expectWholeOnceUnmounted();
    });
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
}

}  // namespace
