#pragma once

#include <string>

namespace zov::test {

// What a Mac copying "x" to a FAT stick writes beside it as "._x": a header
// (the magic 00 05 16 07, version 2, "Mac OS X" and blanks), two entries
// (the Finder's information and the resource fork), and the rest up to
// 4,096 bytes, as such files are.
inline std::string appleDoubleBytes() {
    std::string bytes("\x00\x05\x16\x07\x00\x02\x00\x00", 8);
    bytes += "Mac OS X        ";
    bytes += std::string("\x00\x02", 2);                                           // two entries
    bytes += std::string("\x00\x00\x00\x09\x00\x00\x00\x32\x00\x00\x0e\xb0", 12);  // Finder info
    bytes += std::string("\x00\x00\x00\x02\x00\x00\x0e\xe2\x00\x00\x01\x1e", 12);  // resource fork
    bytes += "ATTR";
    bytes.resize(4096, '\0');
    return bytes;
}

// The same bytes but for the last of the four that begin them: 00 05 16 00
// begins a file of another kind (one that holds the other file's data as
// well), which no Mac leaves beside a file.
inline std::string appleSingleBytes() {
    std::string bytes = appleDoubleBytes();
    bytes[3] = '\x00';
    return bytes;
}

}  // namespace zov::test
