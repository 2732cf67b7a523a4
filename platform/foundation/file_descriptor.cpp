/*
 * Ownership passes by exchange: moving from or closing a descriptor leaves -1 behind, which the
 * destructor skips.
 */
#include "platform/foundation/file_descriptor.h"

#include <unistd.h>

namespace platform::foundation {

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool FileDescriptor::close() {
    // Cleared before closing, so even a failed close is not repeated by the destructor. With
    // nothing open the result is true.
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
}

}  // namespace platform::foundation
