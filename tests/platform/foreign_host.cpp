// A program of someone else's that loads a module built as the effect's is
// (the first argument) and has it print a line, and ends as such programs
// end: its own line, and what it wrote to its own file (the second
// argument), are left to exit() to flush, whatever each write gave. It
// links nothing of the project's, as such a host links nothing.

#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    void* module = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 2;
    }
    const auto printAndPost = reinterpret_cast<void (*)(const char*)>(::dlsym(module, "zovLoadedModulePrintAndPost"));
    std::FILE* report = std::fopen(argv[2], "w");
    if (printAndPost == nullptr || report == nullptr) {
        return 2;
    }
    printAndPost("hello");
    // Not looked at, as many a host does not look.
    (void)std::fputs("the host's own line\n", stdout);
    (void)std::fputs("the host's report\n", report);
    return 0;
}
