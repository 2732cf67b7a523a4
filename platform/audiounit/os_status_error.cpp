/*
 * Puts the decimal code into a fixed sentence at construction, so what() allocates nothing.
 */
#include "platform/audiounit/os_status_error.h"

namespace platform::audiounit {

OSStatusError::OSStatusError(OSStatus code)
    : code_(code),
      description_("The operation couldn\u2019t be completed. (OSStatus error " + std::to_string(code) + ".)") {}

}  // namespace platform::audiounit
