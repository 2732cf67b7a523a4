#include "platform/audiounit/dependency_stand_in.h"

#include "tests/support/this_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <elf.h>
#include <link.h>

namespace {

using platform::audiounit::dependencyStandIn;

// A library's file as far as the stand-in reads it: a header, one segment
// loading the whole file and the dynamic one, the dynamic section
// `entries` (DT_STRTAB and DT_STRSZ added unless `tables` is false) and the
// strings `strings`. Offsets into the strings are the entries' values.
std::vector<std::uint8_t> library(std::vector<ElfW(Dyn)> entries, const std::string& strings, bool tables = true) {
    constexpr std::size_t kDynamicAt = sizeof(ElfW(Ehdr)) + 2 * sizeof(ElfW(Phdr));
    const std::size_t dynamicSize = (entries.size() + 3) * sizeof(ElfW(Dyn));
    const std::size_t stringsAt = kDynamicAt + dynamicSize;
    if (tables) {
        entries.push_back({DT_STRTAB, {stringsAt}});
        entries.push_back({DT_STRSZ, {strings.size()}});
    }
    entries.push_back({DT_NULL, {0}});
    // Of this machine's class and byte order, as the structures are.
    ElfW(Ehdr) header{};
    std::memcpy(header.e_ident, zov::test::thisProgramsHeader().e_ident, EI_NIDENT);
    header.e_type = ET_DYN;
    header.e_phoff = sizeof header;
    header.e_phentsize = sizeof(ElfW(Phdr));
    header.e_phnum = 2;
    ElfW(Phdr) segments[2]{};
    segments[0].p_type = PT_LOAD;
    segments[0].p_filesz = segments[0].p_memsz = stringsAt + strings.size();
    segments[1].p_type = PT_DYNAMIC;
    segments[1].p_offset = segments[1].p_vaddr = kDynamicAt;
    segments[1].p_filesz = segments[1].p_memsz = entries.size() * sizeof(ElfW(Dyn));
    std::vector<std::uint8_t> file(stringsAt + strings.size());
    std::memcpy(file.data(), &header, sizeof header);
    std::memcpy(file.data() + sizeof header, segments, sizeof segments);
    std::memcpy(file.data() + kDynamicAt, entries.data(), entries.size() * sizeof(ElfW(Dyn)));
    std::memcpy(file.data() + stringsAt, strings.data(), strings.size());
    return file;
}

bool holds(const std::vector<std::uint8_t>& image, const std::string& text) {
    return std::search(image.begin(), image.end(), text.begin(), text.end()) != image.end();
}

// The stand-in needs what the module needs and searches where it searches,
// with $ORIGIN written out; without $ORIGIN there is nothing to stand in for.
TEST(DependencyStandIn, WritesOutOriginInNamesAndSearchPaths) {
    const std::string strings = std::string("\0libhelper.so\0$ORIGIN/../lib:${ORIGIN}:$ORIGINAL\0/usr/lib\0", 58);
    const auto standIn = dependencyStandIn(library({{DT_NEEDED, {1}}, {DT_RUNPATH, {14}}}, strings), "/plug ins/a");
    ASSERT_TRUE(standIn);
    EXPECT_TRUE(holds(*standIn, std::string("libhelper.so\0", 13)));
    EXPECT_TRUE(holds(*standIn, std::string("/plug ins/a/../lib:/plug ins/a:$ORIGINAL\0", 41)));
    EXPECT_FALSE(dependencyStandIn(library({{DT_NEEDED, {1}}, {DT_RUNPATH, {49}}}, strings), "/plug ins/a"))
        << "no $ORIGIN";
}

// A module whose dynamic section cannot be read gets no stand-in, and the
// host reads nothing beyond its file; one whose section asks for more text
// than any module's libraries take (one long name a thousand times, a
// search path of $ORIGIN written out in a long folder's name) gets none
// either. Such a stand-in took memory without bound: each name is copied
// whole, a million names of a megabyte each would have been a terabyte.
TEST(DependencyStandIn, DamagedOrBoundlessDynamicSectionsGetNone) {
    const std::string strings = std::string("\0libhelper.so\0$ORIGIN\0unterminated", 34);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
    };
    std::vector<Case> cases;
    cases.push_back({"a name beyond the strings", library({{DT_NEEDED, {100}}, {DT_RPATH, {14}}}, strings)});
    cases.push_back({"a name without its end", library({{DT_NEEDED, {22}}, {DT_RPATH, {14}}}, strings)});
    cases.push_back({"no string table", library({{DT_NEEDED, {1}}, {DT_RPATH, {14}}}, strings, false)});
    cases.push_back({"a string table outside the file",
                     library({{DT_NEEDED, {1}}, {DT_RPATH, {14}}, {DT_STRTAB, {1u << 30}}, {DT_STRSZ, {8}}},
                             strings, false)});
    auto cut = library({{DT_NEEDED, {1}}, {DT_RPATH, {14}}}, strings);
    cut.resize(sizeof(ElfW(Ehdr)) + sizeof(ElfW(Phdr)) + 8);
    cases.push_back({"a file cut short", cut});
    auto farSegments = library({{DT_NEEDED, {1}}, {DT_RPATH, {14}}}, strings);
    reinterpret_cast<ElfW(Ehdr)*>(farSegments.data())->e_phoff = ~ElfW(Off){0} - 8;
    cases.push_back({"segments beyond any file", farSegments});

    // One name of 64 KiB, needed two thousand times: 128 MiB of names.
    std::string longName = std::string(1, '\0') + "$ORIGIN/" + std::string(std::size_t{1} << 16, 'n') + '\0';
    std::vector<ElfW(Dyn)> many(2000, ElfW(Dyn){DT_NEEDED, {1}});
    cases.push_back({"one long name needed again and again", library(many, longName)});
    // A search path of 50 000 $ORIGINs, written out in a folder of 4000
    // letters: 200 MB.
    std::string dense = std::string(1, '\0');
    for (int i = 0; i < 50000; ++i) {
        dense += "$ORIGIN:";
    }
    dense += '\0';
    cases.push_back({"a search path of $ORIGINs", library({{DT_RPATH, {1}}}, dense)});

    const std::string longFolder = "/" + std::string(4000, 'f');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(dependencyStandIn(c.file, longFolder));
    }
}

}  // namespace
