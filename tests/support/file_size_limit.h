#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>

namespace zov::test {

// While it lives, this process cannot make any file longer than `bytes`: a
// write past that fails with EFBIG, as writes fail on a full file system.
// Files written before keep their size. Covers every thread of the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*savedHandler_)(int) = SIG_DFL;
};

}  // namespace zov::test
