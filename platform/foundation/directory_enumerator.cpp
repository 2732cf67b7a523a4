/*
 * Walks a folder tree with an explicit stack of frames, one for each open folder, holding its
 * sorted names and the next position. A folder just handed out waits in pendingFolder_ until the
 * following nextObject() call opens it, so the caller can still cancel it. Names are listed when a
 * folder is opened, so later additions to it are not seen.
 */
#include "platform/foundation/directory_enumerator.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace platform::foundation {

namespace {

std::vector<std::string> sortedNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that fails to open gives an empty list; an error midway keeps the names read so
    // far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

DirectoryEnumerator::DirectoryEnumerator(std::string rootPath,
                                         std::optional<FileAttributes> rootAttributes)
    : rootPath_(std::move(rootPath)), rootAttributes_(std::move(rootAttributes)) {
    frames_.push_back(Frame{{}, sortedNames(rootPath_), 0});
}

void DirectoryEnumerator::enter(const std::string& relativePath) {
    // Checked again here, not when the folder was handed out: the caller may
    // have removed it or put a link in its place since.
    std::error_code ec;
    const auto status = fs::symlink_status(rootPath_ + "/" + relativePath, ec);
    if (ec || !fs::is_directory(status)) {
        return;
    }
    frames_.push_back(Frame{relativePath, sortedNames(rootPath_ + "/" + relativePath), 0});
}

std::optional<std::string> DirectoryEnumerator::nextObject() {
    if (pendingFolder_) {
        const std::string folder = *pendingFolder_;
        pendingFolder_.reset();
        enter(folder);
    }
    // Several folders can end at once, so this pops until one has names left.
    while (!frames_.empty() && frames_.back().next >= frames_.back().names.size()) {
        frames_.pop_back();
    }
    if (frames_.empty()) {
        return std::nullopt;
    }
    Frame& frame = frames_.back();
    const std::string& name = frame.names[frame.next++];
    std::string relative = frame.prefix.empty() ? name : frame.prefix + "/" + name;
    // The root's own frame counts, so "Sub/x" has level 2.
    level_ = static_cast<int>(frames_.size());

    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(rootPath_ + "/" + relative, ec))) {
        pendingFolder_ = relative;
    }
    return relative;
}

}  // namespace platform::foundation
