#include "platform/ui/document_picker.h"

#include "platform/line_sink.h"
#include "platform/foundation/writer_temporaries.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>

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
    struct TemporaryFolder {
        explicit TemporaryFolder(const std::string& path) {
            if (const char* before = std::getenv("TMPDIR")) {
                saved = before;
            }
            ::setenv("TMPDIR", path.c_str(), 1);
        }
        ~TemporaryFolder() { saved ? ::setenv("TMPDIR", saved->c_str(), 1) : ::unsetenv("TMPDIR"); }
        std::optional<std::string> saved;
    } temporaryFolder(temporaries.str());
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

}  // namespace
