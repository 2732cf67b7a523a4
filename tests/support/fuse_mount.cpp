#include "tests/support/fuse_mount.h"

#include "tests/support/run_program.h"
#include "tests/support/wait_bounds.h"

#include <gtest/gtest.h>

#include <chrono>

#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace zov::test {

namespace {

constexpr long kFuseMagic = 0x65735546;

// The first file libfuse keeps under a hidden name in `folder` (or below
// it, for a recursive iterator), or an empty path. A subfolder that cannot
// be read is passed over.
template <typename Iterator>
std::filesystem::path hiddenFileIn(const std::filesystem::path& folder) {
    std::error_code ec;
    for (auto it = Iterator(folder, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != Iterator(); it.increment(ec)) {
        if (it->path().filename().string().starts_with(".fuse_hidden")) {
            return it->path();
        }
    }
    return {};
}

}  // namespace

bool fuseClosesArrived(const std::filesystem::path& folder, FuseScan scan) {
    std::filesystem::path held;
    // A close arrives within milliseconds; a file still hidden after the
    // bound is held open by someone.
    const bool arrived = waitFor(
        [&] {
            held = scan == FuseScan::tree ? hiddenFileIn<std::filesystem::recursive_directory_iterator>(folder)
                                          : hiddenFileIn<std::filesystem::directory_iterator>(folder);
            return held.empty();
        },
        scaledBound(std::chrono::seconds(10)));
    if (!arrived) {
        ADD_FAILURE() << held << " is still kept under a hidden name: a descriptor of a file replaced or removed "
                      << "there is still open";
    }
    return arrived;
}

std::string firstProgram(std::initializer_list<const char*> candidates) {
    for (const char* candidate : candidates) {
        if (::access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

FuseMount::FuseMount(std::filesystem::path at) : path_(std::move(at)) {
    std::error_code ec;
    std::filesystem::create_directories(path_, ec);
}

FuseMount::~FuseMount() { unmount(); }

void FuseMount::cannotMount(std::string why) { whyNot_ = std::move(why); }

void FuseMount::mount(const std::string& program, const std::string& command, const std::string& what) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        whyNot_ = "no " + what + " can be mounted here: /dev/fuse cannot be opened";
        return;
    }
    // The daemon keeps what it is given as its output: nothing here.
    const int status = runProgram(command + " > /dev/null 2>&1").status;
    struct statfs system {};
    mounted_ = status == 0 && ::statfs(path_.c_str(), &system) == 0 && system.f_type == kFuseMagic;
    if (!mounted_) {
        whyNot_ = "the " + what + " could not be mounted through FUSE here (" + program + " exited with " +
                  std::to_string(status) + ")";
    }
}

void FuseMount::unmount() {
    if (mounted_ && ::umount2(path_.c_str(), MNT_DETACH) != 0) {
        runProgram("fusermount -u -z " + shellQuoted(path_));
    }
    mounted_ = false;
}

}  // namespace zov::test
