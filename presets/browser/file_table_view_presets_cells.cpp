// The cells of the preset browser's list: one of four prototypes per row,
// chosen by the kind of node, with its texts filled in and its icon and
// labels shifted right by the row's depth.

#include "presets/browser/file_table_view_presets.h"

#include "common/log.h"
#include "platform/foundation/text_file.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "presets/browser/preset_browser_scene.h"

namespace zov {

using namespace platform::ui;

namespace {

constexpr double kIndentPerLevel = 20;  // points per nesting level
constexpr double kLabelOffset = 54;     // from the anchor's left edge to a top-level label
// A folder description is a short note; a larger file is not shown.
constexpr std::size_t kMaximumDescriptionSize = 64 * 1024;

// The cell's subviews, found by their position in its content view, as
// the prototypes lay them out. A position that holds another kind of
// view, or none, gives null: its step is skipped.
class CellParts {
public:
    explicit CellParts(const UITableViewCell& cell) : subviews_(cell.contentView()->subviews()) {}

    template <typename View>
    std::shared_ptr<View> at(std::size_t position) const {
        return position < subviews_.size() ? std::dynamic_pointer_cast<View>(subviews_[position]) : nullptr;
    }

    // Frames are computed from the anchor, never from a subview's earlier
    // place, so a reused cell gets the new shift without the old one.
    void moveIcon(double indentation) const {
        const auto anchor = at<UIImageView>(0);
        const auto icon = at<UIImageView>(1);
        if (anchor && icon) {
            icon->setFrame(anchor->frame().offsetBy(indentation, 0));
        }
    }
    void moveLabel(const std::shared_ptr<UILabel>& label, double shift) const {
        const auto anchor = at<UIImageView>(0);
        if (anchor && label) {
            const CGRect frame = label->frame();
            label->setFrame({anchor->frame().minX() + shift, frame.minY(), frame.width(), frame.height()});
        }
    }

private:
    std::vector<std::shared_ptr<UIView>> subviews_;
};

void setText(const std::shared_ptr<UILabel>& label, std::string text) {
    if (label) {
        label->setText(std::move(text));
    }
}

}  // namespace

std::shared_ptr<UITableViewCell> FileTableViewPresets::tableViewCellForRowAt(UITableView& tableView,
                                                                            const IndexPath& indexPath) {
    const auto node = nodeAt(indexPath.row, "cellForRowAt");
    if (!node) {
        return std::make_shared<UITableViewCell>();
    }
    const double indentation = static_cast<double>(node->_indent) * kIndentPerLevel;
    const double labelShift = indentation + kLabelOffset;
    const std::string name = node->getFileName();
    const std::string sizeText = std::to_string(node->getFileSize()) + " bytes";

    enum class Kind { folder, folderInfo, sound, unsupported };
    const Kind kind = node->isDirectory                                      ? Kind::folder
                      : name == "info.txt"                                   ? Kind::folderInfo
                      : hasPresetSuffix(name) || hasFullStateSuffix(name) ? Kind::sound
                                                                             : Kind::unsupported;
    const char* identifier = kind == Kind::folder       ? kFolderItem
                             : kind == Kind::folderInfo ? kFolderInfoItem
                             : kind == Kind::sound      ? kSoundItem
                                                        : kItem;
    auto cell = tableView.dequeueReusableCell(identifier, indexPath);
    if (!cell) {
        return std::make_shared<UITableViewCell>();
    }
    const CellParts parts(*cell);

    if (kind == Kind::folder) {
        parts.moveIcon(indentation);
        const auto nameLabel = parts.at<UILabel>(2);
        if (!name.empty()) {
            setText(nameLabel, name);
        } else if (mode == "factory") {
            setText(nameLabel, "Factory Files");
        } else if (mode == "user") {
            setText(nameLabel, "User Files");
        }
        parts.moveLabel(nameLabel, labelShift);
        const auto sizeLabel = parts.at<UILabel>(3);
        setText(sizeLabel, sizeText);
        parts.moveLabel(sizeLabel, labelShift);
    } else if (kind == Kind::folderInfo) {
        // Not indented: the description belongs to the set as a whole.
        const auto description = parts.at<UILabel>(0);
        setText(description, "");
        platform::foundation::Error error;
        if (const auto text = platform::foundation::stringWithContentsOfFile(
                platform::foundation::URL::fileURL(node->getFilePath()), kMaximumDescriptionSize, nullptr, &error)) {
            setText(description, "Info: " + *text);
        } else {
            debugprint("FileTableViewPresets::cellForRowAt : ERROR: Could not load folder description: " +
                       error.localizedDescription);
        }
    } else if (kind == Kind::sound) {
        parts.moveIcon(indentation);
        const auto nameLabel = parts.at<UILabel>(2);
        setText(nameLabel, name);
        parts.moveLabel(nameLabel, labelShift);
        // The size stays at its column.
        setText(parts.at<UILabel>(3), sizeText);
        // Full-state rows get their own row too, so a reused cell never
        // carries another row's number; the list exports only presets.
        if (const auto exportButton = parts.at<UIButton>(4)) {
            exportButton->tag = indexPath.row;
        }
    } else {
        parts.moveIcon(indentation);
        const auto first = parts.at<UILabel>(2);
        setText(first, "Unsupported File ( '" + name + "' )");
        parts.moveLabel(first, labelShift);
        const auto second = parts.at<UILabel>(3);
        setText(second, "This file type is not supported.");
        parts.moveLabel(second, labelShift);
    }
    return cell;
}

}  // namespace zov
