#pragma once

#include "common/files/file.h"
#include "common/files/file_enumerator.h"
#include "platform/foundation/url.h"
#include "platform/ui/control.h"
#include "platform/ui/table_view.h"

#include <memory>
#include <string>
#include <vector>

namespace zov {

class FileViewControllerPresets;

// The list of the preset browser: one of the two preset sets of the
// documents folder, "Presets/Factory" or "Presets/User", as an indented
// tree that opens and closes folder by folder. Choosing a preset file
// hands it to the browser's delegate and closes the browser; any row can
// be deleted after the screen's confirmation; a preset row's export button
// closes the browser and has the delegate export the file.
//
// The table is its own data source and delegate. It keeps no tree of its
// own: row i is element i of the visible list of its enumerator's file
// tree, so loading a set lists the set's folder again with every folder
// closed. Files count as presets by the end of their path, in any case:
// "AUPRESET" (".aupreset" files), and "FULLSTATE" for selection. An entry
// named like a writer's temporary (".writing-" and six letters or digits)
// is no row, whether a writer marked it or not; nor is what other systems
// leave in folders, which the enumerator leaves out (the file a Mac keeps
// beside a preset, "._Warm.aupreset", among them).
//
// Rows come from the cell prototypes the browser's scene registers (see
// preset_browser_scene.h). Main thread only; every line is logged through
// debugprint(), so it prints after the current operation.
class FileTableViewPresets : public platform::ui::UITableView,
                             public platform::ui::UITableViewDataSource,
                             public platform::ui::UITableViewDelegate {
public:
    explicit FileTableViewPresets(const platform::ui::CGRect& frame = {},
                                  platform::ui::UITableViewStyle style = platform::ui::UITableViewStyle::plain);

    // The export button of a preset row (its tag is the row): closes the
    // browser, then asks the delegate to export the row's file. Files that
    // do not end in "AUPRESET" are not exported.
    virtual void onButtonExport(platform::ui::UIControl& sender);

    // The browser screen, which owns the table.
    std::weak_ptr<FileViewControllerPresets> viewController;
    // Full path of the file last chosen, by selection or export button.
    std::string currentFile;
    // The set on show: "factory" or "user".
    std::string mode = "factory";
    // Full path of the row waiting for the delete confirmation; empty
    // when nothing waits.
    std::string pendingFile;
    // The enumerator whose tree the rows are: the process's shared one
    // unless something else is set before initialize().
    std::shared_ptr<FileEnumerator> enumerator = FileEnumerator::shared();

    // Links the table to its screen, makes it its own data source and
    // delegate, and loads the factory set. The screen calls it once, when
    // its view has loaded.
    virtual void initialize(const std::shared_ptr<FileViewControllerPresets>& controller);
    // List "Presets/Factory" or "Presets/User" of the documents folder,
    // creating the folder when missing. A set that cannot be reached or
    // listed keeps the mode and rows on show; one that cannot be listed is
    // also told by the screen's alert.
    virtual void loadFactorySet();
    virtual void loadUserSet();
    // True when a folder stands at `url` or could be made there.
    virtual bool ensureDirectoryExists(const platform::foundation::URL& url);

    using UITableView::numberOfSections;
    int numberOfSections(platform::ui::UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(platform::ui::UITableView& tableView, int section) override;
    // The cell of a row (file_table_view_presets_cells.cpp).
    std::shared_ptr<platform::ui::UITableViewCell> tableViewCellForRowAt(
        platform::ui::UITableView& tableView, const platform::ui::IndexPath& indexPath) override;
    bool tableViewCanEditRowAt(platform::ui::UITableView& tableView, const platform::ui::IndexPath& indexPath) override;
    // Asks the screen to confirm the deletion of the row, and marks the
    // row's file as pending.
    void tableViewCommitForRowAt(platform::ui::UITableView& tableView, platform::ui::UITableViewCellEditingStyle style,
                                 const platform::ui::IndexPath& indexPath) override;

    // Removes the pending file (a folder with everything in it), then
    // lists the set again. Only an entry of the listed set is removed, and
    // a symbolic link is removed, never followed. A removal that fails is
    // told by the screen's alert; the rows stay.
    virtual void deleteFile();

    bool tableViewShouldHighlightRowAt(platform::ui::UITableView& tableView,
                                       const platform::ui::IndexPath& indexPath) override;
    void tableViewDidHighlightRowAt(platform::ui::UITableView& tableView,
                                    const platform::ui::IndexPath& indexPath) override;
    void tableViewDidUnhighlightRowAt(platform::ui::UITableView& tableView,
                                      const platform::ui::IndexPath& indexPath) override;
    // Opens or closes a folder row; chooses a file row.
    void tableViewDidSelectRowAt(platform::ui::UITableView& tableView, const platform::ui::IndexPath& indexPath) override;
    void tableViewDidDeselectRowAt(platform::ui::UITableView& tableView,
                                   const platform::ui::IndexPath& indexPath) override;
    bool tableViewCanFocusRowAt(platform::ui::UITableView& tableView, const platform::ui::IndexPath& indexPath) override;

    // Whether a path or name ends in "AUPRESET" (a preset file) or in
    // "FULLSTATE" (a full state), without regard to case.
    static bool hasPresetSuffix(const std::string& path);
    static bool hasFullStateSuffix(const std::string& path);

private:
    // Shared steps of the two loaders; `method` and `setName` word their
    // lines.
    void loadSet(const char* folder, const char* setMode, const char* method, const char* setName);
    const std::vector<std::shared_ptr<File>>& rows() const;
    // The node of a row, or null (after the row-exceeds line of `method`)
    // for a row outside the list.
    std::shared_ptr<File> nodeAt(int row, const char* method) const;
    // Whether `path` names an entry of the listed set reached without
    // passing through a symbolic link.
    bool isEntryOfListedSet(const std::string& path) const;
};

}  // namespace zov
