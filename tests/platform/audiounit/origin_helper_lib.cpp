// A library an extension's module brings with it, in "lib" beside the
// module.

extern "C" __attribute__((visibility("default"))) const char* zovTestOriginInLib() { return "in lib"; }
