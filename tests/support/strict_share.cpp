/*
 * Starts the share's server on two folders of a temporary directory, one with the shared files and
 * one with switches that change how the server answers while it runs.
 */
#include "tests/support/strict_share.h"

#include "tests/support/run_program.h"

#include <system_error>

namespace zov::test {

StrictShare::StrictShare(const std::filesystem::path& at) : FuseMount(at) {
    std::filesystem::create_directories(onServer());
    std::filesystem::create_directories(folders_ / "control");
    mount("zov_strict_share",
          shellQuoted(ZOV_STRICT_SHARE_SERVER) + " " + shellQuoted(onServer()) + " " +
              shellQuoted(folders_ / "control") + " " + shellQuoted(path()),
          "share that refuses to rename an open file");
}

// Unmounted, answering again, before its server's folder goes.
StrictShare::~StrictShare() {
    answers(true);
    unmount();
}

// A switch is on while a file of that name exists, so its content can be empty; switching off one
// that is already off does nothing.
void StrictShare::setControl(const char* name, bool on) const {
    const auto file = folders_ / "control" / name;
    std::error_code ignored;
    if (on) {
        writeFile(file, "");
    } else {
        std::filesystem::remove(file, ignored);
    }
}

}  // namespace zov::test
