#include "platform/foundation/process_info.h"

#include <uuid/uuid.h>

namespace platform::foundation {

ProcessInfo& ProcessInfo::processInfo() {
    static ProcessInfo info;
    return info;
}

std::string ProcessInfo::globallyUniqueString() const {
    uuid_t uuid;
    uuid_generate_random(uuid);
    char text[37];
    uuid_unparse_upper(uuid, text);
    return text;
}

}  // namespace platform::foundation
