#pragma once

#include <string>
#include <system_error>

namespace platform {

// A failure reported by a platform service: its domain, its code and a
// sentence a person can read.
struct Error {
    std::string domain;
    int code = 0;
    std::string localizedDescription;

    static Error posix(int code) {
        return {"NSPOSIXErrorDomain", code, std::generic_category().message(code)};
    }
    static Error fromErrorCode(const std::error_code& error) {
        return {"NSPOSIXErrorDomain", error.value(), error.message()};
    }

    // The form a developer reads in a log:
    // Error Domain=NSPOSIXErrorDomain Code=2 "No such file or directory"
    std::string debugDescription() const {
        return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" +
               localizedDescription + "\"";
    }
};

// For a function that returns whether it succeeded: gives the caller the
// system's error `code` where it asked for one (`error` not null), and false.
inline bool failWith(Error* error, int code) {
    if (error != nullptr) {
        *error = Error::posix(code);
    }
    return false;
}

}  // namespace platform
