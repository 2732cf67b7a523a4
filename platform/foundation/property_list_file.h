#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/property_list_object.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// XML property lists for the foundation layer's own files (user-defaults
// stores, bundle information dictionaries). Not part of the layer's
// interface: other folders read and write property lists through the
// property-list layer.
namespace platform::foundation::detail {

// Input is outside data: larger input or deeper nesting is refused before
// it is parsed.
inline constexpr std::size_t kMaximumPropertyListSize = std::size_t{4} << 20;
inline constexpr int kMaximumPropertyListDepth = 64;

std::optional<PropertyListObject> propertyListFromXML(std::string_view xml, Error* error = nullptr);
// Fails for dates the format cannot hold (before 1901 or after 2038 as
// seconds from 2001 in 32 bits).
std::optional<std::string> xmlFromPropertyList(const PropertyListObject& value, Error* error = nullptr);

// The property list in the file at `path`; nullopt when the file is missing,
// unreadable, too large or no property list.
std::optional<PropertyListObject> readPropertyListFile(const std::string& path, Error* error = nullptr);
// Writes the value to a temporary file beside `path`, flushes it and renames
// it into place, so readers see the old file or the new one. The folder must
// exist; on failure nothing is left behind.
bool writePropertyListFile(const std::string& path, const PropertyListObject& value,
                           Error* error = nullptr);

}  // namespace platform::foundation::detail
