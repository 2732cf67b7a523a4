/*
 * Shows a data source's rows as a window of cells and turns one finger's touches into selection,
 * scrolling or deletion. reloadData() caches the row counts, and both layout and hit-testing work
 * from that cache, so it must run again when the data changes. layoutCells() then rebuilds the
 * visible cells from nothing: the old ones go into a pool by identifier, where the data source can
 * pick them up again through dequeueReusableCell(). A touch is judged only when it lifts, by
 * comparing that point with the stored start.
 */
#include "platform/ui/table_view.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

UITableView::UITableView(const CGRect& frame, UITableViewStyle) : UIView(frame) {
    setBackgroundColor(UIColor::whiteColor());
    clipsToBounds = true;
}

void UITableView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
    factories_[reuseIdentifier] = std::move(factory);
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCell(const std::string& reuseIdentifier,
                                                                  const IndexPath&) {
    auto& pool = pool_[reuseIdentifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    // The pool had none to spare, so a new cell is made. An empty factory counts as unregistered,
    // since calling an empty std::function throws.
    const auto it = factories_.find(reuseIdentifier);
    return it != factories_.end() && it->second ? it->second() : nullptr;
}

int UITableView::numberOfRows(int section) const {
    return section >= 0 && section < numberOfSections() ? rowCounts_[static_cast<std::size_t>(section)] : 0;
}

// Drops the selection without telling the delegate. Without a data source the table ends up with
// no sections, and negative counts are taken as 0.
void UITableView::reloadData() {
    rowCounts_.clear();
    selected_.reset();
    if (const auto source = dataSource.lock()) {
        const int sections = std::max(source->numberOfSections(*this), 0);
        for (int s = 0; s < sections; ++s) {
            rowCounts_.push_back(std::max(source->tableViewNumberOfRowsInSection(*this, s), 0));
        }
    }
    // Fewer rows can leave the old offset past the end. With 5 rows of 44 points in a height of
    // 100, the content is 220 and the offset at most 120, so 300 becomes 120; content shorter than
    // the table gives 0.
    const double maxOffset = std::max(contentHeight() - bounds().height(), 0.0);
    contentOffset_.y = std::clamp(contentOffset_.y, 0.0, maxOffset);
    layoutCells();
}

double UITableView::contentHeight() const {
    double rows = 0;
    for (const int n : rowCounts_) rows += n;
    return rows * rowHeight;
}

double UITableView::rowTop(const IndexPath& indexPath) const {
    double rows = 0;
    for (int s = 0; s < indexPath.section; ++s) rows += numberOfRows(s);
    return (rows + indexPath.row) * rowHeight;
}

void UITableView::layoutCells() {
    // The old cells are pooled before the loop below asks for new ones, so that a scroll can reuse
    // the cells it has just taken down.
    for (auto& [path, cell] : visible_) {
        cell->removeFromSuperview();
        cell->setSelected(false);
        pool_[cell->reuseIdentifier()].push_back(cell);
    }
    visible_.clear();
    // Recorded before the early return: otherwise a table without a data source would look resized
    // at each layout pass.
    laidOutSize_ = bounds().size;
    const auto source = dataSource.lock();
    if (!source) return;
    const double top = contentOffset_.y;
    const double bottom = top + bounds().height();
    for (int s = 0; s < numberOfSections(); ++s) {
        for (int r = 0; r < numberOfRows(s); ++r) {
            const IndexPath path{s, r};
            const double y = rowTop(path);
            // Rows partly in view count, rows that merely touch an edge don't. At offset 100 and
            // height 200, with 44-point rows, row 2 (88 to 132) is the first laid out and row 6
            // (264 to 308) the last.
            if (y + rowHeight <= top || y >= bottom) continue;
            auto cell = source->tableViewCellForRowAt(*this, path);
            // A row without a cell leaves a gap; the rows after it keep their places.
            if (!cell) continue;
            cell->setFrame({0, y - top, bounds().width(), rowHeight});
            cell->setNeedsLayout();
            cell->setSelected(selected_ == path);
            addSubview(cell);
            visible_.emplace_back(path, cell);
        }
    }
}

std::shared_ptr<UITableViewCell> UITableView::cellForRow(const IndexPath& indexPath) const {
    for (const auto& [path, cell] : visible_) {
        if (path == indexPath) return cell;
    }
    return nullptr;
}

std::optional<IndexPath> UITableView::indexPathForRow(CGPoint point) const {
    if (rowHeight <= 0) return std::nullopt;
    const double y = point.y + contentOffset_.y;
    if (y < 0) return std::nullopt;
    // Counts rows from the top of the content, then takes off each section passed. With sections
    // of 3 and 5 rows of 44 points, y = 200 gives 4, which is row 1 of section 1. It stays a
    // double until it is known to be below a row count, so a far-off point cannot overflow the
    // int.
    double index = std::floor(y / rowHeight);
    for (int s = 0; s < numberOfSections(); ++s) {
        if (index < numberOfRows(s)) return IndexPath{s, static_cast<int>(index)};
        index -= numberOfRows(s);
    }
    return std::nullopt;
}

// Takes the offset as given; the drag in touchesEnded() clamps its own first.
void UITableView::setContentOffset(CGPoint offset) {
    contentOffset_ = offset;
    layoutCells();
}

void UITableView::tapRow(const IndexPath& indexPath) {
    // The delegate may let go of the table's last owner during these calls, so this reference
    // keeps it alive to the end. The table must itself be held by a shared_ptr.
    const auto keep = shared_from_this();
    const auto d = delegate.lock();
    if (d && !d->tableViewShouldHighlightRowAt(*this, indexPath)) return;
    if (d) d->tableViewDidHighlightRowAt(*this, indexPath);
    if (d) d->tableViewDidUnhighlightRowAt(*this, indexPath);
    if (selected_ && !(*selected_ == indexPath)) {
        deselectRow(*selected_);
    }
    selected_ = indexPath;
    if (auto cell = cellForRow(indexPath)) cell->setSelected(true);
    if (d) d->tableViewDidSelectRowAt(*this, indexPath);
}

void UITableView::deselectRow(const IndexPath& indexPath) {
    if (selected_ != indexPath) return;
    selected_.reset();
    if (auto cell = cellForRow(indexPath)) cell->setSelected(false);
    if (const auto d = delegate.lock()) d->tableViewDidDeselectRowAt(*this, indexPath);
}

// Changes no count and no cell itself: the row goes once the data source has changed its data and
// reloadData() runs.
void UITableView::deleteRow(const IndexPath& indexPath) {
    const auto keep = shared_from_this();
    const auto source = dataSource.lock();
    if (source && source->tableViewCanEditRowAt(*this, indexPath)) {
        source->tableViewCommitForRowAt(*this, UITableViewCellEditingStyle::deleteStyle, indexPath);
    }
}

void UITableView::layoutSubviews() {
    UIView::layoutSubviews();
    if (bounds().size != laidOutSize_) {
        // Another size shows other rows.
        layoutCells();
        return;
    }
    // At an unchanged size the cells are only put back in place, and the data source isn't asked.
    for (auto& [path, cell] : visible_) {
        cell->setFrame({0, rowTop(path) - contentOffset_.y, bounds().width(), rowHeight});
    }
}

void UITableView::touchesBegan(const UITouchSet& touches, const UIEvent*) {
    touchStart_ = touches.empty() ? std::nullopt : std::optional(touches.front()->location(this));
}

void UITableView::touchesEnded(const UITouchSet& touches, const UIEvent*) {
    if (!touchStart_ || touches.empty()) return;
    const CGPoint end = touches.front()->location(this);
    const CGPoint start = *touchStart_;
    touchStart_.reset();
    const double dx = end.x - start.x;
    const double dy = end.y - start.y;
    // A tap acts on the row under the lift, a swipe on the row where the finger went down.
    if (std::hypot(dx, dy) <= tapMovement) {
        if (const auto path = indexPathForRow(end)) tapRow(*path);
        return;
    }
    if (std::abs(dx) > std::abs(dy)) {
        // Sideways: a swipe across the row it started on; a shorter one is
        // nothing at all.
        if (std::abs(dx) >= swipeDistance) {
            if (const auto path = indexPathForRow(start)) deleteRow(*path);
        }
        return;
    }
    const double maxOffset = std::max(contentHeight() - bounds().height(), 0.0);
    // Content follows the finger: moving up 30 points (dy = -30) takes the offset from 50 to 80.
    // The offset changes once, at the lift, not during the drag.
    setContentOffset({0, std::clamp(contentOffset_.y - dy, 0.0, maxOffset)});
}

void UITableView::touchesCancelled(const UITouchSet&, const UIEvent*) { touchStart_.reset(); }

}  // namespace platform::ui
