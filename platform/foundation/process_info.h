#pragma once

#include <string>

namespace platform::foundation {

class ProcessInfo {
public:
    static ProcessInfo& processInfo();

    // A text unique across calls, processes and machines: an upper-case
    // random UUID ("6F9619FF-8B86-D011-B42D-00C04FC964FF").
    std::string globallyUniqueString() const;

    // The running program's file name, and its process number.
    std::string processName() const;
    int processIdentifier() const;
};

}  // namespace platform::foundation
