#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <elf.h>
#include <link.h>

namespace zov::test {

// A field of a shared library's bytes at `offset`, as the machine stores it.
template <typename T>
T elfField(const std::string& bytes, std::size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Where the last loadable segment of a library's bytes ends in the file.
inline std::size_t endOfSegments(const std::string& bytes) {
    const auto table = elfField<ElfW(Off)>(bytes, offsetof(ElfW(Ehdr), e_phoff));
    const auto count = elfField<ElfW(Half)>(bytes, offsetof(ElfW(Ehdr), e_phnum));
    std::size_t end = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = table + i * sizeof(ElfW(Phdr));
        if (elfField<ElfW(Word)>(bytes, at + offsetof(ElfW(Phdr), p_type)) == PT_LOAD) {
            end = std::max<std::size_t>(end, elfField<ElfW(Off)>(bytes, at + offsetof(ElfW(Phdr), p_offset)) +
                                                 elfField<ElfW(Xword)>(bytes, at + offsetof(ElfW(Phdr), p_filesz)));
        }
    }
    return end;
}

// Sizes to cut a library to that leave part of its segments outside the
// file: those a real module was cut to when it crashed a host, as far as
// the library is longer (the test module of an optimised build is a few
// kilobytes), and half the library.
inline std::vector<std::size_t> segmentCuts(const std::string& bytes) {
    const std::size_t end = endOfSegments(bytes);
    std::vector<std::size_t> sizes;
    for (const std::size_t size : {1000, 4096, 65536, 1000000}) {
        if (size < end) {
            sizes.push_back(size);
        }
    }
    if (std::find(sizes.begin(), sizes.end(), end / 2) == sizes.end()) {
        sizes.push_back(end / 2);
    }
    EXPECT_GE(sizes.size(), 3u) << "a library of " << bytes.size() << " bytes is too small to cut";
    return sizes;
}

}  // namespace zov::test
