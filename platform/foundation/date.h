#pragma once

#include "platform/date.h"

namespace platform::foundation {
using Date = platform::Date;
using platform::describe;
}  // namespace platform::foundation
