#include "platform/foundation/folder_entries.h"

#include "platform/foundation/file_descriptor.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>

namespace platform::foundation {

std::optional<std::vector<std::string>> entryNames(int folder) {
    FileDescriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Closed also when there is no memory for a name.
    std::unique_ptr<DIR, int (*)(DIR*)> stream(listing.isOpen() ? ::fdopendir(listing.get()) : nullptr, &::closedir);
    if (!stream) {
        return std::nullopt;
    }
    listing.release();  // the stream closes it
    std::vector<std::string> names;
    int failure = 0;
    for (;;) {
        // Only a failed readdir() sets errno; any call before may have.
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (entry == nullptr) {
            failure = errno;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    stream.reset();
    if (failure != 0) {
        errno = failure;
        return std::nullopt;
    }
    return names;
}

}  // namespace platform::foundation
