#include "platform/audiounit/shared_object_check.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::audiounit {

namespace {

#if __SIZEOF_POINTER__ == 8
constexpr unsigned char kNativeClass = ELFCLASS64;
#else
constexpr unsigned char kNativeClass = ELFCLASS32;
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kNativeByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kNativeByteOrder = ELFDATA2MSB;
#endif

// The machines a module may be built for, by the name people know them by.
struct Machine {
    std::uint16_t number;
    const char* name;
};
constexpr Machine kMachines[] = {
    {EM_386, "i386"},     {EM_X86_64, "x86-64"},    {EM_ARM, "ARM"},          {EM_AARCH64, "AArch64"},
    {EM_RISCV, "RISC-V"}, {EM_PPC, "PowerPC"},      {EM_PPC64, "PowerPC 64"}, {EM_S390, "S/390"},
    {EM_MIPS, "MIPS"},    {EM_SPARCV9, "SPARC V9"}, {EM_IA_64, "IA-64"},
};

#if defined(__x86_64__)
constexpr std::uint16_t kNativeMachine = EM_X86_64;
#elif defined(__i386__)
constexpr std::uint16_t kNativeMachine = EM_386;
#elif defined(__aarch64__)
constexpr std::uint16_t kNativeMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr std::uint16_t kNativeMachine = EM_ARM;
#elif defined(__riscv)
constexpr std::uint16_t kNativeMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr std::uint16_t kNativeMachine = EM_PPC64;
#elif defined(__s390x__)
constexpr std::uint16_t kNativeMachine = EM_S390;
#else
#error "the machine number of this processor is not known here"
#endif

// The name of a machine of the table above, or nullptr.
const char* knownMachine(std::uint16_t number) {
    for (const Machine& machine : kMachines) {
        if (machine.number == number) {
            return machine.name;
        }
    }
    return nullptr;
}

std::string otherMachine(std::uint16_t number) {
    const char* name = knownMachine(number);
    return "the module is built for " +
           (name != nullptr ? std::string(name) : "machine number " + std::to_string(number)) +
           ", not for this machine (" + knownMachine(kNativeMachine) + ")";
}

// The header's machine field, in the byte order the file declares.
std::uint16_t machineOf(const ElfW(Ehdr) & header) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&header) + offsetof(ElfW(Ehdr), e_machine);
    return header.e_ident[EI_DATA] == ELFDATA2MSB ? static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1])
                                                  : static_cast<std::uint16_t>(bytes[1] << 8 | bytes[0]);
}

class ReadOnlyFile {
public:
    // Without waiting for a writer when `path` is a pipe.
    explicit ReadOnlyFile(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)), owned_(true) {}
    // Reads through a descriptor someone else keeps.
    explicit ReadOnlyFile(int fd) : fd_(fd), owned_(false) {}
    ~ReadOnlyFile() {
        if (owned_ && fd_ >= 0) {
            ::close(fd_);
        }
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    std::optional<std::uint64_t> size() const {
        struct stat status {};
        if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(status.st_size);
    }
    // Exactly `length` bytes at `offset`, or false.
    bool read(std::uint64_t offset, void* into, std::size_t length) const {
        auto* bytes = static_cast<char*>(into);
        while (length > 0) {
            const ssize_t count = ::pread(fd_, bytes, length, static_cast<off_t>(offset));
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return false;
            }
            bytes += count;
            length -= static_cast<std::size_t>(count);
            offset += static_cast<std::uint64_t>(count);
        }
        return true;
    }

private:
    int fd_;
    bool owned_;
};

// Whether `count` entries of `entrySize` bytes from `offset` end within a
// file of `fileSize` bytes; without overflow, whatever the header claims.
bool liesWithin(std::uint64_t offset, std::uint64_t count, std::uint64_t entrySize, std::uint64_t fileSize) {
    if (entrySize != 0 && count > fileSize / entrySize) {
        return false;
    }
    const std::uint64_t length = count * entrySize;
    return offset <= fileSize && length <= fileSize - offset;
}

// The check of sharedObjectFault(), on a file that is open.
std::optional<std::string> faultOf(const ReadOnlyFile& file) {
    const auto size = file.size();
    if (!size) {
        return "the module is not a file";
    }
    ElfW(Ehdr) header{};
    // The identification and the machine field come first, at the same
    // places in headers of either class, so a short file of the other class
    // still tells its machine.
    constexpr std::size_t kMachineEnd = offsetof(ElfW(Ehdr), e_machine) + sizeof header.e_machine;
    if (!file.read(0, &header, kMachineEnd) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        return "the module is not an ELF file";
    }
    // The dynamic loader refuses another machine's library with "No such
    // file or directory", which sends a reader looking for a missing file.
    // A machine of another class or byte order is named as well; a number
    // no machine has is more likely a damaged header, said below.
    const std::uint16_t machine = machineOf(header);
    if (machine != kNativeMachine && knownMachine(machine) != nullptr) {
        return otherMachine(machine);
    }
    if (!file.read(0, &header, sizeof header)) {
        return "the module is not an ELF file";
    }
    if (header.e_ident[EI_CLASS] != kNativeClass || header.e_ident[EI_DATA] != kNativeByteOrder ||
        header.e_ident[EI_VERSION] != EV_CURRENT || header.e_type != ET_DYN) {
        return "the module is not a shared library of this machine's class";
    }
    if (machine != kNativeMachine) {
        return otherMachine(machine);
    }
    // A shared library has a few program headers; PN_XNUM (more than fit
    // the field) is for core files.
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 || header.e_phnum == PN_XNUM ||
        !liesWithin(header.e_phoff, header.e_phnum, sizeof(ElfW(Phdr)), *size)) {
        return "the module is cut short or damaged: its program headers lie outside the file";
    }
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!file.read(header.e_phoff, segments.data(), segments.size() * sizeof(ElfW(Phdr)))) {
        return "the module cannot be read";
    }
    for (const auto& segment : segments) {
        if (!liesWithin(segment.p_offset, segment.p_filesz, 1, *size) ||
            (segment.p_type == PT_LOAD && segment.p_filesz > segment.p_memsz)) {
            return "the module is cut short or damaged: a segment lies outside the file";
        }
    }
    // No section table at all is allowed; one that is there must be whole.
    // A count of 0 with a table means the count is in its first entry,
    // which must then be there at least.
    if (header.e_shoff != 0 &&
        (header.e_shentsize != sizeof(ElfW(Shdr)) ||
         !liesWithin(header.e_shoff, header.e_shnum == 0 ? 1 : header.e_shnum, sizeof(ElfW(Shdr)), *size))) {
        return "the module is cut short or damaged: its section headers lie outside the file";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> sharedObjectFault(const std::string& path) {
    const ReadOnlyFile file(path);
    if (!file.isOpen()) {
        return "the module cannot be read: " + std::string(std::strerror(errno));
    }
    return faultOf(file);
}

std::optional<std::string> sharedObjectFault(int fd) { return faultOf(ReadOnlyFile(fd)); }

}  // namespace platform::audiounit
