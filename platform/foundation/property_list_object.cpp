/*
 * Reads a property-list value out as a number, a kind name or one line of text, and looks up and
 * edits dictionaries, which are plain vectors of pairs searched from the front. Each reading
 * depends on which alternative the variant holds, and description() calls itself for nested
 * values. The dictionary helpers keep no state and work on the vector passed in.
 */
#include "platform/foundation/property_list_object.h"

#include <algorithm>
#include <charconv>

namespace platform::foundation {

namespace {

// Without a precision, std::to_chars writes the fewest digits that read back as the same double,
// so 0.1 stays "0.1". That takes at most 24 characters; no terminator is written, so the end comes
// from result.ptr.
std::string shortest(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace

std::optional<double> PropertyListObject::numberValue() const {
    if (const auto* value = asBoolean()) {
        return *value ? 1.0 : 0.0;
    }
    if (const auto* value = asInteger()) {
        // Beyond 2^53 a double cannot hold every integer: 9007199254740993 comes out as
        // 9007199254740992.
        return static_cast<double>(*value);
    }
    if (const auto* value = asReal()) {
        return *value;
    }
    return std::nullopt;
}

const char* PropertyListObject::typeName() const {
    // Indexed by the variant's position, so the order must match both Storage and Kind.
    static constexpr const char* names[] = {"Bool", "Int",  "Double", "String",
                                            "Data", "Date", "Array",  "Dictionary"};
    return names[storage_.index()];
}

std::string PropertyListObject::description() const {
    switch (kind()) {
        case Kind::boolean:
            return *asBoolean() ? "true" : "false";
        case Kind::integer:
            return std::to_string(*asInteger());
        case Kind::real:
            return shortest(*asReal());
        case Kind::string:
            return *asString();
        case Kind::data: {
            static constexpr char hex[] = "0123456789abcdef";
            std::string text = "<";
            for (const auto byte : *asData()) {
                // The high four bits come first: byte 27 gives 27 >> 4 = 1 and 27 & 15 = 11,
                // written "1b".
                text.push_back(hex[byte >> 4]);
                text.push_back(hex[byte & 15]);
            }
            return text + ">";
        }
        case Kind::date:
            return describe(*asDate());
        case Kind::array: {
            std::string text = "[";
            for (const auto& element : *asArray()) {
                text += (text.size() > 1 ? ", " : "") + element.description();
            }
            return text + "]";
        }
        case Kind::dictionary: {
            const auto& entries = *asDictionary();
            if (entries.empty()) {
                return "[:]";
            }
            std::string text = "[";
            for (const auto& [key, value] : entries) {
                text += (text.size() > 1 ? ", " : "") + key + ": " + value.description();
            }
            return text + "]";
        }
    }
    return {};
}

// The first of duplicate keys wins. The pointer leads into the vector, so a set() that appends or
// an erase() may leave it dangling.
const PropertyListObject* PropertyListObject::find(const Dictionary& dictionary, std::string_view key) {
    const auto it = std::find_if(dictionary.begin(), dictionary.end(),
                                 [&](const auto& entry) { return entry.first == key; });
    return it == dictionary.end() ? nullptr : &it->second;
}

void PropertyListObject::set(Dictionary& dictionary, std::string key, PropertyListObject value) {
    const auto it = std::find_if(dictionary.begin(), dictionary.end(),
                                 [&](const auto& entry) { return entry.first == key; });
    if (it != dictionary.end()) {
        it->second = std::move(value);
    } else {
        dictionary.emplace_back(std::move(key), std::move(value));
    }
}

bool PropertyListObject::erase(Dictionary& dictionary, std::string_view key) {
    const auto it = std::find_if(dictionary.begin(), dictionary.end(),
                                 [&](const auto& entry) { return entry.first == key; });
    if (it == dictionary.end()) {
        return false;
    }
    dictionary.erase(it);
    return true;
}

}  // namespace platform::foundation
