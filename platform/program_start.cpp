// The first code of every program the project builds: its standard
// descriptors are made sure of before anything of the process opens one,
// and the program asks for what it could not write to be said as it ends
// (output_errors.h), which a host of someone else's that loads the
// effect's module does not.
//
// A program started with one of descriptors 0, 1 and 2 closed (a script's
// `>&-`, a launcher that closes them) gives that number to the next file it
// opens: its log lines would go into its sound file, its X or D-Bus
// connection, and what it reads as its input would come from there. The
// null device takes each such number first, as daemons and the programs
// that others start do it.
//
// First means before the libraries' initialisation, which may open
// descriptors (a library's eventfd, a sanitizer's files): the C library
// runs an executable's preinit functions before the initialisers of every
// shared library it loads, the preloaded ones among them, and after the
// sanitizers' own (their preinit entries come first on the link line). A
// shared library cannot have one, so each executable links this file
// (zov_program_start, platform/CMakeLists.txt). Only the C library's calls
// are made here, and the platform's one that only notes what is asked.

#include "platform/output_errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

// Said on whichever of standard error and standard output is open, since
// the process cannot run as it should.
[[noreturn]] void endWithout(const char* program, std::string_view reason) {
    const std::string_view name = program != nullptr && *program != '\0' ? program : "program";
    const std::string_view slash = name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
    const std::string_view parts[] = {slash, ": /dev/null cannot be opened in place of a closed standard descriptor: ",
                                      reason, "\n"};
    const int said = ::fcntl(STDERR_FILENO, F_GETFD) >= 0 ? STDERR_FILENO : STDOUT_FILENO;
    for (const std::string_view part : parts) {
        for (std::string_view left = part; !left.empty();) {
            const ssize_t n = ::write(said, left.data(), left.size());
            if (n <= 0 && !(n < 0 && errno == EINTR)) {
                ::_exit(1);
            }
            left.remove_prefix(n > 0 ? static_cast<std::size_t>(n) : 0);
        }
    }
    ::_exit(1);
}

void openNullDeviceOnClosedStandardDescriptors(int argc, char** argv, char**) {
    const char* program = argc > 0 ? argv[0] : nullptr;
    bool closed[3] = {};
    bool any = false;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        closed[fd] = ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
        any = any || closed[fd];
    }
    if (!any) {
        return;
    }
    // Read and written as the null device, like the descriptors a daemon
    // leaves itself, and left to the programs it starts, as a shell's are.
    const int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (null < 0) {
        endWithout(program, std::strerror(errno));
    }
    // A file that stands there in a root without devices would take the
    // process's output for good.
    struct stat device {};
    if (::fstat(null, &device) != 0 || !S_ISCHR(device.st_mode) || device.st_rdev != makedev(1, 3)) {
        endWithout(program, "it is not the null device");
    }
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (closed[fd] && fd != null && ::dup2(null, fd) != fd) {
            endWithout(program, std::strerror(errno));
        }
    }
    if (null > STDERR_FILENO) {
        ::close(null);
    }
}

void startTheProgram(int argc, char** argv, char** environment) {
    openNullDeviceOnClosedStandardDescriptors(argc, argv, environment);
    platform::reportOutputErrorsAtExit();
}

// The C library calls each entry with the program's arguments and
// environment.
[[gnu::section(".preinit_array"), gnu::used]] void (*programStart)(int, char**, char**) = &startTheProgram;

}  // namespace
