// A library an extension's module brings with it, beside the module.

extern "C" __attribute__((visibility("default"))) const char* zovTestOriginBeside() { return "beside"; }
