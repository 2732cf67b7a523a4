#pragma once

#include "platform/foundation/url.h"

#include <optional>

namespace zov {

// The audio unit's preset folders inside its documents folder (the first
// documents folder of the user domain): "Presets/Factory" and
// "Presets/User". Absent when there is no documents folder. Neither is
// created here. Any thread.
std::optional<platform::foundation::URL> factoryPresetsURL();
std::optional<platform::foundation::URL> userPresetsURL();

}  // namespace zov
