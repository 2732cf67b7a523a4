#include "platform/audiounit/dependency_stand_in.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include <elf.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

namespace platform::audiounit {

namespace {

// The most text a stand-in holds: the names of a module's libraries and
// its search paths, with $ORIGIN written out. Real modules take a few
// kilobytes; a module that asks for more (a damaged or hostile dynamic
// section can name one long text a million times) gets no stand-in, rather
// than the process's memory.
constexpr std::size_t kMostText = std::size_t{1} << 20;

// What the module's dynamic section asks of the dynamic loader, as far as
// the search for its libraries goes.
struct Needs {
    std::vector<std::string> needed;
    std::optional<std::string> rpath;
    std::optional<std::string> runpath;
    bool noDefaultFolders = false;  // DF_1_NODEFLIB
};

// A record of type T at `offset`, when the file holds it whole.
template <typename T>
std::optional<T> recordAt(std::span<const std::uint8_t> file, std::uint64_t offset) {
    if (offset > file.size() || file.size() - offset < sizeof(T)) {
        return std::nullopt;
    }
    T record;
    std::memcpy(&record, file.data() + offset, sizeof record);
    return record;
}

// The file offset of address `address` of a segment the file holds.
std::optional<std::uint64_t> fileOffsetOf(const std::vector<ElfW(Phdr)>& segments, std::uint64_t address) {
    for (const auto& segment : segments) {
        if (segment.p_type == PT_LOAD && address >= segment.p_vaddr && address - segment.p_vaddr < segment.p_filesz) {
            return segment.p_offset + (address - segment.p_vaddr);
        }
    }
    return std::nullopt;
}

std::optional<Needs> needsOf(std::span<const std::uint8_t> file) {
    const auto header = recordAt<ElfW(Ehdr)>(file, 0);
    if (!header) {
        return std::nullopt;
    }
    std::vector<ElfW(Phdr)> segments;
    std::optional<ElfW(Phdr)> dynamic;
    for (std::uint64_t i = 0; i < header->e_phnum; ++i) {
        const auto segment = recordAt<ElfW(Phdr)>(file, header->e_phoff + i * sizeof(ElfW(Phdr)));
        if (!segment) {
            return std::nullopt;
        }
        segments.push_back(*segment);
        if (segment->p_type == PT_DYNAMIC) {
            dynamic = segment;
        }
    }
    if (!dynamic) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> needed;
    std::optional<std::uint64_t> rpath;
    std::optional<std::uint64_t> runpath;
    std::optional<std::uint64_t> strings;
    std::optional<std::uint64_t> stringsSize;
    Needs needs;
    for (std::uint64_t at = 0; at + sizeof(ElfW(Dyn)) <= dynamic->p_filesz; at += sizeof(ElfW(Dyn))) {
        const auto entry = recordAt<ElfW(Dyn)>(file, dynamic->p_offset + at);
        if (!entry) {
            return std::nullopt;
        }
        const std::uint64_t value = entry->d_un.d_val;
        switch (entry->d_tag) {
            case DT_NEEDED: needed.push_back(value); break;
            case DT_RPATH: rpath = value; break;
            case DT_RUNPATH: runpath = value; break;
            case DT_STRTAB: strings = value; break;
            case DT_STRSZ: stringsSize = value; break;
            case DT_FLAGS_1: needs.noDefaultFolders = (value & DF_1_NODEFLIB) != 0; break;
            default: break;
        }
        if (entry->d_tag == DT_NULL) {
            break;
        }
    }
    const auto table = strings ? fileOffsetOf(segments, *strings) : std::nullopt;
    if (!table || !stringsSize || *stringsSize > file.size() || *table > file.size() - *stringsSize) {
        return std::nullopt;
    }
    const std::string_view all(reinterpret_cast<const char*>(file.data() + *table), *stringsSize);
    const auto text = [&](std::uint64_t offset) -> std::optional<std::string> {
        const std::size_t end = offset < all.size() ? all.find('\0', offset) : std::string_view::npos;
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        return std::string(all.substr(offset, end - offset));
    };
    std::size_t taken = 0;
    const auto bounded = [&](std::uint64_t offset) -> std::optional<std::string> {
        auto found = text(offset);
        if (!found || taken + found->size() + 1 > kMostText) {
            return std::nullopt;
        }
        taken += found->size() + 1;
        return found;
    };
    for (const std::uint64_t offset : needed) {
        auto name = bounded(offset);
        if (!name) {
            return std::nullopt;
        }
        needs.needed.push_back(std::move(*name));
    }
    if (rpath && !(needs.rpath = bounded(*rpath))) {
        return std::nullopt;
    }
    if (runpath && !(needs.runpath = bounded(*runpath))) {
        return std::nullopt;
    }
    return needs;
}

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// `text` with every $ORIGIN and ${ORIGIN} written out as `origin`, as the
// dynamic loader reads them ("$ORIGIN" followed by a letter is none),
// appended to `out`; whether there was one in `found`. False, with `out`
// left longer than `most`, where it grows beyond that.
bool appendWithOrigin(std::string& out, const std::string& text, const std::string& origin, bool& found,
                      std::size_t most) {
    constexpr std::string_view kPlain = "$ORIGIN";
    constexpr std::string_view kBraced = "${ORIGIN}";
    for (std::size_t i = 0; i < text.size();) {
        if (out.size() > most) {
            return false;
        }
        const std::string_view rest = std::string_view(text).substr(i);
        if (rest.starts_with(kBraced)) {
            out += origin;
            i += kBraced.size();
            found = true;
        } else if (rest.starts_with(kPlain) &&
                   (rest.size() == kPlain.size() || !isNameCharacter(rest[kPlain.size()]))) {
            out += origin;
            i += kPlain.size();
            found = true;
        } else {
            out += text[i++];
        }
    }
    return out.size() <= most;
}

// A library with the dynamic section `entries` (DT_NULL and the string and
// symbol tables added) and the strings `strings`, of the module's machine.
std::vector<std::uint8_t> libraryImage(const ElfW(Ehdr)& module, std::vector<ElfW(Dyn)> entries,
                                       const std::string& strings) {
    constexpr std::size_t kSegments = 3;
    constexpr std::size_t kDynamicAt = sizeof(ElfW(Ehdr)) + kSegments * sizeof(ElfW(Phdr));
    const std::size_t dynamicSize = (entries.size() + 5) * sizeof(ElfW(Dyn));
    const std::size_t symbolsAt = kDynamicAt + dynamicSize;
    const std::size_t stringsAt = symbolsAt + sizeof(ElfW(Sym));
    const std::size_t size = stringsAt + strings.size();
    // No symbols of its own: the table holds the one empty entry every table starts with.
    entries.push_back({DT_STRTAB, {stringsAt}});
    entries.push_back({DT_STRSZ, {strings.size()}});
    entries.push_back({DT_SYMTAB, {symbolsAt}});
    entries.push_back({DT_SYMENT, {sizeof(ElfW(Sym))}});
    entries.push_back({DT_NULL, {0}});

    ElfW(Ehdr) header{};
    std::memcpy(header.e_ident, module.e_ident, EI_NIDENT);
    header.e_type = ET_DYN;
    header.e_machine = module.e_machine;
    header.e_version = EV_CURRENT;
    header.e_flags = module.e_flags;
    header.e_phoff = sizeof header;
    header.e_ehsize = sizeof header;
    header.e_phentsize = sizeof(ElfW(Phdr));
    header.e_phnum = kSegments;

    // One segment maps the whole file, writable as the dynamic section of
    // every library is (the dynamic loader may adjust it in place); the
    // stack needs no execution, as a library without that segment would
    // ask of the process.
    ElfW(Phdr) segments[kSegments]{};
    segments[0].p_type = PT_LOAD;
    segments[0].p_flags = PF_R | PF_W;
    segments[0].p_filesz = segments[0].p_memsz = size;
    segments[0].p_align = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    segments[1].p_type = PT_DYNAMIC;
    segments[1].p_flags = PF_R | PF_W;
    segments[1].p_offset = segments[1].p_vaddr = segments[1].p_paddr = kDynamicAt;
    segments[1].p_filesz = segments[1].p_memsz = dynamicSize;
    segments[1].p_align = alignof(ElfW(Dyn));
    segments[2].p_type = PT_GNU_STACK;
    segments[2].p_flags = PF_R | PF_W;

    std::vector<std::uint8_t> image(size);
    std::memcpy(image.data(), &header, sizeof header);
    std::memcpy(image.data() + sizeof header, segments, sizeof segments);
    std::memcpy(image.data() + kDynamicAt, entries.data(), dynamicSize);
    std::memcpy(image.data() + stringsAt, strings.data(), strings.size());
    return image;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> dependencyStandIn(std::span<const std::uint8_t> module,
                                                           const std::string& folder) {
    if (::getauxval(AT_SECURE) != 0) {
        return std::nullopt;
    }
    const auto needs = needsOf(module);
    if (!needs) {
        return std::nullopt;
    }
    bool usesOrigin = false;
    bool fits = true;
    std::string strings(1, '\0');
    std::vector<ElfW(Dyn)> entries;
    const auto add = [&](ElfW(Sxword) tag, const std::string& text) {
        entries.push_back({tag, {strings.size()}});
        fits = fits && appendWithOrigin(strings, text, folder, usesOrigin, kMostText);
        strings += '\0';
    };
    for (const auto& name : needs->needed) {
        add(DT_NEEDED, name);
    }
    if (needs->rpath) {
        add(DT_RPATH, *needs->rpath);
    }
    if (needs->runpath) {
        add(DT_RUNPATH, *needs->runpath);
    }
    if (!usesOrigin || !fits) {
        return std::nullopt;
    }
    if (needs->noDefaultFolders) {
        entries.push_back({DT_FLAGS_1, {DF_1_NODEFLIB}});
    }
    return libraryImage(*recordAt<ElfW(Ehdr)>(module, 0), std::move(entries), strings);
}

}  // namespace platform::audiounit
