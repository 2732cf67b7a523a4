#pragma once

#include "platform/error.h"
#include "platform/plist/value.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace platform::plist {

// The code of every error of the reader, as the platform's reader gives it
// (in the domain "NSCocoaErrorDomain").
inline constexpr int kPropertyListReadCorruptError = 3840;

enum class PropertyListFormat { openStep = 1, xml = 100, binary = 200 };

// "openStep", "xml" or "binary".
std::string_view describe(PropertyListFormat format);

// Converts property-list values to and from their serialised form.
//
// Written files are XML property lists, version 1.0, in UTF-8, in the
// layout every property-list tool of the platform reads. Reading accepts
// XML only, in any encoding expat decodes (see xml_reader.h), and treats its
// input as outside data: it refuses input larger than `maximumInputSize`,
// nested deeper than `maximumDepth`, with numbers the format cannot hold or
// with text that is not valid in its encoding, with a reason that says what
// and, for what is wrong with the markup, where. Both directions run on the
// caller's thread and keep no state.
class PropertyListSerialization {
public:
    // A preset, a full state, a settings store or a bundle's Info.plist
    // takes a few kilobytes.
    static constexpr std::size_t maximumInputSize = std::size_t{1} << 20;
    // A preset nests three dictionaries deep; other programs' state
    // dictionaries and settings a few more.
    static constexpr int maximumDepth = 16;

    // The serialised `value`. Only PropertyListFormat::xml is written. Fails
    // (nullopt, with `error` filled) for any other format, for text that is
    // not valid UTF-8 or holds characters XML 1.0 cannot carry, for values
    // nested deeper than `maximumDepth`, for dates beyond the format (years
    // 0001 to 9999) and for a result larger than `maximumInputSize`:
    // whatever it writes, propertyList() reads.
    // Dates are written in whole seconds, rounded down.
    static std::optional<Data> data(const Value& value, PropertyListFormat format,
                                    Error* error = nullptr);

    // The value that `bytes` hold. `format`, when given, is read as the
    // caller's expectation and set to the encoding found. Fails (nullopt,
    // with `error` filled) for anything but a well-formed XML property list
    // within the limits above.
    static std::optional<Value> propertyList(std::span<const std::uint8_t> bytes,
                                             PropertyListFormat* format = nullptr,
                                             Error* error = nullptr);
};

}  // namespace platform::plist
