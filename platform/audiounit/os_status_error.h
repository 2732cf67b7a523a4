#pragma once

#include "platform/audiounit/status.h"

#include <exception>
#include <string>

namespace platform::audiounit {

// The error thrown at the audio-unit interface (construction, allocation of
// render resources, formats of buses, preset state): a status code in the
// OS-status error domain. Never thrown on the render thread.
class OSStatusError : public std::exception {
public:
    explicit OSStatusError(OSStatus code);

    OSStatus code() const noexcept { return code_; }
    const std::string& domain() const noexcept { return domain_; }
    // "The operation couldn’t be completed. (OSStatus error -10868.)"
    const std::string& localizedDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    OSStatus code_;
    std::string domain_ = NSOSStatusErrorDomain;
    std::string description_;
};

}  // namespace platform::audiounit
