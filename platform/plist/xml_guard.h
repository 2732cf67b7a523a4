#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::plist {

// The check that XML property-list text passes before it reaches the parser.
//
// The parser underneath is lenient in ways a reader of outside files cannot
// accept: it reads "12abc" as the integer 12, saturates or wraps integers out
// of range, turns an unreadable real into 0, and it crashes (on freeing or
// writing the tree) once dictionaries and arrays nest some ten thousand deep.
// This scan walks the markup once and refuses
// - nesting of dict and array elements deeper than `maximumDepth` (an empty
//   "<dict/>" counts as a level), and close tags that do not match their
//   open tag;
// - integer elements that are not a decimal number within the signed or the
//   unsigned 64-bit range, and real elements that are not a number, nan or
//   an infinity;
// - NUL bytes, unterminated markup, and document type declarations with an
//   internal subset (entity declarations).
// It returns the reason for the first refusal, or nullopt.
std::optional<std::string> findXmlPropertyListProblem(std::string_view text, int maximumDepth);

}  // namespace platform::plist
