/*
 * Pairs each easing function with its enum case and a printable name, so that tests can loop over
 * the curves or pick out one of them. An entry's index equals the raw value of its case, which
 * makes a raw value usable as a subscript. After easeNone at 0 the curves come in groups of four,
 * In, Out, InOut and OutIn, so a test reaches a whole family by adding 0 to 3 to the index of its
 * In curve. The table is inline and constexpr, so the files that include it share one constant
 * object.
 */
#pragma once

#include "common/animation/easing.h"
#include "common/animation/enum_easing.h"

#include <array>

namespace zov::test {

// Every curve with the case that selects it, in raw-value order.
struct Curve {
    const char* name;
    // Has to match the entry's position: the Expo group starts at index 21, so easeOutExpo sits at
    // 22.
    EnumEasing type;
    // Called as function(t, b, c, d) with the frame, the source value, the change and the length
    // in frames.
    easing::EasingFunction function;
};

// Raw values 0 to 40 have an entry; EASING_easeLast is 41 and would index past the end. A count
// larger than the list would leave value-initialised entries with a null name, so change both
// together and insert a new curve at the position of its raw value.
inline constexpr std::array<Curve, 41> kCurves = {{
    {"easeNone", EnumEasing::EASING_easeNone, easing::easeNone},
    {"easeInQuad", EnumEasing::EASING_easeInQuad, easing::easeInQuad},
    {"easeOutQuad", EnumEasing::EASING_easeOutQuad, easing::easeOutQuad},
    {"easeInOutQuad", EnumEasing::EASING_easeInOutQuad, easing::easeInOutQuad},
    {"easeOutInQuad", EnumEasing::EASING_easeOutInQuad, easing::easeOutInQuad},
    {"easeInCubic", EnumEasing::EASING_easeInCubic, easing::easeInCubic},
    {"easeOutCubic", EnumEasing::EASING_easeOutCubic, easing::easeOutCubic},
    {"easeInOutCubic", EnumEasing::EASING_easeInOutCubic, easing::easeInOutCubic},
    {"easeOutInCubic", EnumEasing::EASING_easeOutInCubic, easing::easeOutInCubic},
    {"easeInQuart", EnumEasing::EASING_easeInQuart, easing::easeInQuart},
    {"easeOutQuart", EnumEasing::EASING_easeOutQuart, easing::easeOutQuart},
    {"easeInOutQuart", EnumEasing::EASING_easeInOutQuart, easing::easeInOutQuart},
    {"easeOutInQuart", EnumEasing::EASING_easeOutInQuart, easing::easeOutInQuart},
    {"easeInQuint", EnumEasing::EASING_easeInQuint, easing::easeInQuint},
    {"easeOutQuint", EnumEasing::EASING_easeOutQuint, easing::easeOutQuint},
    {"easeInOutQuint", EnumEasing::EASING_easeInOutQuint, easing::easeInOutQuint},
    {"easeOutInQuint", EnumEasing::EASING_easeOutInQuint, easing::easeOutInQuint},
    {"easeInSine", EnumEasing::EASING_easeInSine, easing::easeInSine},
    {"easeOutSine", EnumEasing::EASING_easeOutSine, easing::easeOutSine},
    {"easeInOutSine", EnumEasing::EASING_easeInOutSine, easing::easeInOutSine},
    {"easeOutInSine", EnumEasing::EASING_easeOutInSine, easing::easeOutInSine},
    {"easeInExpo", EnumEasing::EASING_easeInExpo, easing::easeInExpo},
    {"easeOutExpo", EnumEasing::EASING_easeOutExpo, easing::easeOutExpo},
    {"easeInOutExpo", EnumEasing::EASING_easeInOutExpo, easing::easeInOutExpo},
    {"easeOutInExpo", EnumEasing::EASING_easeOutInExpo, easing::easeOutInExpo},
    {"easeInCirc", EnumEasing::EASING_easeInCirc, easing::easeInCirc},
    {"easeOutCirc", EnumEasing::EASING_easeOutCirc, easing::easeOutCirc},
    {"easeInOutCirc", EnumEasing::EASING_easeInOutCirc, easing::easeInOutCirc},
    {"easeOutInCirc", EnumEasing::EASING_easeOutInCirc, easing::easeOutInCirc},
    {"easeInElastic", EnumEasing::EASING_easeInElastic, easing::easeInElastic},
    {"easeOutElastic", EnumEasing::EASING_easeOutElastic, easing::easeOutElastic},
    {"easeInOutElastic", EnumEasing::EASING_easeInOutElastic, easing::easeInOutElastic},
    {"easeOutInElastic", EnumEasing::EASING_easeOutInElastic, easing::easeOutInElastic},
    {"easeInBack", EnumEasing::EASING_easeInBack, easing::easeInBack},
    {"easeOutBack", EnumEasing::EASING_easeOutBack, easing::easeOutBack},
    {"easeInOutBack", EnumEasing::EASING_easeInOutBack, easing::easeInOutBack},
    {"easeOutInBack", EnumEasing::EASING_easeOutInBack, easing::easeOutInBack},
    {"easeInBounce", EnumEasing::EASING_easeInBounce, easing::easeInBounce},
    {"easeOutBounce", EnumEasing::EASING_easeOutBounce, easing::easeOutBounce},
    {"easeInOutBounce", EnumEasing::EASING_easeInOutBounce, easing::easeInOutBounce},
    {"easeOutInBounce", EnumEasing::EASING_easeOutInBounce, easing::easeOutInBounce},
}};

}  // namespace zov::test
