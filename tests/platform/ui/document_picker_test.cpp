#include "platform/ui/document_picker.h"

#include "platform/line_sink.h"
#include "platform/foundation/writer_temporaries.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/document_picker_screen.h"
#include "platform/ui/drawing_recorder.h"
#include "platform/ui/view_snapshot.h"
#include "platform/ui/window.h"
#include "tests/support/child_process.h"
#include "tests/support/environment_variable.h"
#include "tests/support/other_user.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watched_calls.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace platform::ui;
using platform::foundation::URL;

class PickRecorder : public UIDocumentPickerDelegate {
public:
    void documentPicker(UIDocumentPickerViewController& picker, const std::vector<URL>& urls) override {
        picked = urls;
        presentedWhenTold = picker.presentingViewController() != nullptr;
    }
    void documentPickerWasCancelled(UIDocumentPickerViewController&) override { cancelled = true; }
    std::vector<URL> picked;
    bool presentedWhenTold = true;
    bool cancelled = false;
};

// An import picker for any file that `screen` shows, telling `delegate`.
std::shared_ptr<UIDocumentPickerViewController> showImportPicker(const std::shared_ptr<UIViewController>& screen,
                                                                 std::shared_ptr<UIDocumentPickerDelegate> delegate,
                                                                 bool allowsMultipleSelection) {
    auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.data"},
                                                                    UIDocumentPickerMode::import);
    picker->delegate = std::move(delegate);
    picker->allowsMultipleSelection = allowsMultipleSelection;
    screen->present(picker, false);
    return picker;
}

TEST(DocumentPickerTest, PickingDismissesThenTellsTheDelegateOneFileUnlessMoreAreAllowed) {
    zov::test::TempDir dir;
    zov::test::writeFile(dir / "a.aupreset", "a");
    zov::test::writeFile(dir / "b.aupreset", "b");
    auto screen = std::make_shared<UIViewController>();
    auto recorder = std::make_shared<PickRecorder>();
    const auto picker = showImportPicker(screen, recorder, false);
    picker->pick({URL::fileURL((dir / "a.aupreset").string()), URL::fileURL((dir / "b.aupreset").string())});
    ASSERT_EQ(recorder->picked.size(), 1u);
    EXPECT_EQ(recorder->picked[0].lastPathComponent(), "a.aupreset");
    EXPECT_FALSE(recorder->presentedWhenTold);
    EXPECT_EQ(screen->presentedViewController(), nullptr);

    auto exporter = std::make_shared<UIDocumentPickerViewController>(std::vector<URL>{URL::fileURL("/tmp/a")}, true);
    exporter->delegate = recorder;
    EXPECT_EQ(exporter->mode(), UIDocumentPickerMode::exportToService);
    screen->present(exporter, false);
    exporter->cancel();
    EXPECT_TRUE(recorder->cancelled);
}

// The import hands over copies, as the import picker of the platform does,
// so that an import moving what it was handed leaves the person's files
// where they were. It used to hand over the chosen files themselves.
TEST(DocumentPickerTest, AnImportGetsPrivateCopiesThatAreGoneOnceItWasTold) {
    zov::test::TempDir dir;
    zov::test::writeFile(dir / "Downloads/Chorus.aupreset", "mine");
    zov::test::writeFile(dir / "Elsewhere/Chorus.aupreset", "also mine");
    const auto first = URL::fileURL((dir / "Downloads/Chorus.aupreset").string());
    const auto second = URL::fileURL((dir / "Elsewhere/Chorus.aupreset").string());
    const auto gone = URL::fileURL((dir / "Downloads/gone.aupreset").string());

    // Moves the first copy it is handed into "Imported", as an import does,
    // and notes what it found in the others.
    struct Importer : UIDocumentPickerDelegate {
        void documentPicker(UIDocumentPickerViewController&, const std::vector<URL>& urls) override {
            picked = urls;
            for (const auto& url : urls) {
                contents.push_back(zov::test::readFile(url.path()));
            }
            if (!urls.empty()) {
                std::filesystem::create_directories(imported);
                std::filesystem::rename(urls[0].path(), imported / urls[0].lastPathComponent());
            }
        }
        std::filesystem::path imported;
        std::vector<URL> picked;
        std::vector<std::string> contents;
    };
    auto importer = std::make_shared<Importer>();
    importer->imported = dir / "Imported";
    auto screen = std::make_shared<UIViewController>();
    const auto picker = showImportPicker(screen, importer, true);
    EXPECT_TRUE(picker->isCopy());
    platform::LineCapture capture;
    picker->pick({first, gone, second});

    // A file that cannot be copied is left out, never handed over itself.
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"UIDocumentPickerViewController: ERROR: The file '" +
                                                        gone.path() +
                                                        "' could not be copied: No such file or directory."});
    ASSERT_EQ(importer->picked.size(), 2u);
    EXPECT_EQ(importer->contents, (std::vector<std::string>{"mine", "also mine"}));
    for (const auto& copy : importer->picked) {
        EXPECT_EQ(copy.lastPathComponent(), "Chorus.aupreset") << "the name as chosen";
        EXPECT_FALSE(copy.path().starts_with(dir.str())) << copy.path();
        EXPECT_FALSE(std::filesystem::exists(copy.path())) << "gone, or moved by the importer";
    }
    EXPECT_NE(importer->picked[0].deletingLastPathComponent().path(),
              importer->picked[1].deletingLastPathComponent().path());
    EXPECT_FALSE(std::filesystem::exists(importer->picked[1].deletingLastPathComponent().deletingLastPathComponent().path()))
        << "the picker's folder goes with what was left in it";
    EXPECT_EQ(zov::test::readFile(dir / "Downloads/Chorus.aupreset"), "mine");
    EXPECT_EQ(zov::test::readFile(dir / "Elsewhere/Chorus.aupreset"), "also mine");
    EXPECT_EQ(zov::test::readFile(dir / "Imported/Chorus.aupreset"), "mine");

    // Opening hands over the files themselves.
    auto opener = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.data"},
                                                                    UIDocumentPickerMode::open);
    EXPECT_FALSE(opener->isCopy());
    auto recorder = std::make_shared<PickRecorder>();
    opener->delegate = recorder;
    screen->present(opener, false);
    opener->pick({second});
    EXPECT_EQ(recorder->picked, std::vector<URL>{second});
}

// A link chosen in the picker stands for the file it leads to. Its copy
// used to be the link itself, so that an import of it was a way back to
// the person's file (and one led by a relative path, nowhere at all).
TEST(DocumentPickerTest, AnImportOfALinkGetsACopyOfWhatItLeadsTo) {
    zov::test::TempDir dir;
    zov::test::writeFile(dir / "Presets/Chorus.aupreset", "mine");
    std::filesystem::create_symlink(dir / "Presets/Chorus.aupreset", dir / "absolute.aupreset");
    std::filesystem::create_symlink("Presets/Chorus.aupreset", dir / "relative.aupreset");
    std::filesystem::create_symlink("nowhere.aupreset", dir / "dangling.aupreset");

    struct Reader : UIDocumentPickerDelegate {
        void documentPicker(UIDocumentPickerViewController&, const std::vector<URL>& urls) override {
            for (const auto& url : urls) {
                const bool file = std::filesystem::is_regular_file(std::filesystem::symlink_status(url.path()));
                found.push_back(url.lastPathComponent() + (file ? ": " + zov::test::readFile(url.path()) : ": a link"));
            }
        }
        std::vector<std::string> found;
    };
    auto reader = std::make_shared<Reader>();
    auto screen = std::make_shared<UIViewController>();
    const auto picker = showImportPicker(screen, reader, true);
    platform::LineCapture capture;
    const auto url = [&](const char* name) { return URL::fileURL((dir / name).string()); };
    picker->pick({url("absolute.aupreset"), url("relative.aupreset"), url("dangling.aupreset")});

    EXPECT_EQ(reader->found, (std::vector<std::string>{"absolute.aupreset: mine", "relative.aupreset: mine"}));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"UIDocumentPickerViewController: ERROR: The file '" +
                                                        url("dangling.aupreset").path() +
                                                        "' could not be copied: No such file or directory."});
    EXPECT_EQ(zov::test::readFile(dir / "Presets/Chorus.aupreset"), "mine");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "absolute.aupreset"));
}

// An import killed while it was being told leaves its copies under the
// temporary folder, where nothing else would ever take them away; the
// next import does, as the next write does in any other folder.
TEST(DocumentPickerTest, TheNextImportRemovesTheCopiesAKilledImportLeft) {
    zov::test::TempDir temporaries;
    zov::test::TempDir dir;
    zov::test::writeFile(dir / "Chorus.aupreset", "mine");
    // The temporary folder is this test's own while it runs.
    const zov::test::EnvironmentVariable temporaryFolder("TMPDIR", temporaries.str());
    const auto killed = zov::test::forkUntilKilled([&] {
        // Never given back: the process is killed with it on its way.
        auto* inbox = new auto(platform::foundation::StagingFolder::create(temporaries.str()));
        return inbox->has_value();
    });
    ASSERT_GT(killed.pid, 0);
    EXPECT_TRUE(killed.prepared);
    ::kill(killed.pid, SIGKILL);
    ::waitpid(killed.pid, nullptr, 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temporaries.path()), {}), 1);

    auto recorder = std::make_shared<PickRecorder>();
    auto screen = std::make_shared<UIViewController>();
    const auto picker = showImportPicker(screen, recorder, false);
    picker->pick({URL::fileURL((dir / "Chorus.aupreset").string())});
    EXPECT_EQ(recorder->picked.size(), 1u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temporaries.path()), {}), 0);
}

// Imports the file it is given (its first argument), and a folder (its
// second), with its calls watched: each copy, and every file and folder
// in it, is on the disk when it is handed over, and so is its name in its
// folder.
class SyncedImportCopiesRole : public testing::Test {
    void TestBody() override {
        const auto arguments = zov::test::childArguments();
        ASSERT_TRUE(zov::test::watchSyncsAndNamings());
        struct Importer : UIDocumentPickerDelegate {
            void documentPicker(UIDocumentPickerViewController&, const std::vector<URL>& urls) override {
                const auto calls = zov::test::takeWatchedCalls();
                for (const auto& url : urls) {
                    std::vector<std::filesystem::path> items{url.path()};
                    if (std::filesystem::is_directory(url.path())) {
                        items.insert(items.end(), std::filesystem::recursive_directory_iterator(url.path()), {});
                    }
                    for (const auto& item : items) {
                        struct stat status {};
                        struct stat folder {};
                        ASSERT_EQ(::lstat(item.c_str(), &status), 0) << item;
                        ASSERT_EQ(::stat(item.parent_path().c_str(), &folder), 0) << item;
                        EXPECT_LT(zov::test::syncOf(calls, status), calls.size())
                            << item << " was handed over before it was on the disk";
                        EXPECT_LT(zov::test::syncOf(calls, folder), calls.size())
                            << item << " was handed over before its name was on the disk";
                    }
                    ++handedOver;
                }
            }
            int handedOver = 0;
        };
        auto importer = std::make_shared<Importer>();
        auto screen = std::make_shared<UIViewController>();
        auto picker = std::make_shared<UIDocumentPickerViewController>(
            std::vector<std::string>{"public.data", "public.folder"}, UIDocumentPickerMode::import);
        picker->delegate = importer;
        picker->allowsMultipleSelection = true;
        screen->present(picker, false);
        zov::test::takeWatchedCalls();
        picker->pick({URL::fileURL(arguments.at(0)), URL::fileURL(arguments.at(1))});
        EXPECT_EQ(importer->handedOver, 2);
    }
};
[[maybe_unused]] const bool syncedImportCopiesRole =
    zov::test::registerChildRole<SyncedImportCopiesRole>("SyncedImportCopies");

// The copy an import is handed was never synced: the editor moved it into
// the user presets, said it was imported and loaded it, and a power cut
// moments later left the preset empty. The copies are on the disk, and
// their names, before they are handed over.
TEST(DocumentPickerTest, AnImportIsHandedCopiesThatAreOnTheDisk) {
    if (!zov::test::canWatchSyncsAndNamings()) {
        GTEST_SKIP() << "the kernel tells no process of its own calls (seccomp user notification)";
    }
    zov::test::TempDir dir;
    zov::test::writeFile(dir / "Chorus.aupreset", "mine");
    zov::test::writeFile(dir / "Mine/Classic/Wide.aupreset", "wide");
    zov::test::ChildProcess child("SyncedImportCopies", {(dir / "Chorus.aupreset").string(), (dir / "Mine").string()});
    EXPECT_TRUE(child.finished());
}

// What this process has read and written so far, in bytes, as the kernel
// counts them (rchar, wchar of /proc/self/io); none where it does not say.
std::optional<std::pair<std::uint64_t, std::uint64_t>> bytesReadAndWritten() {
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    std::optional<std::uint64_t> read;
    std::optional<std::uint64_t> written;
    while (io >> name >> value) {
        if (name == "rchar:") read = value;
        if (name == "wchar:") written = value;
    }
    if (!read || !written) return std::nullopt;
    return std::pair{*read, *written};
}

// The delegate is asked before anything is copied, and a file larger than
// the picker may copy is refused before it is read: a click on a disk image
// copied all of it into the temporary folder, sparse gigabytes written out
// in full, and held the session the while. What could not be copied is told.
TEST(DocumentPickerTest, AnImportCopiesNothingOfWhatItMayNotTakeAndTellsWhatItCouldNotCopy) {
    zov::test::TempDir temporaries;
    zov::test::TempDir dir;
    const zov::test::EnvironmentVariable temporaryFolder("TMPDIR", temporaries.str());
    zov::test::writeFile(dir / "notes.txt", "not for this delegate");
    zov::test::writeFile(dir / "Chorus.aupreset", "mine");
    zov::test::writeFile(dir / "Limit.aupreset", std::string(1 << 20, 'x'));
    {
        // A gibibyte that takes no room on the disk.
        const int fd = ::open((dir / "Disk.img").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
        ::close(fd);
    }
    struct Importer : PickRecorder {
        bool documentPickerShouldImport(UIDocumentPickerViewController&, const URL& url) override {
            asked.push_back(url.lastPathComponent());
            return url.pathExtension() != "txt";
        }
        void documentPickerCouldNotImport(UIDocumentPickerViewController&, const URL& url,
                                          const platform::Error& error) override {
            notCopied.push_back(url.lastPathComponent() + ": " + error.domain + " " + std::to_string(error.code) +
                                " " + error.localizedDescription);
        }
        std::vector<std::string> asked;
        std::vector<std::string> notCopied;
    };
    auto importer = std::make_shared<Importer>();
    auto screen = std::make_shared<UIViewController>();
    const auto picker = showImportPicker(screen, importer, true);
    picker->maximumFileSize = 1 << 20;
    platform::LineCapture capture;
    const auto url = [&](const char* name) { return URL::fileURL((dir / name).string()); };
    const auto before = bytesReadAndWritten();
    picker->pick({url("notes.txt"), url("Disk.img"), url("Chorus.aupreset"), url("Limit.aupreset")});
    const auto after = bytesReadAndWritten();

    EXPECT_EQ(importer->asked,
              (std::vector<std::string>{"notes.txt", "Disk.img", "Chorus.aupreset", "Limit.aupreset"}));
    EXPECT_EQ(importer->notCopied, std::vector<std::string>{
                                       "Disk.img: NSCocoaErrorDomain 263 The file is larger than 1048576 bytes"});
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"UIDocumentPickerViewController: ERROR: The file '" +
                                                        url("Disk.img").path() +
                                                        "' could not be copied: The file is larger than 1048576 "
                                                        "bytes."});
    ASSERT_EQ(importer->picked.size(), 2u);
    EXPECT_EQ(importer->picked[0].lastPathComponent(), "Chorus.aupreset");
    EXPECT_EQ(importer->picked[1].lastPathComponent(), "Limit.aupreset");
    if (before && after) {
        EXPECT_LT(after->first - before->first, 3u << 20) << "bytes read";
        EXPECT_LT(after->second - before->second, 3u << 20) << "bytes written";
    }
    EXPECT_EQ(zov::test::namesIn(temporaries.path()), std::vector<std::string>{});

    // Nothing to copy makes nothing in the temporary folder.
    picker->pick({url("notes.txt")});
    EXPECT_TRUE(importer->picked.empty());
    EXPECT_EQ(zov::test::namesIn(temporaries.path()), std::vector<std::string>{});
}

// A temporary folder that takes no copy is told for each file, with the
// system's reason.
TEST(DocumentPickerTest, AnImportIntoATemporaryFolderThatTakesNoCopyTellsWhy) {
    zov::test::TempDir dir;
    zov::test::writeFile(dir / "Chorus.aupreset", "mine");
    zov::test::ReadOnlyFolder temporaries(dir / "tmp");
    if (!temporaries.makeReadOnly()) {
        GTEST_SKIP() << "no folder can be made read-only here";
    }
    const zov::test::EnvironmentVariable temporaryFolder("TMPDIR", temporaries.path().string());
    struct Importer : PickRecorder {
        void documentPickerCouldNotImport(UIDocumentPickerViewController&, const URL& url,
                                          const platform::Error& error) override {
            notCopied.push_back(url.lastPathComponent() + ": " + error.localizedDescription);
        }
        std::vector<std::string> notCopied;
    };
    auto importer = std::make_shared<Importer>();
    auto screen = std::make_shared<UIViewController>();
    const auto picker = showImportPicker(screen, importer, false);
    platform::LineCapture capture;
    picker->pick({URL::fileURL((dir / "Chorus.aupreset").string())});
    EXPECT_TRUE(importer->picked.empty());
    EXPECT_EQ(importer->notCopied,
              std::vector<std::string>{"Chorus.aupreset: " + std::generic_category().message(temporaries.error())});
}

// The picker as a person meets it: shown in a window over a screen with a
// button of its own, read from what is drawn, and touched where its texts
// show.
class PickerOnScreen : public testing::Test {
protected:
    PickerOnScreen() {
        window->setRootViewController(screen);
        behind->setFrame({16, 12, 96, 40});
        behind->addTarget([this](UIControl&) { ++pressedBehind; }, UIControlEvent::touchUpInside);
        screen->view()->addSubview(behind);
        window->makeKeyAndVisible();
    }

    void show(const std::shared_ptr<UIDocumentPickerViewController>& picker, const std::filesystem::path& folder) {
        picker->delegate = recorder;
        picker->setDirectoryURL(URL::fileURL(folder.string()));
        screen->present(picker, false);
    }
    // Every text drawn, from the bottom of the window's tree to the top.
    std::vector<DrawingRecord> texts() {
        DrawingRecorder drawn;
        (void)snapshotImage(*window, 1.0, &drawn);
        std::vector<DrawingRecord> texts;
        std::copy_if(drawn.records.begin(), drawn.records.end(), std::back_inserter(texts),
                     [](const DrawingRecord& record) { return record.kind == DrawingRecord::Kind::text; });
        return texts;
    }
    std::vector<std::string> shown() {
        std::vector<std::string> strings;
        for (const auto& record : texts()) strings.push_back(record.text);
        return strings;
    }
    bool shows(const std::string& text) {
        const auto all = shown();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    // A finger on the topmost `text` shown; false when it shows nowhere.
    bool tapOn(const std::string& text) {
        const auto all = texts();
        const auto found = std::find_if(all.rbegin(), all.rend(), [&](const DrawingRecord& r) { return r.text == text; });
        if (found == all.rend()) return false;
        window->tap({found->textBounds.midX(), found->textBounds.midY()});
        return true;
    }
    template <typename Presented>
    std::shared_ptr<Presented> presentedBy(const std::shared_ptr<UIViewController>& controller) {
        return std::dynamic_pointer_cast<Presented>(controller->presentedViewController());
    }

    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRect(0, 0, 1024, 768));
    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();
    std::shared_ptr<UIButton> behind = std::make_shared<UIButton>();
    int pressedBehind = 0;
    std::shared_ptr<PickRecorder> recorder = std::make_shared<PickRecorder>();
    zov::test::TempDir dir;
};

// It shows where it looks and what is there (folders first, letters of
// either case together; hidden entries, pipes and links that lead nowhere
// left out), opens a folder at a tap and goes Up again, and picks a file at
// a tap: it closes, the delegate has the file, and what was under the
// picker answers again. It used to lay an empty screen over the window that
// took every touch and could not be closed.
TEST_F(PickerOnScreen, APersonSeesTheFolderOpensFoldersAndPicksAFileWithAFinger) {
    zov::test::writeFile(dir / "b folder/inner.aupreset", "inner");
    std::filesystem::create_directory(dir / "A folder");
    zov::test::writeFile(dir / "z.aupreset", "z");
    zov::test::writeFile(dir / "a.txt", "text");
    zov::test::writeFile(dir / ".hidden", "hidden");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir / "z.aupreset", dir / "link.aupreset");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    const auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.data"},
                                                                        UIDocumentPickerMode::import);
    show(picker, dir.path());

    const std::vector<std::string> expected = {"Import", dir.str(), "A folder", "b folder", "a.txt", "link.aupreset",
                                               "z.aupreset"};
    std::vector<std::string> seen;
    for (const auto& text : shown()) {
        if (std::find(expected.begin(), expected.end(), text) != expected.end()) seen.push_back(text);
    }
    EXPECT_EQ(seen, expected) << "in this order, top to bottom";
    for (const char* gone : {".hidden", "pipe", "dangling"}) {
        EXPECT_FALSE(shows(gone)) << gone;
    }
    EXPECT_TRUE(shows("Cancel"));
    EXPECT_TRUE(shows("4 bytes")) << "a file's size";

    ASSERT_TRUE(tapOn("b folder"));
    EXPECT_TRUE(shows((dir / "b folder").string()));
    EXPECT_TRUE(shows("inner.aupreset"));
    EXPECT_FALSE(shows("z.aupreset"));
    EXPECT_EQ(picker->directoryURL().path(), (dir / "b folder").string());
    ASSERT_TRUE(tapOn("Up"));
    EXPECT_TRUE(shows(dir.str()));

    ASSERT_TRUE(tapOn("z.aupreset"));
    ASSERT_EQ(recorder->picked.size(), 1u);
    EXPECT_EQ(recorder->picked[0].lastPathComponent(), "z.aupreset");
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_FALSE(shows("Import"));
    window->tap({64, 32});
    EXPECT_EQ(pressedBehind, 1) << "the screen under the picker answers";
}

TEST_F(PickerOnScreen, CancelClosesThePickerAndTellsTheDelegate) {
    const auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.data"},
                                                                        UIDocumentPickerMode::import);
    show(picker, dir.path());
    EXPECT_TRUE(shows("This folder is empty."));
    ASSERT_TRUE(tapOn("Cancel"));
    EXPECT_TRUE(recorder->cancelled);
    EXPECT_TRUE(recorder->picked.empty());
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    window->tap({64, 32});
    EXPECT_EQ(pressedBehind, 1);
}

// An export writes a copy into the folder the person opened, under the
// file's name, and then closes. A file of that name there is replaced only
// once the person has agreed to it; a folder of that name never is; a copy
// that cannot be written is said, and the picker stays open.
TEST_F(PickerOnScreen, AnExportWritesACopyWhereThePersonChoseAndReplacesOnlyWhenAgreed) {
    zov::test::writeFile(dir / "Presets/Chorus.aupreset", "mine");
    zov::test::writeFile(dir / "Shared/Chorus.aupreset", "theirs");
    std::filesystem::create_directories(dir / "Shared/Empty");
    std::filesystem::create_directories(dir / "Folders/Chorus.aupreset");
    std::filesystem::create_directories(dir / "Gone");
    const auto source = URL::fileURL((dir / "Presets/Chorus.aupreset").string());
    const auto exporter = [&] {
        auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<URL>{source}, true);
        show(picker, dir.path());
        return picker;
    };

    {
        SCOPED_TRACE("into a folder of its own");
        const auto picker = exporter();
        EXPECT_TRUE(shows("Export"));
        EXPECT_TRUE(shows("\u201C" "Chorus.aupreset\u201D to " + dir.str()));
        ASSERT_TRUE(tapOn("Shared"));
        ASSERT_TRUE(tapOn("Chorus.aupreset"));
        EXPECT_EQ(screen->presentedViewController(), picker) << "a file there is only shown";
        ASSERT_TRUE(tapOn("Empty"));
        ASSERT_TRUE(tapOn("Export"));
        EXPECT_EQ(zov::test::readFile(dir / "Shared/Empty/Chorus.aupreset"), "mine");
        EXPECT_EQ(recorder->picked, std::vector<URL>{URL::fileURL((dir / "Shared/Empty/Chorus.aupreset").string())});
        EXPECT_EQ(screen->presentedViewController(), nullptr);
    }
    {
        SCOPED_TRACE("over a file, asked first");
        recorder->picked.clear();
        const auto picker = exporter();
        ASSERT_TRUE(tapOn("Shared"));
        ASSERT_TRUE(tapOn("Export"));
        auto question = presentedBy<UIAlertController>(picker);
        ASSERT_TRUE(question);
        EXPECT_EQ(question->alertTitle(), "Replace \u201C" "Chorus.aupreset\u201D?");
        ASSERT_TRUE(tapOn("Cancel")) << "the question's";
        EXPECT_EQ(zov::test::readFile(dir / "Shared/Chorus.aupreset"), "theirs");
        EXPECT_EQ(screen->presentedViewController(), picker) << "still there to choose another place";
        ASSERT_TRUE(tapOn("Export"));
        ASSERT_TRUE(tapOn("Replace"));
        EXPECT_EQ(zov::test::readFile(dir / "Shared/Chorus.aupreset"), "mine");
        EXPECT_EQ(recorder->picked, std::vector<URL>{URL::fileURL((dir / "Shared/Chorus.aupreset").string())});
        EXPECT_EQ(screen->presentedViewController(), nullptr);
    }
    {
        SCOPED_TRACE("over a folder, never");
        const auto picker = exporter();
        ASSERT_TRUE(tapOn("Folders"));
        ASSERT_TRUE(tapOn("Export"));
        const auto refusal = presentedBy<UIAlertController>(picker);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->alertTitle(), "\u201C" "Chorus.aupreset\u201D cannot be exported here");
        ASSERT_TRUE(tapOn("OK"));
        EXPECT_TRUE(std::filesystem::is_directory(dir / "Folders/Chorus.aupreset"));
        ASSERT_TRUE(tapOn("Cancel"));
    }
    {
        SCOPED_TRACE("into a folder that went");
        const auto picker = exporter();
        ASSERT_TRUE(tapOn("Gone"));
        std::filesystem::remove(dir / "Gone");
        platform::LineCapture capture;
        ASSERT_TRUE(tapOn("Export"));
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"UIDocumentPickerViewController: ERROR: The file '" +
                                                            source.path() + "' could not be exported to '" +
                                                            (dir / "Gone/Chorus.aupreset").string() +
                                                            "': No such file or directory."});
        const auto failure = presentedBy<UIAlertController>(picker);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->alertTitle(), "The file could not be exported");
        ASSERT_TRUE(tapOn("OK"));
        EXPECT_EQ(screen->presentedViewController(), picker);
        ASSERT_TRUE(tapOn("Cancel"));
        EXPECT_TRUE(recorder->cancelled);
    }
    EXPECT_EQ(zov::test::readFile(dir / "Presets/Chorus.aupreset"), "mine") << "a copy, the file stays";
    window->tap({64, 32});
    EXPECT_EQ(pressedBehind, 1);
}

// An export into a folder that others may write, where another person put
// a link of the preset's name that leads to the person's thesis: "Replace"
// used to write the preset over the thesis. The export is refused before
// anything is asked or written, with a line, in a folder open to all with
// the sticky bit and in one open to a group without it; the person's own
// link there is followed, after the question, as before.
TEST_F(PickerOnScreen, AnExportIsNeverLedThroughAnotherPersonsLinkInASharedFolder) {
    if (!zov::test::canActAsOtherUsers()) {
        GTEST_SKIP() << "only the superuser can give a link to another user";
    }
    const uid_t other = zov::test::anotherUser();
    zov::test::writeFile(dir / "Presets/Chorus.aupreset", "mine");
    zov::test::writeFile(dir / "home/thesis.txt", "my thesis");
    zov::test::writeFile(dir / "home/kept.aupreset", "the last export");
    for (const auto& [folder, mode] : {std::pair{"tmp", 01777}, std::pair{"team", 0775}, std::pair{"own", 01777}}) {
        std::filesystem::create_directory(dir / folder);
        ASSERT_EQ(::chmod((dir / folder).c_str(), static_cast<mode_t>(mode)), 0);
    }
    for (const char* folder : {"tmp", "team"}) {
        const auto link = dir / folder / "Chorus.aupreset";
        std::filesystem::create_symlink(dir / "home/thesis.txt", link);
        ASSERT_EQ(::lchown(link.c_str(), other, other), 0);
    }
    std::filesystem::create_symlink(dir / "home/kept.aupreset", dir / "own/Chorus.aupreset");
    const auto source = URL::fileURL((dir / "Presets/Chorus.aupreset").string());

    for (const char* folder : {"tmp", "team"}) {
        SCOPED_TRACE(folder);
        auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<URL>{source}, true);
        show(picker, dir / folder);
        platform::LineCapture capture;
        ASSERT_TRUE(tapOn("Export"));
        const std::string reason = "It is a link of another user, in a folder that others may write.";
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"UIDocumentPickerViewController: ERROR: The file '" +
                                                            source.path() + "' could not be exported to '" +
                                                            (dir / folder / "Chorus.aupreset").string() + "': " +
                                                            reason});
        const auto refusal = presentedBy<UIAlertController>(picker);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->alertTitle(), "\u201C" "Chorus.aupreset\u201D cannot be exported here");
        EXPECT_EQ(refusal->message(), reason);
        ASSERT_TRUE(tapOn("OK"));
        ASSERT_TRUE(tapOn("Cancel"));
        EXPECT_EQ(zov::test::readFile(dir / "home/thesis.txt"), "my thesis");
        EXPECT_TRUE(std::filesystem::is_symlink(dir / folder / "Chorus.aupreset"));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / folder), {}), 1) << "nothing beside it";
    }

    auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<URL>{source}, true);
    show(picker, dir / "own");
    ASSERT_TRUE(tapOn("Export"));
    ASSERT_TRUE(presentedBy<UIAlertController>(picker));
    ASSERT_TRUE(tapOn("Replace"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "own/Chorus.aupreset"));
    EXPECT_EQ(zov::test::readFile(dir / "home/kept.aupreset"), "mine");
}

// An export over a preset that the person made read-only (chmod a-w)
// asked "Replace?" and then wrote over it. It is refused before anything
// is asked or written, with a line, as cp refuses it; the superuser is
// bound by permissions here, as a person is.
TEST_F(PickerOnScreen, AnExportOverAReadOnlyFileIsRefusedBeforeItAsks) {
    zov::test::writeFile(dir / "Presets/Chorus.aupreset", "mine");
    zov::test::writeFile(dir / "Kept/Chorus.aupreset", "the kept one");
    ASSERT_EQ(::chmod((dir / "Kept/Chorus.aupreset").c_str(), 0444), 0);
    const auto source = URL::fileURL((dir / "Presets/Chorus.aupreset").string());
    zov::test::BoundByPermissions bound;
    ASSERT_TRUE(bound.bound());
    auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<URL>{source}, true);
    show(picker, dir / "Kept");
    platform::LineCapture capture;
    ASSERT_TRUE(tapOn("Export"));
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"UIDocumentPickerViewController: ERROR: The file '" + source.path() +
                                       "' could not be exported to '" + (dir / "Kept/Chorus.aupreset").string() +
                                       "': It is read-only."});
    const auto refusal = presentedBy<UIAlertController>(picker);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->alertTitle(),
              "\u201C"
              "Chorus.aupreset\u201D cannot be exported here");
    EXPECT_EQ(refusal->message(), "It is read-only.");
    ASSERT_TRUE(tapOn("OK"));
    ASSERT_TRUE(tapOn("Cancel"));
    EXPECT_EQ(zov::test::readFile(dir / "Kept/Chorus.aupreset"), "the kept one");
    EXPECT_EQ(zov::test::namesIn(dir / "Kept"), std::vector<std::string>{"Chorus.aupreset"});
}

// A picker for folders opens the folder it shows; its files are only
// shown. A folder that cannot be read says so in its place.
TEST_F(PickerOnScreen, AFolderPickerOpensTheFolderShown) {
    std::filesystem::create_directory(dir / "Sub");
    zov::test::writeFile(dir / "file.txt", "text");
    const auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.folder"},
                                                                        UIDocumentPickerMode::open);
    show(picker, dir.path());
    ASSERT_TRUE(tapOn("file.txt"));
    EXPECT_EQ(screen->presentedViewController(), picker);
    ASSERT_TRUE(tapOn("Sub"));
    EXPECT_TRUE(shows("This folder is empty."));
    std::filesystem::remove(dir / "Sub");
    ASSERT_TRUE(tapOn("Up"));
    EXPECT_FALSE(shows("Sub"));
    picker->setDirectoryURL(URL::fileURL((dir / "Sub").string()));
    EXPECT_TRUE(shows("This folder cannot be read: No such file or directory."));
    ASSERT_TRUE(tapOn("Up"));
    ASSERT_TRUE(tapOn("Open"));
    EXPECT_EQ(recorder->picked, std::vector<URL>{URL::fileURL(dir.str())});
}

// A tap on a row whose file has changed since the folder was listed (gone,
// or a folder or a pipe by then) picks nothing: the folder is listed again
// as it is now, and the picker stays. A folder in a file's row used to be
// copied whole, with all it held, for the import; a file gone closed the
// picker with nothing picked and nothing said.
TEST_F(PickerOnScreen, ATapOnARowThatChangedSinceItWasListedListsTheFolderAgain) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> change;
        bool folder;  // what stands at the name now: shown as a folder's row
    };
    const std::vector<Case> cases = {
        {"now a folder",
         [](const std::filesystem::path& at) {
             std::filesystem::remove(at);
             zov::test::writeFile(at / "inner.txt", "inner");
         },
         true},
        {"now a link to a folder",
         [this](const std::filesystem::path& at) {
             std::filesystem::remove(at);
             std::filesystem::create_directories(dir / "elsewhere");
             zov::test::writeFile(dir / "elsewhere/inner.txt", "inner");
             std::filesystem::create_directory_symlink(dir / "elsewhere", at);
         },
         true},
        {"gone", [](const std::filesystem::path& at) { std::filesystem::remove(at); }, false},
        {"now a pipe",
         [](const std::filesystem::path& at) {
             std::filesystem::remove(at);
             ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto folder = dir / c.what;
        zov::test::writeFile(folder / "Chorus.aupreset", "mine");
        zov::test::writeFile(folder / "Other.aupreset", "other");
        auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.data"},
                                                                      UIDocumentPickerMode::import);
        show(picker, folder);
        ASSERT_TRUE(shows("Chorus.aupreset"));
        c.change(folder / "Chorus.aupreset");
        ASSERT_TRUE(tapOn("Chorus.aupreset"));
        EXPECT_TRUE(recorder->picked.empty());
        EXPECT_EQ(screen->presentedViewController(), picker) << "still there to pick another";
        EXPECT_EQ(picker->directoryURL().path(), folder.string());
        EXPECT_FALSE(shows("inner.txt"));
        EXPECT_TRUE(shows("Other.aupreset"));
        EXPECT_EQ(shows("Chorus.aupreset"), c.folder);
        if (c.folder) {
            ASSERT_TRUE(tapOn("Chorus.aupreset"));
            EXPECT_EQ(picker->directoryURL().path(), (folder / "Chorus.aupreset").string());
            EXPECT_TRUE(shows("inner.txt"));
            EXPECT_TRUE(recorder->picked.empty());
        }
        ASSERT_TRUE(tapOn("Cancel"));
        EXPECT_TRUE(recorder->picked.empty());
    }
}

// The folder listed again after such a tap is left scrolled where it was,
// so that a person far down a long folder keeps their place; another
// folder starts at its top.
TEST_F(PickerOnScreen, AFolderListedAgainKeepsItsPlace) {
    char name[32];
    for (int i = 0; i < 60; ++i) {
        std::snprintf(name, sizeof name, "f%02d.aupreset", i);
        zov::test::writeFile(dir / "Long" / name, "x");
    }
    std::filesystem::create_directory(dir / "Long/Inner");
    auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.data"},
                                                                  UIDocumentPickerMode::import);
    show(picker, dir / "Long");
    const auto screenShown = std::dynamic_pointer_cast<DocumentPickerScreen>(picker->viewIfLoaded());
    ASSERT_TRUE(screenShown);
    screenShown->table()->setContentOffset({0, 56 * 30});
    const auto at = [&](const std::string& text) {
        for (const auto& record : texts()) {
            if (record.text == text) return record.textBounds.midY();
        }
        return -1.0;
    };
    const double before = at("f40.aupreset");
    ASSERT_GT(before, 0) << testing::PrintToString(shown());
    std::filesystem::remove(dir / "Long/f40.aupreset");
    ASSERT_TRUE(tapOn("f40.aupreset"));
    EXPECT_FALSE(shows("f40.aupreset"));
    EXPECT_EQ(at("f41.aupreset"), before) << "the row after it in its place";
    EXPECT_FALSE(shows("Inner"));

    ASSERT_TRUE(tapOn("Up"));
    ASSERT_TRUE(tapOn("Long"));
    EXPECT_TRUE(shows("Inner")) << "at the top";
    ASSERT_TRUE(tapOn("Cancel"));
    EXPECT_TRUE(recorder->picked.empty());
}

// A folder whose names can be read but whose entries cannot be looked at
// (read permission without search permission) is said to be unreadable,
// as one that cannot be read at all is. It used to be shown as empty.
TEST_F(PickerOnScreen, AFolderWhoseEntriesCannotBeLookedAtIsSaidToBeUnreadable) {
    zov::test::writeFile(dir / "Closed/Chorus.aupreset", "mine");
    std::filesystem::create_directory(dir / "Closed/Inner");
    std::filesystem::create_directories(dir / "Unreadable");
    const auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.data"},
                                                                        UIDocumentPickerMode::import);
    ASSERT_EQ(::chmod((dir / "Closed").c_str(), 0600), 0);
    ASSERT_EQ(::chmod((dir / "Unreadable").c_str(), 0300), 0);
    {
        zov::test::BoundByPermissions bound;
        ASSERT_TRUE(bound.bound());
        show(picker, dir / "Closed");
        EXPECT_TRUE(shows("This folder cannot be read: Permission denied.")) << testing::PrintToString(shown());
        EXPECT_FALSE(shows("This folder is empty."));
        picker->setDirectoryURL(URL::fileURL((dir / "Unreadable").string()));
        EXPECT_TRUE(shows("This folder cannot be read: Permission denied."));
    }
    ASSERT_EQ(::chmod((dir / "Closed").c_str(), 0700), 0);
    picker->setDirectoryURL(URL::fileURL((dir / "Closed").string()));
    EXPECT_TRUE(shows("Chorus.aupreset"));
    EXPECT_TRUE(shows("Inner"));
    ASSERT_TRUE(tapOn("Cancel"));
}

// The home folder the picker starts in is taken as the folder it names,
// however it is written, so that Up leads to the folder around it. A home
// written with a slash at its end, or through "..", used to be shown as
// written, and Up led to the same folder, or into one inside it.
TEST_F(PickerOnScreen, UpFromTheHomeFolderLeadsToTheFolderAroundIt) {
    std::filesystem::create_directories(dir / "home/sub");
    for (const std::string& written : {dir.str() + "/home", dir.str() + "/home/", dir.str() + "//home//",
                                       dir.str() + "/home/sub/..", dir.str() + "/home/./"}) {
        SCOPED_TRACE(written);
        const zov::test::EnvironmentVariable home("HOME", written);
        const auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.data"},
                                                                            UIDocumentPickerMode::import);
        picker->delegate = recorder;
        EXPECT_EQ(picker->directoryURL().path(), (dir / "home").string());
        screen->present(picker, false);
        EXPECT_TRUE(shows((dir / "home").string()));
        EXPECT_TRUE(shows("sub"));
        ASSERT_TRUE(tapOn("Up"));
        EXPECT_EQ(picker->directoryURL().path(), dir.str());
        EXPECT_TRUE(shows(dir.str()));
        ASSERT_TRUE(tapOn("Cancel"));
    }
}

}  // namespace
