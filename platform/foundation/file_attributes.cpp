/*
 * Renders attribute values and whole dictionaries as text, the dictionary form calling the value
 * form for each entry.
 */
#include "platform/foundation/file_attributes.h"

namespace platform::foundation {

std::string describe(const FileAttributeValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*number);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    return describe(std::get<Date>(value));
}

std::string describe(const FileAttributes& attributes) {
    if (attributes.empty()) {
        return "[:]";
    }
    std::string text = "[";
    for (const auto& [key, value] : attributes) {
        // Only the opening bracket is there before the first entry, so length 1 means no comma
        // yet.
        if (text.size() > 1) {
            text += ", ";
        }
        text += key.rawValue + ": " + describe(value);
    }
    return text + "]";
}

}  // namespace platform::foundation
