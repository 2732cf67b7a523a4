#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace platform::plist {

// The encodings a property list may name in its XML declaration. The XML
// parser decodes all but windows-1252 itself, but knows each by one name
// alone ("UTF-8", "ISO-8859-1"), where files name them as the programs that
// wrote them spell them: Python's ElementTree declares "utf8" where a script
// asked for that spelling.
enum class XmlEncoding { utf8, utf16, utf16BigEndian, utf16LittleEndian, isoLatin1, usAscii, windows1252 };

// The encoding `name` names: by its IANA name or one of IANA's aliases for
// it, or as Python's codecs name it ("utf8", "utf-8-sig", "latin-1",
// "iso8859-1", "ascii", "cp1252"), in capitals or small letters alike and with '-', '_'
// and '.' alike; nullopt for a name of none of these. Any thread.
std::optional<XmlEncoding> xmlEncodingNamed(std::string_view name);

// The name the parser knows `encoding` by; windows-1252, which it does not
// know, by its IANA name.
const char* parserNameOf(XmlEncoding encoding);

// The character each byte stands for in an encoding of one byte a
// character (ISO-8859-1, US-ASCII, windows-1252), -1 for a byte that stands
// for none there (US-ASCII's above 0x7F, the five windows-1252 leaves
// undefined); nullopt for UTF-8 and UTF-16, whose characters take more.
std::optional<std::array<int, 256>> charactersOfBytes(XmlEncoding encoding);

}  // namespace platform::plist
