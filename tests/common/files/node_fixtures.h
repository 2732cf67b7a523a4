#pragma once

#include "common/files/file.h"
#include "common/files/file_tree.h"
#include "common/files/folder.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zov::test {

// A node as the enumerator would make it below `rootpath` "/list", with
// `number` as its file-system file number (none when negative).
std::shared_ptr<File> makeNode(const std::string& subpath, std::int64_t number,
                               bool folder = false);

// Links `node` into `tree` the way a listing does: findParent(), then append.
void add(FileTree& tree, const std::shared_ptr<File>& node);

// A tree with a root "/list" (file number 1) and, in order:
//   A (folder, 10) holding x (11) and F (folder, 12) holding y (13); b (20).
// `filelist` is empty, as after a listing.
std::shared_ptr<FileTree> makeSampleTree();

}  // namespace zov::test
