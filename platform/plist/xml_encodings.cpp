#include "platform/plist/xml_encodings.h"

#include "platform/ascii.h"

#include <algorithm>
#include <utility>

namespace platform::plist {

namespace {

// Every name an encoding is read by, in small letters with '_' for each
// separator: IANA's names and aliases (those that XML lets a declaration
// hold: "ISO_8859-1:1987" has a colon), then those of Python's codecs, which
// Python's plistlib reads. Names that begin with a digit ("1252", "8859")
// cannot stand in a declaration.
constexpr std::pair<std::string_view, XmlEncoding> kNames[] = {
    {"utf_8", XmlEncoding::utf8},
    {"csutf8", XmlEncoding::utf8},
    {"utf8", XmlEncoding::utf8},
    {"u8", XmlEncoding::utf8},
    {"utf", XmlEncoding::utf8},
    {"cp65001", XmlEncoding::utf8},
    {"utf8_ucs2", XmlEncoding::utf8},
    {"utf8_ucs4", XmlEncoding::utf8},
    // Python's codec for UTF-8 after a byte-order mark, which it writes
    // first and reads past where it stands: ElementTree names it in the
    // declaration where a script asked for it.
    {"utf_8_sig", XmlEncoding::utf8},

    {"utf_16", XmlEncoding::utf16},
    {"csutf16", XmlEncoding::utf16},
    {"utf16", XmlEncoding::utf16},
    {"u16", XmlEncoding::utf16},

    {"utf_16be", XmlEncoding::utf16BigEndian},
    {"csutf16be", XmlEncoding::utf16BigEndian},
    {"utf_16_be", XmlEncoding::utf16BigEndian},
    {"unicodebigunmarked", XmlEncoding::utf16BigEndian},

    {"utf_16le", XmlEncoding::utf16LittleEndian},
    {"csutf16le", XmlEncoding::utf16LittleEndian},
    {"utf_16_le", XmlEncoding::utf16LittleEndian},
    {"unicodelittleunmarked", XmlEncoding::utf16LittleEndian},

    {"iso_8859_1", XmlEncoding::isoLatin1},
    {"iso_ir_100", XmlEncoding::isoLatin1},
    {"latin1", XmlEncoding::isoLatin1},
    {"l1", XmlEncoding::isoLatin1},
    {"ibm819", XmlEncoding::isoLatin1},
    {"cp819", XmlEncoding::isoLatin1},
    {"csisolatin1", XmlEncoding::isoLatin1},
    {"latin_1", XmlEncoding::isoLatin1},
    {"latin", XmlEncoding::isoLatin1},
    {"iso8859", XmlEncoding::isoLatin1},
    {"iso8859_1", XmlEncoding::isoLatin1},
    {"iso_8859_1_1987", XmlEncoding::isoLatin1},

    {"us_ascii", XmlEncoding::usAscii},
    {"iso_ir_6", XmlEncoding::usAscii},
    {"ansi_x3_4_1968", XmlEncoding::usAscii},
    {"ansi_x3_4_1986", XmlEncoding::usAscii},
    {"iso646_us", XmlEncoding::usAscii},
    {"us", XmlEncoding::usAscii},
    {"ibm367", XmlEncoding::usAscii},
    {"cp367", XmlEncoding::usAscii},
    {"csascii", XmlEncoding::usAscii},
    {"ascii", XmlEncoding::usAscii},
    {"iso_646_irv_1991", XmlEncoding::usAscii},

    {"windows_1252", XmlEncoding::windows1252},
    {"cswindows1252", XmlEncoding::windows1252},
    {"cp1252", XmlEncoding::windows1252},
};

// The characters of windows-1252's bytes 0x80 to 0x9F, where it differs
// from ISO-8859-1 (which has C1 controls there); 0 for the five it leaves
// undefined, which are refused as Python's codec refuses them.
constexpr std::array<int, 32> kWindows1252High{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool isSeparator(char c) { return c == '-' || c == '_' || c == '.'; }

// Whether a declared `name` is `known`, a name of kNames.
bool names(std::string_view name, std::string_view known) {
    return std::equal(name.begin(), name.end(), known.begin(), known.end(), [](char declared, char listed) {
        return isSeparator(declared) ? listed == '_' : asciiLowercase(declared) == listed;
    });
}

}  // namespace

std::optional<XmlEncoding> xmlEncodingNamed(std::string_view name) {
    for (const auto& [known, encoding] : kNames) {
        if (names(name, known)) {
            return encoding;
        }
    }
    return std::nullopt;
}

const char* parserNameOf(XmlEncoding encoding) {
    switch (encoding) {
    case XmlEncoding::utf8:
        return "UTF-8";
    case XmlEncoding::utf16:
        return "UTF-16";
    case XmlEncoding::utf16BigEndian:
        return "UTF-16BE";
    case XmlEncoding::utf16LittleEndian:
        return "UTF-16LE";
    case XmlEncoding::isoLatin1:
        return "ISO-8859-1";
    case XmlEncoding::usAscii:
        return "US-ASCII";
    case XmlEncoding::windows1252:
        return "windows-1252";
    }
    return "UTF-8";  // not reached: every encoding is named above
}

std::optional<std::array<int, 256>> charactersOfBytes(XmlEncoding encoding) {
    if (encoding != XmlEncoding::isoLatin1 && encoding != XmlEncoding::usAscii &&
        encoding != XmlEncoding::windows1252) {
        return std::nullopt;
    }
    std::array<int, 256> characters{};
    for (int byte = 0; byte < 256; ++byte) {
        characters[static_cast<std::size_t>(byte)] = byte;
    }
    if (encoding == XmlEncoding::usAscii) {
        std::fill(characters.begin() + 0x80, characters.end(), -1);
    } else if (encoding == XmlEncoding::windows1252) {
        std::transform(kWindows1252High.begin(), kWindows1252High.end(), characters.begin() + 0x80,
                       [](int character) { return character == 0 ? -1 : character; });
    }
    return characters;
}

}  // namespace platform::plist
