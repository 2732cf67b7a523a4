// The address sanitizer's defaults for every program that loads modules at
// run time (the effect, loaded into the application and the suites), linked
// into each of them: the sanitizer asks the program itself.
//
// report_globals=0 under GCC 14, whose runtime takes the record of each
// global a loaded module registers and the record of each thread started
// from one allocator that hands memory out without a lock of its own, the
// globals' records under one lock of the runtime's and the threads' under
// another (GCC 12's kept an allocator for each). A module loaded on one
// thread while another starts a thread (the effect, loaded on a worker while
// the window's GL driver starts its threads) can have both records laid on
// the same memory: the process then ends in a check of the sanitizer's own
// ("sanitizer_thread_registry.cpp:161", ":316", "sanitizer_common.h:522")
// or with SIGSEGV, a few runs in a hundred on a busy machine. Unregistered,
// globals have no red zones, so an overflow of one goes unseen under GCC
// 14; every other check stays, and ASAN_OPTIONS still decides.

#include "platform/sanitizers.h"

#if ZOV_ADDRESS_SANITIZER && defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 14
extern "C" const char* __asan_default_options() { return "report_globals=0"; }
#endif
