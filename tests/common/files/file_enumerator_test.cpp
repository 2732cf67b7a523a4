#include "common/files/archive_leftovers.h"
#include "common/files/file_enumerator.h"
#include "platform/line_sink.h"
#include "platform/foundation/writer_temporaries.h"
#include "tests/support/apple_double_files.h"
#include "tests/support/child_process.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::FileManager;
using platform::foundation::URL;
using zov::File;
using zov::FileEnumerator;
using zov::Folder;
using zov::test::TempDir;
using zov::test::writeFile;

constexpr const char* kClosingLine = "WARNUNG:  Unbekannter Typ des Dateiobjektes oder <nil>.";

std::vector<std::string> rowNames(const zov::FileTree& tree) {
    std::vector<std::string> names;
    for (const auto& node : tree.filelist) {
        names.push_back(node->subpath());
    }
    return names;
}

class FileEnumeratorTest : public testing::Test {
protected:
    // Lists the folder and shows every row, folders opened.
    std::vector<std::string> listAll(const std::string& path) {
        enumerator_.enumerate(path);
        enumerator_.fileTree->setExpanded(true);
        enumerator_.fileTree->makeExpandedList();
        return rowNames(*enumerator_.fileTree);
    }

    TempDir dir_;
    FileEnumerator enumerator_;
    platform::LineCapture capture_;
};

TEST_F(FileEnumeratorTest, EmptyFolder) {
    enumerator_.enumerate(dir_.str());
    const auto& tree = *enumerator_.fileTree;
    ASSERT_NE(tree.root, nullptr);
    EXPECT_TRUE(tree.root->children.empty());
    EXPECT_TRUE(tree.filelist.empty());
    EXPECT_EQ(tree.basePath, dir_.str());
    EXPECT_EQ(capture_.lines(), std::vector<std::string>{kClosingLine});
}

TEST_F(FileEnumeratorTest, BuildsTheTreeOfAFolder) {
    writeFile(dir_ / "A/x", "12345");
    writeFile(dir_ / "b.aupreset", "");
    const fs::path processFolder = fs::current_path();

    enumerator_.enumerate(dir_.str());
    const auto& tree = *enumerator_.fileTree;
    EXPECT_TRUE(tree.filelist.empty()) << "the caller builds the rows";
    EXPECT_EQ(fs::current_path(), processFolder) << "the process's folder never moves";
    EXPECT_EQ(enumerator_.fileManager->currentDirectoryPath(), dir_.str());
    EXPECT_EQ(capture_.lines(), std::vector<std::string>{kClosingLine});

    const auto& root = tree.root;
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->_expanded);
    EXPECT_EQ(root->_indent, 0);
    EXPECT_EQ(root->parent.lock(), nullptr);
    EXPECT_EQ(root->rootpath, dir_.str());
    EXPECT_TRUE(root->subpath().empty());
    EXPECT_TRUE(root->exists && root->isDirectory && root->isReadeble && root->isWritable &&
                root->isExecutable);
    struct stat info {};
    ASSERT_EQ(::stat(dir_.str().c_str(), &info), 0);
    EXPECT_EQ(root->uid, static_cast<std::int64_t>(info.st_ino));
    EXPECT_GT(root->uid, 0);

    ASSERT_EQ(root->children.size(), 2u);
    const auto folderA = std::dynamic_pointer_cast<Folder>(root->children[0]);
    ASSERT_NE(folderA, nullptr);
    EXPECT_EQ(folderA->subpath(), "A");
    EXPECT_EQ(folderA->_indent, 0);
    EXPECT_FALSE(folderA->_expanded);
    EXPECT_EQ(folderA->parent.lock(), root);
    EXPECT_TRUE(folderA->isDirectory);

    ASSERT_EQ(folderA->children.size(), 1u);
    const auto& x = folderA->children[0];
    EXPECT_EQ(std::dynamic_pointer_cast<Folder>(x), nullptr);
    EXPECT_EQ(x->subpath(), "A/x");
    EXPECT_EQ(x->rootpath, dir_.str());
    EXPECT_EQ(x->getFilePath(), (dir_ / "A/x").string());
    EXPECT_EQ(x->_indent, 1);
    EXPECT_EQ(x->parent.lock(), folderA);
    EXPECT_TRUE(x->exists);
    EXPECT_FALSE(x->isDirectory);
    EXPECT_EQ(x->getFileSize(), 5);
    EXPECT_EQ(x->uid, x->getSystemFileNumber());
    EXPECT_NE(x->uid, folderA->uid);

    EXPECT_EQ(root->children[1]->getFileName(), "b.aupreset");
}

// The way the preset browser uses it: list, show rows, open and close a
// folder row by flipping its flag.
TEST_F(FileEnumeratorTest, BrowserRows) {
    writeFile(dir_ / "Warm.aupreset", "");
    writeFile(dir_ / "Cold.aupreset", "");
    writeFile(dir_ / "Set/Deep/z.aupreset", "");
    writeFile(dir_ / "Set/a.aupreset", "");

    auto enumerator = FileEnumerator::shared();
    enumerator->enumerate(dir_.str());
    auto& tree = *enumerator->fileTree;
    tree.makeExpandedList();
    EXPECT_EQ(rowNames(tree), (std::vector<std::string>{"Cold.aupreset", "Set", "Warm.aupreset"}));

    tree.filelist[1]->_expanded = !tree.filelist[1]->_expanded;
    tree.makeExpandedList();
    EXPECT_EQ(rowNames(tree), (std::vector<std::string>{"Cold.aupreset", "Set", "Set/Deep",
                                                        "Set/a.aupreset", "Warm.aupreset"}));
    EXPECT_EQ(tree.filelist[2]->_indent, 1);

    tree.filelist[1]->_expanded = false;
    tree.makeExpandedList();
    EXPECT_EQ(rowNames(tree).size(), 3u);
    EXPECT_EQ(FileEnumerator::shared(), enumerator);
}

TEST_F(FileEnumeratorTest, RemovesOnlyLeftoversOfOtherSystems) {
    writeFile(dir_ / "Sub/.DS_Store", "finder");
    writeFile(dir_ / "__MACOSX/._Warm.aupreset", "fork");
    writeFile(dir_ / "__MACOSX/Sub/._deep", "fork");
    // User files whose names merely contain the texts are kept and listed.
    writeFile(dir_ / "notes.DS_Store.txt", "mine");
    writeFile(dir_ / "my__MACOSX_backup/keep.aupreset", "mine");
    writeFile(dir_ / "Sub/.DS_Store.d/inner", "mine");

    EXPECT_EQ(listAll(dir_.str()),
              (std::vector<std::string>{"Sub", "Sub/.DS_Store.d", "Sub/.DS_Store.d/inner",
                                        "my__MACOSX_backup", "my__MACOSX_backup/keep.aupreset",
                                        "notes.DS_Store.txt"}));
    EXPECT_FALSE(fs::exists(dir_ / "Sub/.DS_Store"));
    EXPECT_FALSE(fs::exists(dir_ / "__MACOSX"));
    EXPECT_EQ(zov::test::readFile(dir_ / "notes.DS_Store.txt"), "mine");
    EXPECT_TRUE(fs::exists(dir_ / "my__MACOSX_backup/keep.aupreset"));
    EXPECT_TRUE(fs::exists(dir_ / "Sub/.DS_Store.d/inner"));
    EXPECT_EQ(capture_.lines(), std::vector<std::string>{kClosingLine});
}

// A Mac copying presets to a FAT stick leaves beside each file and folder
// the file of its extra data ("._Warm.aupreset"), which showed as a row
// that failed to load when tapped. Such a file is no row, at any depth,
// and stays as the Mac wrote it; a file of that name that holds anything
// else (the person's preset named so) is a row as any other, and so is a
// folder of that name with what it holds.
TEST_F(FileEnumeratorTest, WhatAMacKeepsBesideFilesIsNotListedAndStays) {
    const std::string mac = zov::test::appleDoubleBytes();
    const std::vector<fs::path> macs = {dir_ / "._Warm.aupreset", dir_ / "._Set", dir_ / "Set/._Cold.aupreset"};
    for (const auto& path : macs) {
        writeFile(path, mac);
    }
    writeFile(dir_ / "Warm.aupreset", "warm");
    writeFile(dir_ / "Set/Cold.aupreset", "cold");
    writeFile(dir_ / "._Mine.aupreset", "<plist/>");
    writeFile(dir_ / "._Live/Deep.aupreset", "deep");

    EXPECT_EQ(listAll(dir_.str()), (std::vector<std::string>{"._Live", "._Live/Deep.aupreset", "._Mine.aupreset",
                                                             "Set", "Set/Cold.aupreset", "Warm.aupreset"}));
    for (const auto& path : macs) {
        EXPECT_EQ(zov::test::readFile(path), mac) << path;
    }
    EXPECT_EQ(capture_.lines(), std::vector<std::string>{kClosingLine});
}

// A file still being written beside its destination, or one a writer
// killed on its way left there, is nobody's preset: it used to show as a row
// ("Unsupported File") and stay for good. A temporary is what a writer made
// and marked, never what a name looks like: a person's hidden files and
// folders named alike are listed and kept.
TEST_F(FileEnumeratorTest, WritersTemporariesAreNotListedAndTheAbandonedOnesGo) {
    writeFile(dir_ / "Warm.aupreset", "kept");
    fs::create_directory(dir_ / "Sub");
    const auto killed = zov::test::forkUntilKilled([&] {
        // Never given back: the process is killed with them on their way.
        auto* top = new auto(platform::foundation::StagingFolder::create(dir_.str()));
        auto* below = new auto(platform::foundation::StagingFolder::create((dir_ / "Sub").string()));
        return *top && *below;
    });
    ASSERT_GT(killed.pid, 0);
    ASSERT_TRUE(killed.prepared);
    ASSERT_EQ(::kill(killed.pid, SIGKILL), 0);
    ASSERT_EQ(::waitpid(killed.pid, nullptr, 0), killed.pid);
    std::vector<fs::path> abandoned;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
        if (entry.path().filename().string().starts_with(".writing-")) {
            abandoned.push_back(entry.path());
        }
    }
    ASSERT_EQ(abandoned.size(), 2u);
    const auto live = platform::foundation::StagingFolder::create(dir_.str());
    ASSERT_TRUE(live);
    writeFile(fs::path(live->path()) / "Warm.aupreset", "being copied");
    // The person's, named as temporaries are or as those of earlier
    // versions were.
    for (const char* name : {".writing-Ab12cD", ".writing-notes.aupreset", ".writing-drafts/chapter1.txt",
                             ".Factory.partial-0F8E3B5C-1D2A-4B6C-9E7F-A1B2C3D4E5F6/Warm.aupreset"}) {
        writeFile(dir_ / name, "mine");
    }

    EXPECT_EQ(listAll(dir_.str()),
              (std::vector<std::string>{".Factory.partial-0F8E3B5C-1D2A-4B6C-9E7F-A1B2C3D4E5F6",
                                        ".Factory.partial-0F8E3B5C-1D2A-4B6C-9E7F-A1B2C3D4E5F6/Warm.aupreset",
                                        ".writing-Ab12cD", ".writing-drafts", ".writing-drafts/chapter1.txt",
                                        ".writing-notes.aupreset", "Sub", "Warm.aupreset"}));
    for (const auto& path : abandoned) {
        EXPECT_FALSE(fs::exists(path)) << path;
    }
    EXPECT_EQ(zov::test::readFile(fs::path(live->path()) / "Warm.aupreset"), "being copied")
        << "its writer still has it";
    EXPECT_EQ(capture_.lines(), std::vector<std::string>{kClosingLine});
}

TEST_F(FileEnumeratorTest, NeverFollowsLinks) {
    TempDir outside;
    writeFile(outside / "precious.aupreset", "mine");
    writeFile(dir_ / "local.aupreset", "");
    fs::create_directory_symlink(outside.path(), dir_ / "__MACOSX");
    fs::create_directory_symlink(outside.path(), dir_ / "Linked");

    const auto rows = listAll(dir_.str());
    ASSERT_EQ(rows, (std::vector<std::string>{"Linked", "__MACOSX", "local.aupreset"}));
    EXPECT_TRUE(fs::is_symlink(dir_ / "__MACOSX")) << "a link is no archive's leftover";
    EXPECT_EQ(zov::test::readFile(outside / "precious.aupreset"), "mine");
    for (const auto& linked : {enumerator_.fileTree->filelist[0], enumerator_.fileTree->filelist[1]}) {
        EXPECT_TRUE(linked->isDirectory);
        EXPECT_TRUE(std::dynamic_pointer_cast<Folder>(linked)->children.empty());
    }
}

// Only what has the shape of a leftover is one: a "__MACOSX" folder is
// removed only when all it holds is what an archive leaves there, and a
// ".DS_Store" only when it is a file. The rest is the person's and is
// listed as any entry is. A listing used to remove everything of those
// names: a person's folder of presets that another user had renamed
// "__MACOSX", in a team folder the person's User presets folder links to,
// went with all of its presets at the next look at PRESETS > User.
TEST_F(FileEnumeratorTest, OnlyWhatArchivesLeaveIsRemovedAndTheRestIsListed) {
    TempDir outside;
    writeFile(outside / "precious.aupreset", "mine");
    writeFile(outside / "forks/._x.aupreset", "fork");
    const fs::path team = dir_ / "team";
    writeFile(team / "__MACOSX/Warm.aupreset", "warm");  // the person's presets, renamed
    writeFile(team / "__MACOSX/Cold.aupreset", "cold");
    writeFile(team / "a/__MACOSX/._x.aupreset", "fork");  // what an unpacked archive leaves
    writeFile(team / "a/__MACOSX/Sub/._y.aupreset", "fork");
    fs::create_directories(team / "a/__MACOSX/Empty");
    writeFile(team / "b/__MACOSX/._x.aupreset", "fork");
    writeFile(team / "b/__MACOSX/notes.txt", "mine");
    fs::create_directories(team / "c/__MACOSX");
    fs::create_symlink(outside / "precious.aupreset", team / "c/__MACOSX/._link");
    writeFile(team / "d/.DS_Store/inner", "mine");
    fs::create_directories(team / "e");
    fs::create_symlink(outside / "precious.aupreset", team / "e/.DS_Store");
    fs::create_directories(team / "f");
    fs::create_directory_symlink(outside / "forks", team / "f/__MACOSX");
    fs::create_directory_symlink(team, dir_ / "User");

    EXPECT_EQ(listAll((dir_ / "User").string()),
              (std::vector<std::string>{"__MACOSX", "__MACOSX/Cold.aupreset", "__MACOSX/Warm.aupreset", "a", "b",
                                        "b/__MACOSX", "b/__MACOSX/._x.aupreset", "b/__MACOSX/notes.txt", "c",
                                        "c/__MACOSX", "c/__MACOSX/._link", "d", "d/.DS_Store",
                                        "d/.DS_Store/inner", "e", "e/.DS_Store", "f", "f/__MACOSX"}));
    EXPECT_EQ(capture_.lines(), std::vector<std::string>{kClosingLine});
    EXPECT_FALSE(fs::exists(team / "a/__MACOSX"));
    EXPECT_EQ(zov::test::readFile(team / "__MACOSX/Warm.aupreset"), "warm");
    EXPECT_EQ(zov::test::readFile(team / "__MACOSX/Cold.aupreset"), "cold");
    EXPECT_EQ(zov::test::readFile(team / "b/__MACOSX/._x.aupreset"), "fork");
    EXPECT_EQ(zov::test::readFile(team / "b/__MACOSX/notes.txt"), "mine");
    EXPECT_TRUE(fs::is_symlink(team / "c/__MACOSX/._link"));
    EXPECT_EQ(zov::test::readFile(team / "d/.DS_Store/inner"), "mine");
    EXPECT_TRUE(fs::is_symlink(team / "e/.DS_Store"));
    EXPECT_TRUE(fs::is_symlink(team / "f/__MACOSX"));
    EXPECT_EQ(zov::test::readFile(outside / "precious.aupreset"), "mine");
    EXPECT_EQ(zov::test::readFile(outside / "forks/._x.aupreset"), "fork");
}

// Makes `depth` folders "a", one in the other, below `top`, with a "._x"
// file of the person's at the bottom.
void makeNestedForks(const fs::path& top, int depth) {
    fs::create_directories(top);
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < depth; ++level) {
        ASSERT_EQ(::mkdirat(fd, "a", 0700), 0);
        const int inner = ::openat(fd, "a", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(inner, 0);
        fd = inner;
    }
    const int file = ::openat(fd, "._x", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ::close(fd);
    ASSERT_GE(file, 0);
    ::close(file);
}

// Each level of a "__MACOSX" looked at takes a descriptor and a call's
// stack, and whoever may write a folder may make one as deep as they like:
// one 15,000 folders deep used to overflow the stack and end the process.
// A tree far deeper than an archive's folders is no archive's leftover,
// and is listed as any folder is.
TEST_F(FileEnumeratorTest, ALeftoverFolderDeeperThanAnyArchivesIsListedAndKept) {
    makeNestedForks(dir_ / "shallow/__MACOSX", 8);
    makeNestedForks(dir_ / "deep/__MACOSX", 200);

    const auto rows = listAll(dir_.str());
    EXPECT_EQ(capture_.lines(), std::vector<std::string>{kClosingLine});
    EXPECT_FALSE(fs::exists(dir_ / "shallow/__MACOSX"));
    std::string bottom = "deep/__MACOSX";
    for (int level = 0; level < 200; ++level) {
        bottom += "/a";
    }
    bottom += "/._x";
    EXPECT_TRUE(fs::exists(dir_ / bottom));
    EXPECT_EQ(rows.size(), 2u + 1 + 200 + 1) << "shallow, deep, its __MACOSX, the folders and the file";
    EXPECT_NE(std::find(rows.begin(), rows.end(), bottom), rows.end());
}

// A folder on the way to a leftover that is replaced by a link after the
// listing saw it leads no removal out of the listed folder.
TEST_F(FileEnumeratorTest, NoRemovalGoesThroughALinkPutOnTheWay) {
    TempDir outside;
    writeFile(outside / ".DS_Store", "theirs");
    writeFile(outside / "__MACOSX/._x.aupreset", "theirs");
    fs::create_directory_symlink(outside.path(), dir_ / "Sub");
    for (const char* entry : {"Sub/.DS_Store", "Sub/__MACOSX"}) {
        SCOPED_TRACE(entry);
        Error error;
        EXPECT_EQ(zov::tidyLeftover(dir_.str(), entry, error), zov::Leftover::failed);
        EXPECT_FALSE(error.localizedDescription.empty());
    }
    EXPECT_EQ(zov::test::readFile(outside / ".DS_Store"), "theirs");
    EXPECT_EQ(zov::test::readFile(outside / "__MACOSX/._x.aupreset"), "theirs");
}

// Between two people: the person's User presets folder links to a team
// folder that a group member may write. The member renames the person's
// folder of presets "__MACOSX" and leaves a ".DS_Store" and a "__MACOSX"
// of their own. The person's listing removes only the person's
// own leftovers; the member's are left alone (and not listed), and the
// presets stay.
TEST_F(FileEnumeratorTest, AListingRemovesOnlyThePersonsOwnLeftovers) {
    if (!zov::test::canActAsOtherUsers()) {
        GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;
    }
    const fs::path team = dir_ / "team";
    writeFile(team / "Mine/Warm.aupreset", "warm");
    writeFile(team / "Mine/Cold.aupreset", "cold");
    writeFile(team / "Old/.DS_Store", "finder");
    writeFile(team / "Old/__MACOSX/._Warm.aupreset", "fork");
    writeFile(team / "Old/keep.aupreset", "kept");
    ASSERT_EQ(::chmod(dir_.str().c_str(), 0755), 0);
    ASSERT_EQ(::chown(team.c_str(), 0, zov::test::kNobodyGroup), 0);
    ASSERT_EQ(::chmod(team.c_str(), 0775), 0);  // the group's to write, without the sticky bit
    fs::create_directory_symlink(team, dir_ / "User");

    ASSERT_TRUE(zov::test::checkAsUser(zov::test::kNobody, [&] {
        std::error_code ec;
        fs::rename(team / "Mine", team / "__MACOSX", ec);
        if (ec) {
            return false;
        }
        fs::create_directories(team / "Drafts/__MACOSX", ec);
        return !ec && ::creat((team / ".DS_Store").c_str(), 0644) >= 0 &&
               ::creat((team / "Drafts/__MACOSX/._Cold.aupreset").c_str(), 0644) >= 0;
    })) << "the group member could not do their part";
    struct stat renamed {};
    ASSERT_EQ(::stat((team / "__MACOSX").c_str(), &renamed), 0);
    ASSERT_EQ(renamed.st_uid, ::geteuid()) << "still the person's folder";

    EXPECT_EQ(listAll((dir_ / "User").string()),
              (std::vector<std::string>{"Drafts", "Old", "Old/keep.aupreset", "__MACOSX", "__MACOSX/Cold.aupreset",
                                        "__MACOSX/Warm.aupreset"}));
    EXPECT_EQ(capture_.lines(), std::vector<std::string>{kClosingLine});
    EXPECT_EQ(zov::test::readFile(team / "__MACOSX/Warm.aupreset"), "warm");
    EXPECT_EQ(zov::test::readFile(team / "__MACOSX/Cold.aupreset"), "cold");
    EXPECT_TRUE(fs::exists(team / ".DS_Store")) << "the member's";
    EXPECT_TRUE(fs::exists(team / "Drafts/__MACOSX/._Cold.aupreset")) << "the member's";
    EXPECT_FALSE(fs::exists(team / "Old/.DS_Store")) << "the person's";
    EXPECT_FALSE(fs::exists(team / "Old/__MACOSX")) << "the person's";
    EXPECT_EQ(zov::test::readFile(team / "Old/keep.aupreset"), "kept");
}

TEST_F(FileEnumeratorTest, AFolderThatCannotBeEnteredKeepsTheEarlierTree) {
    writeFile(dir_ / "one", "");
    enumerator_.enumerate(dir_.str());
    const auto earlierRoot = enumerator_.fileTree->root;
    enumerator_.fileTree->makeExpandedList();
    capture_.clear();

    const std::string missing = (dir_ / "missing").string();
    writeFile(dir_ / "plain", "");
    for (const std::string& path : {missing, (dir_ / "plain").string()}) {
        enumerator_.enumerate(path);
        EXPECT_EQ(enumerator_.fileTree->root, earlierRoot);
        EXPECT_EQ(enumerator_.fileTree->basePath, dir_.str());
        EXPECT_EQ(rowNames(*enumerator_.fileTree), std::vector<std::string>{"one"});
        EXPECT_EQ(capture_.lines(), std::vector<std::string>{"Error: Could not set current path '" +
                                                             path + "' for the file manager."});
        capture_.clear();
    }
}

TEST_F(FileEnumeratorTest, ASecondListingReplacesTheFirst) {
    TempDir other;
    writeFile(dir_ / "first/a", "");
    writeFile(other / "second", "");
    enumerator_.enumerate(dir_.str());
    std::weak_ptr<Folder> firstRoot = enumerator_.fileTree->root;
    enumerator_.fileTree->makeExpandedList();  // rows left over from the first listing

    enumerator_.enumerate(other.str());
    EXPECT_TRUE(firstRoot.expired()) << "nothing holds the first tree any more";
    EXPECT_TRUE(enumerator_.fileTree->filelist.empty());
    EXPECT_EQ(listAll(other.str()), std::vector<std::string>{"second"});
    EXPECT_EQ(enumerator_.fileTree->basePath, other.str());
}

TEST_F(FileEnumeratorTest, RelativePathIsTakenFromTheManagersFolder) {
    writeFile(dir_ / "Presets/Factory/a.aupreset", "");
    ASSERT_TRUE(enumerator_.fileManager->changeCurrentDirectoryPath(dir_.str()));
    enumerator_.enumerate("Presets");
    EXPECT_EQ(enumerator_.fileTree->basePath, (dir_ / "Presets").string());
    EXPECT_EQ(enumerator_.fileTree->root->rootpath, (dir_ / "Presets").string());
    EXPECT_EQ(listAll((dir_ / "Presets").string()),
              (std::vector<std::string>{"Factory", "Factory/a.aupreset"}));
}

// Exposes the steps of a listing.
class SteppedEnumerator : public FileEnumerator {
public:
    std::function<bool(const std::string&)> rootStep;
    std::int64_t forcedIndent = -1;

    bool createRootNode(const std::string& path) override {
        return rootStep ? rootStep(path) : FileEnumerator::createRootNode(path);
    }
    void createChildNode(const std::string& subpath, const std::string& path) override {
        FileEnumerator::createChildNode(subpath, path);
        if (forcedIndent >= 0) {
            fileTree->filelist.back()->_indent = forcedIndent;
        }
    }
};

TEST_F(FileEnumeratorTest, ARootThatCannotBeMadeKeepsTheEarlierTree) {
    writeFile(dir_ / "one", "");
    SteppedEnumerator enumerator;
    enumerator.enumerate(dir_.str());
    const auto earlierRoot = enumerator.fileTree->root;
    TempDir other;
    writeFile(other / "two", "");

    enumerator.rootStep = [](const std::string&) { return false; };
    enumerator.enumerate(other.str());
    EXPECT_EQ(enumerator.fileTree->root, earlierRoot);
    EXPECT_EQ(enumerator.fileTree->basePath, dir_.str());
}

TEST_F(FileEnumeratorTest, TheWalkersDepthWinsOverTheSubpaths) {
    writeFile(dir_ / "A/x", "");
    SteppedEnumerator enumerator;
    enumerator.forcedIndent = 5;
    enumerator.enumerate(dir_.str());
    EXPECT_EQ(capture_.lines(),
              (std::vector<std::string>{
                  "WARNUNG: Die Verschachtelungstiefe unterscheidet sich! ( indent: 5 / level: 0 )",
                  "WARNUNG: Die Verschachtelungstiefe unterscheidet sich! ( indent: 5 / level: 1 )",
                  kClosingLine}));
    const auto& folderA = std::dynamic_pointer_cast<Folder>(enumerator.fileTree->root->children.at(0));
    EXPECT_EQ(folderA->_indent, 0);
    EXPECT_EQ(folderA->children.at(0)->_indent, 1);
}

// Without the fixture: a death test's process runs the test again up to
// the death, and a folder it made there would outlive it. The file that is
// not a folder is this test's own program, which no one has to make.
TEST(FileEnumeratorRoot, MustBeAFolder) {
    SteppedEnumerator enumerator;
    const std::string plain = fs::canonical("/proc/self/exe").string();
#ifndef NDEBUG
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(enumerator.createRootNode(plain), "Root muss ein Ordner sein\\.");
#else
    platform::LineCapture capture;
    EXPECT_FALSE(enumerator.createRootNode(plain));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"Root muss ein Ordner sein."});
    EXPECT_EQ(enumerator.fileTree->root, nullptr);
#endif
}

TEST_F(FileEnumeratorTest, DelegateAllowsEveryOperationAndStopsAtTheFirstError) {
    FileManager& manager = *enumerator_.fileManager;
    const URL a = URL::fileURL("/a");
    const URL b = URL::fileURL("/b");
    const Error error = Error::posix(5);
    auto& d = enumerator_;
    const std::vector<std::pair<const char*, bool>> answers = {
        {"remove url", d.shouldRemoveItemAt(manager, a)},
        {"remove path", d.shouldRemoveItemAtPath(manager, "/a")},
        {"copy url", d.shouldCopyItemAt(manager, a, b)},
        {"copy path", d.shouldCopyItemAtPath(manager, "/a", "/b")},
        {"link url", d.shouldLinkItemAt(manager, a, b)},
        {"link path", d.shouldLinkItemAtPath(manager, "/a", "/b")},
        {"move url", d.shouldMoveItemAt(manager, a, b)},
        {"move path", d.shouldMoveItemAtPath(manager, "/a", "/b")},
    };
    for (const auto& [what, answer] : answers) {
        EXPECT_TRUE(answer) << what;
    }
    const std::vector<std::pair<const char*, bool>> afterError = {
        {"remove url", d.shouldProceedAfterErrorRemovingItemAt(manager, error, a)},
        {"remove path", d.shouldProceedAfterErrorRemovingItemAtPath(manager, error, "/a")},
        {"copy url", d.shouldProceedAfterErrorCopyingItemAt(manager, error, a, b)},
        {"copy path", d.shouldProceedAfterErrorCopyingItemAtPath(manager, error, "/a", "/b")},
        {"link url", d.shouldProceedAfterErrorLinkingItemAt(manager, error, a, b)},
        {"link path", d.shouldProceedAfterErrorLinkingItemAtPath(manager, error, "/a", "/b")},
        {"move url", d.shouldProceedAfterErrorMovingItemAt(manager, error, a, b)},
        {"move path", d.shouldProceedAfterErrorMovingItemAtPath(manager, error, "/a", "/b")},
    };
    for (const auto& [what, answer] : afterError) {
        EXPECT_FALSE(answer) << what;
    }
    EXPECT_EQ(manager.delegate(), &enumerator_);
    EXPECT_TRUE(capture_.lines().empty()) << "the answers print nothing";

    // Operations through its own manager go ahead, and a failure is reported.
    writeFile(dir_ / "gone", "");
    EXPECT_TRUE(manager.removeItem(URL::fileURL((dir_ / "gone").string())));
    EXPECT_FALSE(fs::exists(dir_ / "gone"));
    Error failure;
    EXPECT_FALSE(manager.removeItem(URL::fileURL((dir_ / "gone").string()), &failure));
    EXPECT_EQ(failure.code, ENOENT);
}

}  // namespace
