/*
 * Counts openings of a folder by draining the events of an inotify watch that the constructor
 * sets. Without a watch the descriptor is -1 and take() returns 0.
 */
#include "tests/support/folder_openings.h"

#include <cstddef>

#include <sys/inotify.h>
#include <unistd.h>

namespace zov::test {

FolderOpenings::FolderOpenings(const std::filesystem::path& folder)
    : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (descriptor_ >= 0 && ::inotify_add_watch(descriptor_, folder.c_str(), IN_OPEN) < 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

FolderOpenings::~FolderOpenings() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

int FolderOpenings::take() {
    int openings = 0;
    alignas(inotify_event) char buffer[8192];
    while (descriptor_ >= 0) {
        const ssize_t got = ::read(descriptor_, buffer, sizeof buffer);
        // The descriptor does not block, so an empty queue makes read() fail, which ends the
        // draining.
        if (got <= 0) {
            break;
        }
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // The folder itself has no name; its entries do.
            if ((event->mask & IN_OPEN) != 0 && event->len == 0) {
                ++openings;
            }
            // Events vary in length: a name padded to 16 bytes follows the 16-byte header, making
            // a step of 32.
            at += sizeof(inotify_event) + event->len;
        }
    }
    return openings;
}

}  // namespace zov::test
