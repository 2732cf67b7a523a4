// Preloaded into the built application (LD_PRELOAD), this library refuses
// the memory of the chorus's longer delay lines as an exhausted heap
// refuses it: an array (operator new[]) asked for by a delay line's
// storage_for() in the effect's module is refused with std::bad_alloc.
// Every other allocation is made as usual, also arrays of the very same
// size (the kernel's mailbox of parameter lines at 768 kHz, the mixer's
// conversion buffers): the asker is known by the function on the stack,
// looked up in the module's own symbol table, where the module hides it.
//
// Told by its own variables, which only this library reads:
//   ZOV_TEST_REFUSE_DELAY_LINES  "1" to refuse the lines; else it only notes
//                                whether it is reached;
//   ZOV_TEST_DELAY_LINE_LOG      a file that gets a line "refused N" for each
//                                line of N bytes refused, or one that says
//                                why this program never calls the library.
//
// The lines' storage_for() must be a function of its own in the module, as
// it is in an unoptimised build (the suites' dev build); where it is not,
// the log says so and nothing is refused.

#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// The function the effect's module exports, by which the object that asks
// is known to be that module.
constexpr const char* kModuleEntry = "AudioUnitViewControllerFactory";
// Mangled, the name of dsp::resizable_delay<N, T>::storage_for(int) holds
// both of these.
constexpr const char* kLineClass = "15resizable_delay";
constexpr const char* kLineStorage = "11storage_for";

using ArrayNew = void* (*)(std::size_t);

bool refusing() {
    static const bool refuse = [] {
        const char* text = std::getenv("ZOV_TEST_REFUSE_DELAY_LINES");
        return text != nullptr && std::strcmp(text, "1") == 0;
    }();
    return refuse;
}

// Appends `line` to the log; nothing where none is named.
void note(const char* line) {
    const char* log = std::getenv("ZOV_TEST_DELAY_LINE_LOG");
    if (log == nullptr) {
        return;
    }
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const std::size_t length = std::strlen(line);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, line + done, length - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// Where the lines' storage_for() lies in the effect's module, once found.
struct Span {
    std::uintptr_t from = 0;
    std::uintptr_t to = 0;  // one past its last byte
};
constexpr int kMostSpans = 8;
std::mutex spansMutex;
const void* moduleBase = nullptr;  // the module the spans were read from
Span spans[kMostSpans];
int spanCount = 0;

// Whether the code at `address` is the effect's module's: the object it
// lies in defines the module's entry itself. Its link map in `object`.
bool inTheEffectsModule(const void* address, Dl_info& info, link_map*& object) {
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) == 0 ||
        info.dli_fname == nullptr || object == nullptr) {
        return false;
    }
    // The object as it was opened (the module by the name of its copy in
    // memory); nothing new is loaded.
    void* handle = ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    void* entry = ::dlsym(handle, kModuleEntry);
    Dl_info defined{};
    const bool own = entry != nullptr && ::dladdr(entry, &defined) != 0 && defined.dli_fbase == info.dli_fbase;
    ::dlclose(handle);
    return own;
}

// Reads where the lines' storage_for() lies from the symbol table of the
// module's file (its copy in memory, opened by the name it was loaded by).
void readSpans(const char* file, std::uintptr_t loadedAt) {
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat status {};
    void* mapped = MAP_FAILED;
    if (::fstat(fd, &status) == 0 && status.st_size > 0) {
        mapped = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    if (mapped == MAP_FAILED) {
        return;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    const auto* bytes = static_cast<const unsigned char*>(mapped);
    const auto* header = static_cast<const ElfW(Ehdr)*>(mapped);
    const auto fits = [size](std::size_t offset, std::size_t length) { return offset <= size && length <= size - offset; };
    if (fits(0, sizeof(ElfW(Ehdr))) && header->e_shentsize == sizeof(ElfW(Shdr)) &&
        fits(header->e_shoff, std::size_t{header->e_shnum} * sizeof(ElfW(Shdr)))) {
        const auto* sections = reinterpret_cast<const ElfW(Shdr)*>(bytes + header->e_shoff);
        for (std::size_t s = 0; s < header->e_shnum; ++s) {
            const ElfW(Shdr)& table = sections[s];
            if (table.sh_type != SHT_SYMTAB || table.sh_link >= header->e_shnum ||
                !fits(table.sh_offset, table.sh_size)) {
                continue;
            }
            const ElfW(Shdr)& names = sections[table.sh_link];
            if (!fits(names.sh_offset, names.sh_size) || names.sh_size == 0) {
                continue;
            }
            const auto* symbols = reinterpret_cast<const ElfW(Sym)*>(bytes + table.sh_offset);
            const auto* text = reinterpret_cast<const char*>(bytes + names.sh_offset);
            for (std::size_t i = 0; i < table.sh_size / sizeof(ElfW(Sym)); ++i) {
                const ElfW(Sym)& symbol = symbols[i];
                if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_name >= names.sh_size ||
                    ::memchr(text + symbol.st_name, '\0', names.sh_size - symbol.st_name) == nullptr) {
                    continue;
                }
                const char* name = text + symbol.st_name;
                if (std::strstr(name, kLineClass) != nullptr && std::strstr(name, kLineStorage) != nullptr &&
                    spanCount < kMostSpans) {
                    spans[spanCount++] = {loadedAt + symbol.st_value, loadedAt + symbol.st_value + symbol.st_size};
                }
            }
        }
    }
    ::munmap(mapped, size);
}

// Whether the array now asked for is a delay line's: a line's
// storage_for() of the effect's module is among its callers.
bool forADelayLine() {
    void* frames[8];
    const int count = ::backtrace(frames, 8);
    for (int i = 1; i < count; ++i) {
        Dl_info info{};
        link_map* object = nullptr;
        if (!inTheEffectsModule(frames[i], info, object)) {
            continue;
        }
        const std::lock_guard lock(spansMutex);
        if (moduleBase != info.dli_fbase) {
            moduleBase = info.dli_fbase;
            spanCount = 0;
            readSpans(info.dli_fname, object->l_addr);
            if (spanCount == 0) {
                note("unreached: the delay lines' storage_for() is no function of its own in the effect's module "
                     "(an optimised build puts it inside its callers), so its arrays cannot be told from others\n");
            }
        }
        // The return address lies inside the caller's body.
        const auto at = reinterpret_cast<std::uintptr_t>(frames[i]);
        for (int s = 0; s < spanCount; ++s) {
            if (at > spans[s].from && at <= spans[s].to) {
                return true;
            }
        }
    }
    return false;
}

ArrayNew next() {
    static const auto found = reinterpret_cast<ArrayNew>(::dlsym(RTLD_NEXT, "_Znam"));
    return found;
}

thread_local bool looking = false;

void noteWhereThisLibraryIsNotReached() __attribute__((constructor));
void noteWhereThisLibraryIsNotReached() {
    // A program that defines operator new[] itself (a sanitizer's runtime
    // linked into it, as clang links it) is searched before any preloaded
    // library: this one's is never called there.
    Dl_info used{};
    Dl_info own{};
    const void* reached = ::dlsym(RTLD_DEFAULT, "_Znam");
    if (reached == nullptr || ::dladdr(reached, &used) == 0 ||
        ::dladdr(reinterpret_cast<const void*>(&noteWhereThisLibraryIsNotReached), &own) == 0 ||
        used.dli_fbase != own.dli_fbase) {
        note("unreached: the program defines operator new[] itself (a sanitizer's runtime linked into it), so a "
             "preloaded library's is never called\n");
    }
}

}  // namespace

void* operator new[](std::size_t size) {
    // What finding the asker allocates is no line.
    if (refusing() && !looking) {
        looking = true;
        const bool line = forADelayLine();
        looking = false;
        if (line) {
            char text[64];
            std::snprintf(text, sizeof text, "refused %zu\n", size);
            note(text);
            throw std::bad_alloc();
        }
    }
    const ArrayNew allocate = next();
    if (allocate == nullptr) {
        throw std::bad_alloc();
    }
    return allocate(size);
}
