#include "tests/support/caching_folder_view.h"

#include "tests/support/run_program.h"

namespace zov::test {

CachingFolderView::CachingFolderView(const std::filesystem::path& folder, const std::filesystem::path& at)
    : FuseMount(at) {
    const std::string bind = firstProgram({"/usr/bin/bindfs", "/bin/bindfs"});
    if (bind.empty()) {
        cannotMount("no second view of a folder can be mounted here: bindfs is missing");
        return;
    }
    // A minute: far longer than any test looks, as a network client may
    // keep what it saw for seconds.
    mount("bindfs",
          bind + " --no-allow-other --xattr-none -o attr_timeout=60,entry_timeout=60 " + shellQuoted(folder) + " " +
              shellQuoted(path()),
          "second view of a folder");
}

}  // namespace zov::test
