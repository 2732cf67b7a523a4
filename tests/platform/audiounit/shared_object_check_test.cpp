/*
 * Hands sharedObjectFault the paths of real files and compares its answer with the exact text
 * expected, nullopt meaning no fault. The damaged samples come from one built extension: a test
 * reads it into a string, each table case edits a fresh copy, and the result is written to a
 * temporary folder before the check gets its path. Fields are found through the ElfW types and
 * offsetof, so the edits follow the layout of the machine the test is built for.
 */
#include "platform/audiounit/shared_object_check.h"

#include "tests/platform/audiounit/module_cuts.h"
#include "tests/platform/audiounit/this_machine_name.h"
#include "tests/support/temp_dir.h"
#include "tests/support/this_machine.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <elf.h>
#include <link.h>

namespace {

namespace fs = std::filesystem;
using platform::audiounit::sharedObjectFault;
using zov::test::elfField;
using zov::test::endOfSegments;
using zov::test::readFile;
using zov::test::TempDir;
using zov::test::writeFile;

// T fixes how many bytes are overwritten, so callers name it instead of letting a literal such as
// 0 make it an int. The string is not grown: offset plus the size of T must lie inside it.
template <typename T>
void put(std::string& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Offset of the first loadable segment's program header.
std::size_t firstLoadHeader(const std::string& bytes) {
    const auto table = elfField<ElfW(Off)>(bytes, offsetof(ElfW(Ehdr), e_phoff));
    const auto count = elfField<ElfW(Half)>(bytes, offsetof(ElfW(Ehdr), e_phnum));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = table + i * sizeof(ElfW(Phdr));
        if (elfField<ElfW(Word)>(bytes, at + offsetof(ElfW(Phdr), p_type)) == PT_LOAD) {
            return at;
        }
    }
    // ADD_FAILURE marks the test as failed but does not leave the function, so a value must still
    // be returned.
    ADD_FAILURE() << "no loadable segment";
    return 0;
}

TEST(SharedObjectCheck, AWholeLibraryPasses) {
    EXPECT_EQ(sharedObjectFault(ZOV_TEST_EXTENSION), std::nullopt);
}

// Copies of a built library, cut or with one header field changed: each
// would be mapped as its headers say if it were opened.
TEST(SharedObjectCheck, ACutOrDamagedLibraryIsNamedWithoutBeingOpened) {
    const std::string whole = readFile(ZOV_TEST_EXTENSION);
    const std::string notElf = "the module is not an ELF file";
    const std::string otherClass = "the module is not a shared library of this machine's class";
    const std::string programHeaders = "the module is cut short or damaged: its program headers lie outside the file";
    const std::string segment = "the module is cut short or damaged: a segment lies outside the file";
    const std::string sectionHeaders = "the module is cut short or damaged: its section headers lie outside the file";
    const auto cut = [](std::size_t size) { return [size](std::string& bytes) { bytes.resize(size); }; };
    // Without a section table, so that the segments are what is looked at.
    const auto noSections = [](std::string& bytes) {
        put<ElfW(Off)>(bytes, offsetof(ElfW(Ehdr), e_shoff), 0);
        put<ElfW(Half)>(bytes, offsetof(ElfW(Ehdr), e_shnum), 0);
    };
    const auto phoff = elfField<ElfW(Off)>(whole, offsetof(ElfW(Ehdr), e_phoff));

    struct Case {
        std::string what;
        std::function<void(std::string&)> change;
        std::string fault;
    };
    // In a 64-bit build, a file cut to 63 bytes lacks the last byte of the ELF header. The cut at
    // phoff + 56 + 1 keeps one program header and a single byte after it. The far table offset is
    // 2^64 - 9, so adding one 56-byte header wraps round to 47, which would seem to lie inside the
    // file. A section count of 0xfff0 asks for 65520 headers of 64 bytes, or 4193280 bytes.
    std::vector<Case> cases = {
        {"empty", cut(0), notElf},
        {"cut in the ELF header", cut(sizeof(ElfW(Ehdr)) - 1), notElf},
        {"not ELF", [](std::string& bytes) { bytes.assign(4096, 'x'); }, notElf},
        {"the other class",
         [](std::string& bytes) { bytes[EI_CLASS] = bytes[EI_CLASS] == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64; },
         otherClass},
        {"the other byte order", [](std::string& bytes) { bytes[EI_DATA] = zov::test::otherByteOrder(); }, otherClass},
        {"an executable", [](std::string& bytes) { put<ElfW(Half)>(bytes, offsetof(ElfW(Ehdr), e_type), ET_EXEC); },
         otherClass},
        {"cut in the program headers", cut(phoff + sizeof(ElfW(Phdr)) + 1), programHeaders},
        {"program header table far away",
         [](std::string& bytes) { put<ElfW(Off)>(bytes, offsetof(ElfW(Ehdr), e_phoff), ~ElfW(Off){0} - 8); },
         programHeaders},
        {"odd program header size",
         [](std::string& bytes) { put<ElfW(Half)>(bytes, offsetof(ElfW(Ehdr), e_phentsize), 32); }, programHeaders},
        {"cut by the last byte of its segments", cut(endOfSegments(whole) - 1), segment},
        {"segment offset that overflows",
         [&](std::string& bytes) {
             noSections(bytes);
             // The same wrap as for the far table: this offset plus a segment size above 8 bytes
             // passes the largest number and comes out small.
             put<ElfW(Off)>(bytes, firstLoadHeader(bytes) + offsetof(ElfW(Phdr), p_offset), ~ElfW(Off){0} - 8);
         },
         segment},
        {"segment larger in the file than in memory",
         [&](std::string& bytes) {
             noSections(bytes);
             // The size in the file stays as it was, so a segment with bytes in the file now has
             // more of them than room in memory.
             put<ElfW(Xword)>(bytes, firstLoadHeader(bytes) + offsetof(ElfW(Phdr), p_memsz), 0);
         },
         segment},
        {"cut by its last byte", cut(whole.size() - 1), sectionHeaders},
        {"section count beyond the file",
         [](std::string& bytes) { put<ElfW(Half)>(bytes, offsetof(ElfW(Ehdr), e_shnum), 0xfff0); }, sectionHeaders},
    };
    for (const std::size_t size : zov::test::segmentCuts(whole)) {
        cases.push_back({"cut into its segments at " + std::to_string(size) + " bytes", cut(size), segment});
    }
    const TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = whole;
        c.change(bytes);
        const fs::path path = folder / "module.so";
        writeFile(path, bytes);
        // A nullopt result equals no string, so a damaged copy taken for whole fails here too.
        EXPECT_EQ(sharedObjectFault(path.string()), c.fault);
    }

    // Without its section table a whole library still passes.
    std::string bare = whole;
    noSections(bare);
    writeFile(folder / "bare.so", bare);
    EXPECT_EQ(sharedObjectFault((folder / "bare.so").string()), std::nullopt);
}

// The dynamic loader turns another machine's library away with "No such
// file or directory"; the check names the machine, read in the byte order
// the file declares, whatever its class.
TEST(SharedObjectCheck, ALibraryOfAnotherMachineIsNamedByItsMachine) {
    const std::string whole = readFile(ZOV_TEST_EXTENSION);
    // Byte 18 in both ELF classes, after 16 identification bytes and the two of e_type, so the
    // 32-bit case can use it as well.
    constexpr std::size_t field = offsetof(ElfW(Ehdr), e_machine);
    const auto machine = [](std::uint16_t number) {
        return [number](std::string& bytes) { put<std::uint16_t>(bytes, field, number); };
    };
    const auto builtFor = [&](const std::string& name) {
        return "the module is built for " + name + ", not for this machine (" + zov::test::thisMachineName() + ")";
    };
    // A machine of the other byte order, its field written in that order.
    const unsigned char otherOrder = zov::test::otherByteOrder();
    const bool otherIsBig = otherOrder == ELFDATA2MSB;
    const std::uint16_t otherOrdersMachine = otherIsBig ? EM_S390 : EM_X86_64;
    struct Case {
        std::string what;
        std::uint16_t number;
        std::function<void(std::string&)> change;
        std::string fault;
    };
    const Case cases[] = {
        {"AArch64", EM_AARCH64, machine(EM_AARCH64), builtFor("AArch64")},
        {"i386", EM_386, machine(EM_386), builtFor("i386")},
        {"32-bit i386, cut after its machine field", EM_386,
         [&](std::string& bytes) {
             bytes[EI_CLASS] = ELFCLASS32;
             machine(EM_386)(bytes);
             // Keeps 20 bytes, up to the end of e_machine. The machine must be named even from so
             // short a file.
             bytes.resize(field + 2);
         },
         builtFor("i386")},
        {otherIsBig ? "big-endian S/390" : "little-endian x86-64", otherOrdersMachine,
         [&](std::string& bytes) {
             bytes[EI_DATA] = static_cast<char>(otherOrder);
             // Stored byte by byte, since put would use this machine's order. For S/390, number 22
             // or 0x0016, the big-endian bytes are 0x00 and 0x16; read in little-endian order they
             // would give 0x1600, which is 5632.
             bytes[field + (otherIsBig ? 0 : 1)] = static_cast<char>(otherOrdersMachine >> 8);
             bytes[field + (otherIsBig ? 1 : 0)] = static_cast<char>(otherOrdersMachine & 0xFF);
         },
         builtFor(otherIsBig ? "S/390" : "x86-64")},
        {"a number no machine has", 0x1234, machine(0x1234), builtFor("machine number 4660")},
    };
    const TempDir folder;
    for (const auto& c : cases) {
        // A copy marked with this machine's own number is not foreign, so on AArch64, for example,
        // the first case is left out.
        if (c.number == zov::test::thisProgramsHeader().e_machine) {
            continue;
        }
        SCOPED_TRACE(c.what);
        std::string bytes = whole;
        c.change(bytes);
        writeFile(folder / "module.so", bytes);
        EXPECT_EQ(sharedObjectFault((folder / "module.so").string()), c.fault);
    }
}

TEST(SharedObjectCheck, WhatIsNoFileIsNamed) {
    const TempDir folder;
    EXPECT_EQ(sharedObjectFault((folder / "missing.so").string()),
              "the module cannot be read: No such file or directory");
    EXPECT_EQ(sharedObjectFault(folder.str()), "the module is not a file");
}

}  // namespace
