#pragma once

#include "common/files/file_enumerator.h"
#include "platform/foundation/file_manager.h"
#include "presets/browser/file_view_controller_presets.h"
#include "tests/support/printed_lines.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zov::test {

// The line every listing of a folder ends with; printed at once, not
// through the main queue.
inline constexpr const char* kListingDone = "WARNUNG:  Unbekannter Typ des Dateiobjektes oder <nil>.";

// The editor's side of the browser: records each request, and whether the
// browser was still on screen when it came.
class RecordingDelegate : public FileViewControllerPresetsDelegate {
public:
    std::vector<std::string> calls;
    std::weak_ptr<FileViewControllerPresets> screen;

    void onPresetFileSelect(int index, const std::string& path) override {
        record("select " + std::to_string(index) + " " + path);
    }
    void onPresetFileSave() override { record("save"); }
    void onPresetFileImport() override { record("import"); }
    void onPresetFileExport(const std::string& file) override { record("export " + file); }

private:
    void record(const std::string& call) {
        const auto shown = screen.lock();
        calls.push_back(call + (shown && shown->presentingViewController() ? " (open)" : " (closed)"));
    }
};

// The browser screen listing through an enumerator of the test's own.
class TestBrowser : public FileViewControllerPresets {
public:
    explicit TestBrowser(std::shared_ptr<FileEnumerator> enumerator) : enumerator_(std::move(enumerator)) {}
    void loadView() override {
        FileViewControllerPresets::loadView();
        FileTableViewPresets->enumerator = enumerator_;
    }

private:
    std::shared_ptr<FileEnumerator> enumerator_;
};

// A documents folder of the test's own, the browser presented from a host
// screen as the editor presents it, and the lines it prints.
class BrowserTest : public testing::Test {
protected:
    void SetUp() override { platform::foundation::FileManager::setContainerHome(home_.str()); }
    void TearDown() override { platform::foundation::FileManager::setContainerHome(std::nullopt); }

    std::filesystem::path factory() const { return home_ / "Documents/Presets/Factory"; }
    std::filesystem::path user() const { return home_ / "Documents/Presets/User"; }

    // Opens the browser with the recording delegate and lets the
    // presentation finish; the lines of the opening are kept apart, in
    // `opening_`.
    void open(bool loadUserFolder = false) {
        screen_ = std::make_shared<TestBrowser>(enumerator_);
        screen_->delegate = delegate_;
        screen_->loadUserFolder = loadUserFolder;
        delegate_->screen = screen_;
        host_->present(screen_, true);
        table_ = screen_->FileTableViewPresets;
        opening_ = take();
    }
    bool isOpen() const { return screen_->presentingViewController() != nullptr; }

    // The lines printed since the last take(), the main queue drained
    // first (which also finishes pending dismissals); the listings' closing
    // lines are left out.
    std::vector<std::string> take() {
        auto lines = printed_.take();
        std::erase(lines, std::string(kListingDone));
        return lines;
    }

    // The visible rows, by path below the set's folder.
    std::vector<std::string> rows() const {
        std::vector<std::string> names;
        for (const auto& node : enumerator_->fileTree->filelist) {
            names.push_back(node->subpath());
        }
        return names;
    }
    std::string pathOfRow(int row) const {
        return enumerator_->fileTree->filelist.at(static_cast<std::size_t>(row))->getFilePath();
    }
    void tap(int row) { table_->tapRow({0, row}); }

    TempDir home_;
    PrintedLines printed_;
    std::shared_ptr<FileEnumerator> enumerator_ = std::make_shared<FileEnumerator>();
    std::shared_ptr<platform::ui::UIViewController> host_ = std::make_shared<platform::ui::UIViewController>();
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    std::shared_ptr<TestBrowser> screen_;
    std::shared_ptr<FileTableViewPresets> table_;
    std::vector<std::string> opening_;
};

}  // namespace zov::test
