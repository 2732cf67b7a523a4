/*
 * Extends the single-node operations of File to a whole sub-tree. Most overrides let the File
 * version handle the folder itself and then pass the call to the children in order, which gives a
 * depth-first walk with parents before contents. The XML output writes its own opening and closing
 * tags around the children instead.
 */
#include "common/files/folder.h"

#include "common/files/dump_text.h"
#include "common/text_extensions.h"
#include "platform/line_sink.h"

namespace zov {

void Folder::makeExpandedList(std::vector<std::shared_ptr<File>>& list) {
    File::makeExpandedList(list);
    // Closing a folder hides its contents without touching their flags, so a sub-folder left open
    // shows its rows again once this one reopens.
    if (!_expanded) {
        return;
    }
    for (const auto& child : children) {
        child->makeExpandedList(list);
    }
}

void Folder::setExpanded(bool value) {
    File::setExpanded(value);
    for (const auto& child : children) {
        child->setExpanded(value);
    }
}

void Folder::findFileWithUID(const std::string& uid, std::shared_ptr<File>& found) {
    File::findFileWithUID(uid, found);
    // The folder itself was tested first, and a hit there or in an earlier child skips the rest of
    // the sub-tree.
    for (auto it = children.begin(); !found && it != children.end(); ++it) {
        (*it)->findFileWithUID(uid, found);
    }
}

void Folder::dumpOwnFields(const std::string& t, const std::string& i) const {
    const std::string references =
        describeList(children, [](const auto& child) { return child->reference(); });
    platform::printLine(t + "<item id=" + i + " label='children' type='Array<File>' value='" + references +
                        "' />");
}

void Folder::dumpout() const {
    File::dumpout();
    platform::printLine(dump::tabs(_indent) + "<item id=" + getIDFormatted() +
                        " label='children' type='Array<File>' />");
    for (const auto& child : children) {
        child->dumpout();
    }
}

void Folder::xml(std::string& result, std::int64_t indent) const {
    const std::string t = dump::tabs(indent);
    // Only the call with indent 0 writes the root path, so a sub-folder exported on its own at
    // indent 0 also gets "path". The tabs follow the `indent` argument, whereas the depth
    // attribute reports the node's stored `_indent`.
    result += "\n" + t + (indent == 0 ? "<folder path='" + rootpath : "<folder subpath='" + subpath()) +
              "' expanded='" + dump::text(_expanded) + "' created='" + getCreationDateFormatted() +
              "' modified='" + getModifiedDateFormatted() + "' depth='" + std::to_string(_indent) +
              "' >";
    for (const auto& child : children) {
        child->xml(result, indent + 1);
    }
    result += "\n" + t + "</folder>";
}

}  // namespace zov
