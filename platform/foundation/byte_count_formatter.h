#pragma once

#include <cstdint>
#include <string>

namespace platform::foundation {

// Byte counts as text, in the platform's file-size style: decimal units
// (1 KB = 1000 bytes), "Zero KB", "1 byte", "999 bytes", whole kilobytes
// ("12 KB"), one decimal for megabytes ("1.2 MB") and two from gigabytes up
// ("1.23 GB"); trailing zeros of the fraction are dropped.
class ByteCountFormatter {
public:
    static std::string fileSizeString(std::int64_t byteCount);
};

}  // namespace platform::foundation
