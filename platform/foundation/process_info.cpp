/*
 * Reads facts about the running process from the kernel at each call, and draws random UUIDs from
 * libuuid; the shared object holds no state.
 */
#include "platform/foundation/process_info.h"

#include <filesystem>

#include <unistd.h>
#include <uuid/uuid.h>

namespace platform::foundation {

ProcessInfo& ProcessInfo::processInfo() {
    static ProcessInfo info;
    return info;
}

std::string ProcessInfo::globallyUniqueString() const {
    uuid_t uuid;
    uuid_generate_random(uuid);
    // A UUID's 36 characters and the closing null that uuid_unparse_upper() writes.
    char text[37];
    uuid_unparse_upper(uuid, text);
    return text;
}

std::string ProcessInfo::processName() const {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.filename().string();
}

int ProcessInfo::processIdentifier() const { return static_cast<int>(::getpid()); }

}  // namespace platform::foundation
