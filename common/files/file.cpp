/*
 * Turns a node's path and attribute dictionary into names, dates, sizes and dump lines. The name,
 * extension and parent path are split out of the stored path again at each call, while the depth
 * is worked out once in setSubpath() and kept in _indent. The number, date and size getters share
 * one typed lookup and differ in what they give when it finds nothing. A root is the node with an
 * empty subpath_, so its name comes from rootpath. The dumps are built on these getters, so a node
 * without attributes still prints, with the fallback texts in place.
 */
#include "common/files/file.h"

#include "common/files/dump_text.h"
#include "platform/foundation/byte_count_formatter.h"
#include "platform/foundation/date_formatter.h"
#include "platform/line_sink.h"

#include <optional>
#include <string_view>

namespace zov {

using platform::foundation::Date;
using platform::foundation::FileAttributeKey;

namespace {

constexpr const char* kInvalidAttribute = "(invalid attribute)";

// The non-empty parts of a path between "/" separators.
std::vector<std::string_view> components(std::string_view path) {
    // The parts are views into the caller's characters: they hold only while that string lives
    // unchanged. Empty parts are dropped, so "/a//b/" gives "a" and "b".
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // After a trailing "/" `start` equals the size; the search then finds no slash, nothing is
    // added and the loop breaks. An empty path takes the same way out at once and gives no parts.
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

std::string lastComponent(std::string_view path) {
    const auto parts = components(path);
    // Copied into a string, so that the result does not depend on how long `path` lives.
    return parts.empty() ? std::string() : std::string(parts.back());
}

// Gives the value under `key` when it is held as exactly a T. A value of another type counts as
// missing, since nothing is converted; callers cannot tell the two cases apart.
template <typename T>
std::optional<T> attribute(const platform::foundation::FileAttributes& attributes,
                           const FileAttributeKey& key) {
    const auto found = attributes.find(key);
    if (found == attributes.end()) {
        return std::nullopt;
    }
    if (const auto* value = std::get_if<T>(&found->second)) {
        return *value;
    }
    return std::nullopt;
}

// The date as medium date and time in English, or the fallback text.
std::string formattedDate(const platform::foundation::FileAttributes& attributes,
                          const FileAttributeKey& key) {
    const auto date = attribute<Date>(attributes, key);
    if (!date) {
        return kInvalidAttribute;
    }
    platform::foundation::DateFormatter formatter;
    formatter.dateStyle = platform::foundation::DateFormatter::Style::medium;
    formatter.timeStyle = platform::foundation::DateFormatter::Style::medium;
    // A fixed locale, so the wording and order of the date do not follow the user's language
    // settings.
    formatter.locale = "en_US";
    return formatter.string(*date);
}

}  // namespace

// The path must be stored before the depth is taken, because setSubpathDepth() reads subpath_.
// This overwrites an `_indent` set earlier; the enumerator therefore writes the walk's level after
// this call.
void File::setSubpath(std::string subpath) {
    subpath_ = std::move(subpath);
    setSubpathDepth();
}

void File::setSubpathDepth() {
    const auto count = static_cast<std::int64_t>(components(subpath_).size());
    // "a/b/c" has three components and gets 2, "a" gets 0. Without the test an empty path would
    // get -1.
    _indent = count > 0 ? count - 1 : 0;
}

std::string File::getFilePath() const { return rootpath + "/" + subpath_; }

std::string File::getFileName() const {
    // A subpath "Bass/Deep.aupreset" gives "Deep.aupreset". For a root at "/" there is no
    // component at all and the name is empty.
    return subpath_.empty() ? lastComponent(rootpath) : lastComponent(subpath_);
}

std::string File::getFileExtension() const {
    // Taking the last component first keeps a dot in a folder's name out of it: "v1.2/readme" has
    // no extension. "a.tar.gz" gives "gz", ".hidden" gives "hidden" and "name." gives an empty
    // text. A root gives an empty text too, even if its folder's name has a dot.
    const std::string last = lastComponent(subpath_);
    const auto dot = last.rfind('.');
    return dot == std::string::npos ? std::string() : last.substr(dot + 1);
}

std::string File::getParentPath() const {
    auto parts = components(subpath_);
    if (parts.size() < 2) {
        return {};
    }
    parts.pop_back();
    // Joined anew from the parts, so doubled or outer slashes vanish: "a//b/c" gives "a/b".
    std::string parentPath;
    for (const auto part : parts) {
        if (!parentPath.empty()) {
            parentPath += "/";
        }
        parentPath += part;
    }
    return parentPath;
}

std::int64_t File::getSystemFileNumber() const {
    return attribute<std::int64_t>(attributes, FileAttributeKey::systemFileNumber).value_or(-1);
}

std::string File::getSystemFileNumberFormatted() const {
    const auto number = attribute<std::int64_t>(attributes, FileAttributeKey::systemFileNumber);
    // Asks the dictionary itself instead of getSystemFileNumber(), whose -1 would be printed here
    // as if it were a number.
    return number ? std::to_string(*number) : kInvalidAttribute;
}

Date File::getModificationDate() const {
    // Without a stored date this is the time of the call, so two calls on the same node can give
    // different dates.
    return attribute<Date>(attributes, FileAttributeKey::modificationDate).value_or(platform::currentDate());
}

std::string File::getModifiedDateFormatted() const {
    return formattedDate(attributes, FileAttributeKey::modificationDate);
}

Date File::getCreationDate() const {
    return attribute<Date>(attributes, FileAttributeKey::creationDate).value_or(platform::currentDate());
}

std::string File::getCreationDateFormatted() const {
    return formattedDate(attributes, FileAttributeKey::creationDate);
}

std::int64_t File::getFileSize() const {
    return attribute<std::int64_t>(attributes, FileAttributeKey::size).value_or(-1);
}

std::string File::getFileSizeFormatted() const {
    const auto size = attribute<std::int64_t>(attributes, FileAttributeKey::size);
    return size ? platform::foundation::ByteCountFormatter::fileSizeString(*size) : kInvalidAttribute;
}

void File::makeExpandedList(std::vector<std::shared_ptr<File>>& list) {
    // shared_from_this() belongs to FileBase and needs the cast back to File. The node must
    // already be held by a shared_ptr; otherwise the call throws std::bad_weak_ptr.
    list.push_back(std::static_pointer_cast<File>(shared_from_this()));
}

// `isDirectory` has to be filled in before this is called, as a node not yet marked as a folder
// stays closed.
void File::setExpanded(bool value) { _expanded = isDirectory ? value : false; }

void File::findFileWithUID(const std::string& uid, std::shared_ptr<File>& found) {
    // Compares with the number in the attributes, not with the `uid` field. A node without one has
    // the text "(invalid attribute)" and so matches no decimal number. On a miss `found` is left
    // as the caller passed it.
    const std::string number = getSystemFileNumberFormatted();
    if (uid != number) {
        return;
    }
    found = std::static_pointer_cast<File>(shared_from_this());
    platform::printLine(std::string(isDirectory ? "FileTree: The following folder was found: "
                                                : "FileTree: The following file was found: ") +
                        " " + number + " " + getFileName());
}

std::string File::reference() const { return std::string(className()) + "#" + getIDFormatted(); }

void File::dumpout() const {
    const std::string t = dump::tabs(_indent);
    const std::string i = getIDFormatted();
    // Locked once, so the folder cannot go away while its reference is put together. A root, or a
    // node whose folder is already destroyed, shows "nil".
    const auto owner = parent.lock();
    platform::printLine(t + "<item id=" + i + " filename='" + getFileName() + "' />");
    FileBase::dumpout();
    platform::printLine(t + "<item id=" + i + " uid=" + std::to_string(uid) + " parent='" +
                        (owner ? owner->reference() : "nil") + "' rootpath='" + rootpath +
                        "' subpath='" + subpath_ + "' exists=" + dump::text(exists) +
                        " isDirectory=" + dump::text(isDirectory) + " isWritable=" +
                        dump::text(isWritable) + " isReadeble=" + dump::text(isReadeble) +
                        " isExecutable=" + dump::text(isExecutable) + " isDeleteble=" +
                        dump::text(isDeleteble) + " attributes='" +
                        platform::foundation::describe(attributes) + "' />");
    dumpOwnFields(t, i);
}

void File::dumpOwnFields(const std::string& t, const std::string& i) const {
    const auto field = [&](const char* label, const std::string& type, const std::string& value) {
        platform::printLine(t + "<item id=" + i + " label='" + label + "' type='" + type +
                            "' value='" + value + "' />");
    };
    const auto owner = parent.lock();
    field("uid", "Int64", std::to_string(uid));
    // The type shown is the parent's own class, through the virtual className(); without a parent
    // it is the declared type.
    field("parent", owner ? owner->className() : "Optional<File>", owner ? owner->reference() : "nil");
    field("rootpath", "String", rootpath);
    field("subpath", "String", subpath_);
    field("exists", "Bool", dump::text(exists));
    field("isDirectory", "Bool", dump::text(isDirectory));
    field("isWritable", "Bool", dump::text(isWritable));
    field("isReadeble", "Bool", dump::text(isReadeble));
    field("isExecutable", "Bool", dump::text(isExecutable));
    field("isDeleteble", "Bool", dump::text(isDeleteble));
    field("attributes", "Dictionary<FileAttributeKey, Any>", platform::foundation::describe(attributes));
}

void File::xml(std::string& result, std::int64_t indent) const {
    // The line break comes first, so the element can be appended to text already there. The tabs
    // follow the caller's `indent`, while `depth` shows the node's own `_indent`; the two need not
    // agree.
    result += "\n" + dump::tabs(indent) + "<file name='" + getFileName() + "' size='" +
              getFileSizeFormatted() + "' created='" + getCreationDateFormatted() + "' modified='" +
              getModifiedDateFormatted() + "' depth='" + std::to_string(_indent) + "' />";
}

void File::list(std::string& result) const {
    const std::string t = dump::tabs(_indent);
    // A missing number appears here as -1, whereas a missing size or date appears as "(invalid
    // attribute)".
    const std::string n = std::to_string(getSystemFileNumber());
    if (!isDirectory) {
        result += t + "<file id='" + n + "' name='" + getFileName() + "' size='" +
                  getFileSizeFormatted() + "' created='" + getCreationDateFormatted() +
                  "' modified='" + getModifiedDateFormatted() + "' depth='" +
                  std::to_string(_indent) + "' />";
    } else {
        // A folder's entry carries its subpath in place of a size. Neither form ends with a line
        // break, so separating entries is up to the caller.
        result += t + "<folder id='" + n + "' name='" + getFileName() + "' subpath='" + subpath_ +
                  "' created='" + getCreationDateFormatted() + "' modified='" +
                  getModifiedDateFormatted() + "' depth='" + std::to_string(_indent) + "' />";
    }
}

}  // namespace zov
