// Fontconfig, Pango and cairo keep their font caches for the life of the
// process and never hand them back, nor does D-Bus (which SDL2 opens for
// the desktop window) its connection; a leak check in a sanitised build is
// told so here, for every program that draws text or opens a window. The
// sanitiser asks the program itself for these answers, so this file is
// linked into each executable that uses the UI layer (see CMakeLists.txt),
// not into the shared library.

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpangocairo-1.0.so\n"
           "leak:libcairo.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libdbus-1.so\n";
}

// intercept_tls_get_addr=0: a window loads libraries of thread-local data
// as it opens (the GL driver, the toolkit of the decorations), and the
// sanitiser, watching each thread's first use of such data, guesses where a
// block of it begins and ends from the 16 bytes before it, as glibc 2.19
// laid them out. glibc now takes the block from malloc, so where one starts
// 16 bytes into a page the guess reads the sanitiser's own chunk header: the
// leak check at exit then scans a range from near address 0, its tracer dies
// of SIGSEGV ("Tracer caught signal 11") and the program exits 1 after a
// session that went well. Unwatched, the blocks are still scanned: the
// check takes what the dynamic linker allocates for reachable, and these
// blocks are allocated there.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0:intercept_tls_get_addr=0"; }
