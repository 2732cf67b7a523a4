#include "tests/support/process_usage.h"

#include <dirent.h>
#include <malloc.h>

#include <fstream>
#include <string>

// The sanitizers' allocators give back the memory they keep of freed
// blocks through this (the address sanitizer's quarantine included); there
// is none without them.
extern "C" __attribute__((weak)) void __sanitizer_purge_allocator();
// What the sanitizers' allocators have handed out and not had back; the C
// library's allocator, which they replace, then knows nothing of it.
extern "C" __attribute__((weak)) std::size_t __sanitizer_get_current_allocated_bytes();

namespace zov::test {

namespace {

// A "Key:   value" field of /proc/self/status, as a number (0 when absent).
long statusField(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(key + ":")) {
            return std::stol(line.substr(key.size() + 1));
        }
    }
    return 0;
}

long openDescriptors() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return -1;
    }
    long count = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    ::closedir(folder);
    return count - 1;  // less the listing's own
}

}  // namespace

ProcessUsage processUsage() {
    ProcessUsage usage;
    // The threads first: read the other way round, a thread that ends
    // between the two looks is gone from the count while what it freed on
    // its way out is still counted as in use.
    usage.threads = statusField("Threads");
    usage.descriptors = openDescriptors();
    if (__sanitizer_purge_allocator != nullptr) {
        __sanitizer_purge_allocator();
    } else {
        ::malloc_trim(0);
    }
    usage.residentBytes = static_cast<std::size_t>(statusField("VmRSS")) * 1024;
    if (__sanitizer_get_current_allocated_bytes != nullptr) {
        usage.allocatedBytes = __sanitizer_get_current_allocated_bytes();
    } else {
        const struct mallinfo2 heap = ::mallinfo2();
        usage.allocatedBytes = heap.uordblks + heap.hblkhd;
    }
    return usage;
}

std::set<pid_t> threadIds() {
    std::set<pid_t> ids;
    DIR* folder = ::opendir("/proc/self/task");
    if (folder == nullptr) {
        return ids;
    }
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.') {
            ids.insert(static_cast<pid_t>(std::stol(entry->d_name)));
        }
    }
    ::closedir(folder);
    return ids;
}

}  // namespace zov::test
