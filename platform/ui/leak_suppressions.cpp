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

extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
