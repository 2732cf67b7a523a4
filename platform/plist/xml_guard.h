#pragma once

#include "platform/date.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::plist {

// The check that XML property-list text passes before it reaches the parser.
//
// The parser underneath is lenient in ways a reader of outside files cannot
// accept: it reads "12abc" as the integer 12, saturates or wraps integers out
// of range, turns an unreadable real into 0, reads a date it cannot make out
// as 1970 and gives back only dates within 2^31 seconds of 2001 (December
// 1932 to January 2069; any other is 1932-12-13T20:45:52Z), and it frees
// its tree, also a half-built one, by recursion, which runs off the stack
// once dictionaries and arrays nest some ten thousand deep. This scan reads
// the markup once as XML reads it (quoted attribute values, comments, CDATA
// sections, processing instructions, the document type declaration) and
// refuses
// - nesting of dict and array elements deeper than `maximumDepth` (an empty
//   "<dict/>" counts as a level), close tags that do not match their open
//   tag, and more than one root element or text beside it;
// - integer elements that are not a decimal number within the signed or the
//   unsigned 64-bit range, real elements that are not a number, nan or an
//   infinity, and date elements that are not a date (see date_text.h);
// - NUL bytes, unterminated or malformed markup, and document type
//   declarations with an internal subset (entity declarations).
// Its reading is the only one: the parser is handed `document`, the
// elements and text as the scan read them, without attributes, comments,
// processing instructions or declarations, and CDATA sections as the
// escaped text they hold. So no part of the input can be markup to the
// parser that the scan took for something else. It reads the dates itself,
// so that the reader need not take them from the parser.

// The reason given for what is no XML property list at all.
inline constexpr std::string_view kNotWellFormed = "The data is not a well-formed XML property list.";

// A date element: where its text stands in the document, and its date.
struct DateElement {
    std::size_t offset = 0;
    std::size_t length = 0;
    Date date;
};

struct XmlPropertyListScan {
    std::optional<std::string> problem;  // the reason for the first refusal
    std::string document;                // for the parser; empty on refusal
    std::vector<DateElement> dates;      // in the order of the document
};

XmlPropertyListScan scanXmlPropertyList(std::string_view text, int maximumDepth);

}  // namespace platform::plist
