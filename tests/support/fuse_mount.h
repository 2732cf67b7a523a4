#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

namespace zov::test {

// The first of `candidates` (paths of a program) that can be run, or an
// empty string.
std::string firstProgram(std::initializer_list<const char*> candidates);

// Waits, for a short bound, until no file in `folder` (or below it, for
// FuseScan::tree) is kept under the hidden name libfuse gives a file removed
// or replaced while it is open (".fuse_hidden…"). Such a file is removed
// when its close reaches the file system, and the kernel sends a close
// behind the requests made after it, so a listing just after a replacement
// can still meet one that no one holds. True when none is left (as in a
// folder where no such file is); otherwise the test fails, naming the file
// whose descriptor is still open.
enum class FuseScan { folder, tree };
bool fuseClosesArrived(const std::filesystem::path& folder, FuseScan scan = FuseScan::folder);

// A file system mounted through FUSE at a folder for as long as the object
// lives, for tests of what the product meets on it. Not mounted where the
// machine lacks the program or FUSE, or where the process may not mount;
// whyNot() then says why, for the test's skip line.
class FuseMount {
public:
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& whyNot() const { return whyNot_; }
    const std::filesystem::path& path() const { return path_; }

protected:
    // Made at `at`, which is made when missing; nothing mounted yet.
    explicit FuseMount(std::filesystem::path at);
    ~FuseMount();

    // Says why nothing is mounted.
    void cannotMount(std::string why);
    // Runs `command`, which mounts the file system at path() with
    // `program`, a daemon (what it prints is dropped); `what` names the
    // file system in whyNot() when path() holds none then.
    void mount(const std::string& program, const std::string& command, const std::string& what);
    // Unmounts it, lazily: a process that still has something open there
    // keeps it until it lets go.
    void unmount();

private:
    std::filesystem::path path_;
    bool mounted_ = false;
    std::string whyNot_;
};

}  // namespace zov::test
