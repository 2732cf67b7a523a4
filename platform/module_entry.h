#pragma once

// Marks a function a host looks up by name in a loaded module (dlsym); the
// rest of a module built with zov_loadable_module() stays inside it.
#define ZOV_MODULE_ENTRY extern "C" __attribute__((visibility("default")))
