/*
 * Checks a raw number against the first and last cases before casting, which works because the
 * values are consecutive.
 */
#include "common/animation/enum_easing.h"

namespace zov {

std::optional<EnumEasing> easingFromRawValue(std::int64_t rawValue) {
    if (rawValue < zov::rawValue(EnumEasing::EASING_easeNone) ||
        rawValue > zov::rawValue(EnumEasing::EASING_easeLast)) {
        return std::nullopt;
    }
    return static_cast<EnumEasing>(rawValue);
}

}  // namespace zov
