#pragma once

#include "platform/ui/table_view_cell.h"
#include "platform/ui/view.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class UITableView;

enum class UITableViewStyle { plain, grouped };
enum class UITableViewCellEditingStyle { none, deleteStyle, insertStyle };

// Where the rows and cells come from. Names follow the platform's, with
// the argument label appended where two would otherwise clash.
class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual int numberOfSections(UITableView& /*tableView*/) { return 1; }
    virtual int tableViewNumberOfRowsInSection(UITableView& tableView, int section) = 0;
    virtual std::shared_ptr<UITableViewCell> tableViewCellForRowAt(UITableView& tableView,
                                                                   const IndexPath& indexPath) = 0;
    virtual bool tableViewCanEditRowAt(UITableView& /*tableView*/, const IndexPath& /*indexPath*/) {
        return false;
    }
    virtual void tableViewCommitForRowAt(UITableView& /*tableView*/, UITableViewCellEditingStyle /*style*/,
                                         const IndexPath& /*indexPath*/) {}
};

// Told about highlighting, selection and focus.
class UITableViewDelegate {
public:
    virtual ~UITableViewDelegate() = default;
    virtual bool tableViewShouldHighlightRowAt(UITableView&, const IndexPath&) { return true; }
    virtual void tableViewDidHighlightRowAt(UITableView&, const IndexPath&) {}
    virtual void tableViewDidUnhighlightRowAt(UITableView&, const IndexPath&) {}
    virtual void tableViewDidSelectRowAt(UITableView&, const IndexPath&) {}
    virtual void tableViewDidDeselectRowAt(UITableView&, const IndexPath&) {}
    virtual bool tableViewCanFocusRowAt(UITableView&, const IndexPath&) { return true; }
};

// A scrolling list of rows in sections, each row a cell the data source
// makes from a registered prototype. reloadData() asks the data source
// again and lays the visible cells out, `rowHeight` points each, shifted
// by the scroll offset; a layout pass after a change of size does the same
// for the rows that are now in view. One finger: a tap (lifted within 10
// points of where it went down) selects the row; a drag mostly up or down
// scrolls; a swipe sideways of at least `swipeDistance` points across a
// row that can be edited asks the data source to delete it, and selects
// nothing. tapRow() and deleteRow() do the same for a row directly. Main
// thread only.
class UITableView : public UIView {
public:
    explicit UITableView(const CGRect& frame = {}, UITableViewStyle style = UITableViewStyle::plain);

    std::weak_ptr<UITableViewDataSource> dataSource;
    std::weak_ptr<UITableViewDelegate> delegate;
    double rowHeight = 44.0;
    static constexpr double tapMovement = 10.0;    // points a tap may move
    static constexpr double swipeDistance = 40.0;  // points sideways a swipe covers

    // Prototypes: how to make a cell for an identifier.
    using CellFactory = std::function<std::shared_ptr<UITableViewCell>()>;
    void registerCell(const std::string& reuseIdentifier, CellFactory factory);
    // A reused or new cell of a registered prototype; nullptr for an
    // identifier nothing was registered under.
    std::shared_ptr<UITableViewCell> dequeueReusableCell(const std::string& reuseIdentifier,
                                                         const IndexPath& indexPath);

    void reloadData();
    int numberOfSections() const { return static_cast<int>(rowCounts_.size()); }
    int numberOfRows(int section) const;
    // The cell shown for the row, or nullptr when it is not on screen.
    std::shared_ptr<UITableViewCell> cellForRow(const IndexPath& indexPath) const;
    std::optional<IndexPath> indexPathForRow(CGPoint point) const;
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }

    CGPoint contentOffset() const { return contentOffset_; }
    void setContentOffset(CGPoint offset);
    double contentHeight() const;

    void tapRow(const IndexPath& indexPath);
    void deleteRow(const IndexPath& indexPath);
    void deselectRow(const IndexPath& indexPath);

    void layoutSubviews() override;
    void touchesBegan(const UITouchSet& touches, const UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent* event) override;

private:
    void layoutCells();
    double rowTop(const IndexPath& indexPath) const;

    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> pool_;
    std::vector<int> rowCounts_;
    std::vector<std::pair<IndexPath, std::shared_ptr<UITableViewCell>>> visible_;
    std::optional<IndexPath> selected_;
    std::optional<CGPoint> touchStart_;
    CGPoint contentOffset_;
    CGSize laidOutSize_;  // the bounds' size when the cells were last made
};

}  // namespace platform::ui
