#pragma once

#include "platform/plist/value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform::plist {

// Reads an XML property list with expat, a well-kept XML parser, and makes
// the values from its events as they come: one pass over the bytes, in time
// linear in their number, whatever they hold.
//
// The bytes are read as XML reads them: in the encoding that their
// byte-order mark or XML declaration names, of those expat decodes itself
// (UTF-8, UTF-16 in either byte order, ISO-8859-1 and US-ASCII) and
// windows-1252, by any of the names xml_encodings.h knows for them, with line
// ends normalised, character references and the predefined entities
// resolved, CDATA sections as the text they hold, and comments, processing
// instructions and the document type passed over. Nothing outside the bytes
// is read: no external entity, no document type definition. Entity
// declarations are refused where they stand, so that no entity is ever
// expanded (nor can a few bytes of them expand into gigabytes), and so are
// attribute defaults, which the parser would add to every element they
// name (a few thousand of each make billions of attributes), and more than
// 64 attributes declared, which it walks at every element they name; a
// document type's internal subset within that is read. A reference to an
// entity that is not defined is refused, also where a document type names
// an external subset (where XML lets a parser pass over it).
//
// The values: a "plist" element (or a value itself) as the document
// element, holding one value; "dict" (keys, each followed by its value; a
// repeated key keeps the position of its first and the value of its last;
// a key left without a value at the end is dropped), "array", "string",
// "key" (an empty "<key/>" is the empty key), "integer" and "real" (see
// number_text.h), "date" (see date_text.h), "data" (Base64, see base64.h),
// "true" and "false". Refused, with a reason that says what and where:
// anything that is not well-formed XML, another element, an element inside
// a key, string, number, date or data, text beside the values, two keys in
// a row, a value in a dictionary without its key, more than one value in
// the plist element or none, and dictionaries and arrays nested deeper than
// `maximumDepth` (an empty "<dict/>" counts as a level), which is refused
// as the level is opened, so that no more of the document is read.
//
// Any thread; keeps no state.
std::optional<Value> valueOfXmlPropertyList(std::span<const std::uint8_t> bytes, int maximumDepth,
                                            std::string& problem);

}  // namespace platform::plist
