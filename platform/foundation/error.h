#pragma once

#include "platform/error.h"

namespace platform::foundation {
using Error = platform::Error;
}  // namespace platform::foundation
