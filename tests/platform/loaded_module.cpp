// A module the platform tests load at run time, as a host loads an effect:
// it uses the platform layer through the host's shared copy.

#include "platform/dispatch/queue.h"
#include "platform/line_sink.h"
#include "platform/module_entry.h"

#include <string>

ZOV_MODULE_ENTRY void zovLoadedModulePrintAndPost(const char* text) {
    platform::printLine(std::string("printed by the module: ") + text);
    platform::dispatch::DispatchQueue::main().async(
        [line = std::string("posted by the module: ") + text] { platform::printLine(line); });
}
