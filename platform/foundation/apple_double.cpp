/*
 * Judges by name first and by content second, so a listing opens just the few files whose names
 * start with the prefix.
 */
#include "platform/foundation/apple_double.h"

#include "platform/foundation/regular_file.h"
#include "platform/foundation/write_destination.h"

#include <array>
#include <cstdint>
#include <string_view>

#include <fcntl.h>

namespace platform::foundation {

namespace {

constexpr std::string_view kNamePrefix = "._";
constexpr std::array<std::uint8_t, 4> kMagic = {0x00, 0x05, 0x16, 0x07};

}  // namespace

bool isAppleDoubleFile(const std::string& path) {
    // Only the last path component counts: "/music/._kick.wav" is judged as "._kick.wav", and a
    // path ending in a slash has an empty name and fails.
    const auto slash = path.rfind('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    // Most entries are told by their name, without a look at the disk.
    if (!name.starts_with(kNamePrefix)) {
        return false;
    }
    const FileDescriptor file = openRegularFile(AT_FDCWD, path);
    std::array<std::uint8_t, kMagic.size()> head{};
    // A file shorter than four bytes fails the count, so the zeros left in `head` are never
    // compared as content.
    return file.isOpen() && readAt(file.get(), head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
           head == kMagic;
}

}  // namespace platform::foundation
