#pragma once

// What the property-list targets check of every value the reader gives.

#include "platform/plist/value.h"

#include <algorithm>

namespace zov::fuzz {

// How many dictionaries and arrays nest in `value`, itself counted: 0 for
// a number or a text, 1 for a container of those. Recursion is fine here:
// it follows what the reader gave, which nests no deeper than its limit.
inline int nestingDepth(const platform::plist::Value& value) {
    int inner = 0;
    if (const auto* array = value.asArray()) {
        for (const auto& item : *array) {
            inner = std::max(inner, nestingDepth(item));
        }
    } else if (const auto* dictionary = value.asDictionary()) {
        for (const auto& entry : *dictionary) {
            inner = std::max(inner, nestingDepth(entry.value));
        }
    } else {
        return 0;
    }
    return inner + 1;
}

}  // namespace zov::fuzz
