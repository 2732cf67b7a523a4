#include "platform/plist/xml_reader.h"

#include "platform/plist/base64.h"
#include "platform/plist/date_text.h"
#include "platform/plist/number_text.h"
#include "platform/plist/xml_encodings.h"
#include "platform/plist/xml_text.h"
#include "platform/utf8.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <bit>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::plist {

namespace {

enum class Element { plist, dict, array, key, string, integer, real, date, data, yes, no, other };

constexpr std::array<std::pair<std::string_view, Element>, 11> kElements{{
    {"plist", Element::plist},
    {"dict", Element::dict},
    {"array", Element::array},
    {"key", Element::key},
    {"string", Element::string},
    {"integer", Element::integer},
    {"real", Element::real},
    {"date", Element::date},
    {"data", Element::data},
    {"true", Element::yes},
    {"false", Element::no},
}};

Element elementNamed(std::string_view name) {
    const auto* found = std::find_if(kElements.begin(), kElements.end(),
                                     [name](const auto& element) { return element.first == name; });
    return found == kElements.end() ? Element::other : found->second;
}

// The name of a known element.
std::string_view nameOf(Element element) {
    const auto* found = std::find_if(kElements.begin(), kElements.end(),
                                     [element](const auto& known) { return known.second == element; });
    return found == kElements.end() ? std::string_view("element") : found->first;
}

// Whether a reason may show the file's `name` for something: where it is
// short and of ASCII (a person is shown the reason).
bool shownAsIs(std::string_view name) {
    constexpr std::size_t kLongestShown = 32;
    return name.size() <= kLongestShown &&
           std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A tag as a reason may show it: the file's name for it, else what it is.
std::string shownTag(std::string_view name, bool close) {
    if (!shownAsIs(name)) {
        return close ? "close tag" : "element";
    }
    return (close ? "</" : "<") + std::string(name) + ">";
}

bool isLayout(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether `rest` begins with a whole, valid UTF-8 sequence.
bool startsValidUtf8(std::string_view rest) {
    const auto lead = static_cast<unsigned char>(rest.front());
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return length <= rest.size() && isValidUtf8(rest.substr(0, length));
}

// Where the parser stands in what it reads. expat 2.9 counts in 64 bits
// and deprecates its older calls, which count in its own word's size; the
// older releases have only those.
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 9)
std::uint64_t currentLine(XML_Parser parser) { return XML_GetCurrentLineNumber64(parser); }
std::uint64_t currentColumn(XML_Parser parser) { return XML_GetCurrentColumnNumber64(parser); }
std::int64_t currentByteIndex(XML_Parser parser) { return XML_GetCurrentByteIndex64(parser); }
#else
std::uint64_t currentLine(XML_Parser parser) { return XML_GetCurrentLineNumber(parser); }
std::uint64_t currentColumn(XML_Parser parser) { return XML_GetCurrentColumnNumber(parser); }
std::int64_t currentByteIndex(XML_Parser parser) { return XML_GetCurrentByteIndex(parser); }
#endif

struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

// Where a reason says something stands: a line and a column, both from 1.
struct Position {
    std::uint64_t line = 1;
    std::uint64_t column = 1;

    std::string text() const { return "at line " + std::to_string(line) + ", column " + std::to_string(column); }
};

// The byte order in which the parser reads `bytes` as UTF-16, as it tells
// (a byte-order mark, or a first character of ASCII with a zero byte);
// nullopt where it reads them in another encoding.
std::optional<std::endian> utf16Order(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2) {
        return std::nullopt;
    }
    if (bytes[0] == 0 || (bytes[0] == 0xFE && bytes[1] == 0xFF)) {
        return std::endian::big;
    }
    if (bytes[1] == 0 || (bytes[0] == 0xFF && bytes[1] == 0xFE)) {
        return std::endian::little;
    }
    return std::nullopt;
}

// Where the first half of a surrogate pair without its other half stands in
// UTF-16 `bytes`, counted as the parser counts (a byte-order mark is a
// column; a carriage return, a line feed or both end a line). The parser
// refuses a low half alone, but joins a high half to whatever follows it,
// so that "\uD800x" would read as U+10078.
std::optional<Position> unpairedSurrogate(std::span<const std::uint8_t> bytes, std::endian order) {
    const auto unit = [&](std::size_t i) {
        const unsigned first = bytes[2 * i];
        const unsigned second = bytes[2 * i + 1];
        return order == std::endian::big ? first << 8 | second : second << 8 | first;
    };
    const auto isHigh = [](unsigned u) { return u >= 0xD800 && u <= 0xDBFF; };
    const auto isLow = [](unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; };
    const std::size_t units = bytes.size() / 2;
    Position at;
    bool afterCarriageReturn = false;
    for (std::size_t i = 0; i < units; ++i) {
        const unsigned u = unit(i);
        if (isLow(u) || (isHigh(u) && (i + 1 == units || !isLow(unit(i + 1))))) {
            return at;
        }
        i += isHigh(u) ? 1 : 0;
        if (u == '\r' || (u == '\n' && !afterCarriageReturn)) {
            ++at.line;
            at.column = 1;
        } else if (u != '\n') {
            ++at.column;
        }
        afterCarriageReturn = u == '\r';
    }
    return std::nullopt;
}

// Whether a document the parser reads in UTF-16 of `order` (nullopt: in an
// encoding of one byte or more a character) may be in `encoding`, which its
// declaration names: the parser refuses a declaration of one byte a
// character in UTF-16 and the other way round, and a byte order other than
// the one it found.
bool mayBeIn(XmlEncoding encoding, std::optional<std::endian> order) {
    switch (encoding) {
    case XmlEncoding::utf16:
        return order.has_value();
    case XmlEncoding::utf16BigEndian:
        return order == std::endian::big;
    case XmlEncoding::utf16LittleEndian:
        return order == std::endian::little;
    default:
        return !order;
    }
}

// The attributes a document type may declare: the format's own declares
// one. So many cost each element of a name at most as much again.
constexpr int kMostAttributesDeclared = 64;

class Reader {
public:
    Reader(XML_Parser parser, int maximumDepth) : parser_(parser), maximumDepth_(maximumDepth) {
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Reader::started, &Reader::ended);
        XML_SetCharacterDataHandler(parser, &Reader::characters);
        XML_SetEntityDeclHandler(parser, &Reader::entityDeclared);
        XML_SetSkippedEntityHandler(parser, &Reader::entitySkipped);
        XML_SetAttlistDeclHandler(parser, &Reader::attributeDeclared);
        XML_SetXmlDeclHandler(parser, &Reader::declared);
        XML_SetUnknownEncodingHandler(parser, &Reader::encodingNamed, this);
        // The default, said: no parameter entity and no external subset is
        // read, so nothing is fetched from anywhere.
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }

    // The encoding the document names by a name the parser does not know it
    // by, where only the parser decodes it (UTF-8 and UTF-16): the parser
    // refused the name, and reads the document only when it is named that.
    std::optional<XmlEncoding> namedOtherwise() const { return namedOtherwise_; }

    std::optional<Value> read(std::span<const std::uint8_t> bytes, std::string& problem) {
        order_ = utf16Order(bytes);
        if (order_) {
            if (const auto at = unpairedSurrogate(bytes, *order_)) {
                problem = "The property list holds half of a UTF-16 surrogate pair " + at->text() + ".";
                return std::nullopt;
            }
        }
        // All of it in one call: a token that spans several calls is
        // scanned again from its start on each, which a long one makes cost
        // the square of its length.
        const auto status = XML_Parse(parser_, reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<int>(bytes.size()), XML_TRUE);
        if (refusal_) {
            problem = std::move(*refusal_);
            return std::nullopt;
        }
        if (status != XML_STATUS_OK) {
            const auto code = XML_GetErrorCode(parser_);
            std::string what = XML_ErrorString(code) != nullptr ? XML_ErrorString(code) : "unknown error";
            const auto offset = static_cast<std::size_t>(std::max<std::int64_t>(currentByteIndex(parser_), 0));
            if (code == XML_ERROR_INVALID_TOKEN && offset < bytes.size() && readsAsUtf8(bytes)) {
                // What makes most files refused so: bytes of another
                // encoding that the file does not name.
                const std::string_view rest(reinterpret_cast<const char*>(bytes.data()) + offset,
                                            bytes.size() - offset);
                if (rest.front() == '\0') {
                    what = "The property list holds a NUL byte";
                } else if (!startsValidUtf8(rest)) {
                    what = "The property list holds text that is not valid UTF-8";
                }
            } else if (code == XML_ERROR_INVALID_TOKEN && offset < bytes.size()) {
                // The same in an encoding of one byte a character that
                // leaves the byte undefined.
                if (const auto encoding = leavingUndefined(bytes[offset])) {
                    what = "The property list holds a byte that is not valid " + std::string(parserNameOf(*encoding));
                }
            }
            if (code == XML_ERROR_UNKNOWN_ENCODING && encodingProblem_) {
                what = *encodingProblem_;
            }
            if (code == XML_ERROR_NO_ELEMENTS && (leaf_ || !open_.empty())) {
                // The parser's words for a document cut short, whose
                // elements it did find.
                what = "Unexpected end of the document inside <" +
                       std::string(nameOf(leaf_ ? *leaf_ : open_.back().element)) + ">";
            } else if (!what.empty() && what.front() >= 'a' && what.front() <= 'z') {
                what.front() = static_cast<char>(what.front() - 'a' + 'A');
            }
            const Position at{currentLine(parser_), currentColumn(parser_) + 1};
            problem = what + " " + at.text() + ".";
            return std::nullopt;
        }
        if (!root_) {
            problem = "No element found.";  // not reached: the parser requires one
        }
        return std::move(root_);
    }

private:
    // A dictionary, an array or the plist element, open; the value it makes.
    struct Open {
        Element element;
        Value value;                      // the dictionary or array; the plist element's value
        bool holdsValue = false;          // the plist element's
        std::optional<std::string> key;   // a dictionary's key read, waiting for its value
    };

    static Reader& of(void* user) { return *static_cast<Reader*>(user); }

    static void XMLCALL started(void* user, const XML_Char* name, const XML_Char** /*attributes*/) {
        of(user).start(name);
    }
    static void XMLCALL ended(void* user, const XML_Char* /*name*/) { of(user).end(); }
    static void XMLCALL characters(void* user, const XML_Char* text, int length) {
        of(user).text(std::string_view(text, static_cast<std::size_t>(length)));
    }
    static void XMLCALL entityDeclared(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                       const XML_Char*, const XML_Char*, const XML_Char*) {
        Reader& reader = of(user);
        reader.refuse("Entity declaration " + reader.here().text() + "; entity declarations are not accepted.");
    }
    static void XMLCALL declared(void* user, const XML_Char*, const XML_Char* encoding, int) {
        of(user).declaredEncoding_ = encoding == nullptr ? "" : encoding;
    }
    // Called for an encoding the declaration names by a name the parser does
    // not know. An encoding of one byte a character is decoded by the map
    // given in `info`; for UTF-8 and UTF-16 the parser's own decoding is
    // needed, which only their own names select.
    static int XMLCALL encodingNamed(void* user, const XML_Char* name, XML_Encoding* info) {
        Reader& reader = of(user);
        const std::string_view declared = name;
        const auto encoding = xmlEncodingNamed(declared);
        if (!encoding) {
            reader.encodingProblem_ =
                shownAsIs(declared) ? "Unknown encoding \"" + std::string(declared) + "\"" : "Unknown encoding";
            return XML_STATUS_ERROR;
        }
        if (!mayBeIn(*encoding, reader.order_)) {
            // What the parser says of its own names there.
            const XML_LChar* said = XML_ErrorString(XML_ERROR_INCORRECT_ENCODING);
            reader.encodingProblem_ = said != nullptr ? said : "Incorrect encoding";
            return XML_STATUS_ERROR;
        }
        const auto characters = charactersOfBytes(*encoding);
        if (!characters) {
            reader.namedOtherwise_ = encoding;
            return XML_STATUS_ERROR;
        }
        std::copy(characters->begin(), characters->end(), info->map);
        return XML_STATUS_OK;
    }
    // The parser adds an attribute's default to every element of its name
    // that lacks it: a few thousand defaults and elements in a file made a
    // billion attributes. It also walks every attribute declared for a name,
    // default or none, at each element of that name: 33,000 declared and
    // 75,000 elements held a read of 1 MiB for 2.4 s.
    static void XMLCALL attributeDeclared(void* user, const XML_Char*, const XML_Char*, const XML_Char*,
                                          const XML_Char* byDefault, int) {
        Reader& reader = of(user);
        if (byDefault != nullptr) {
            reader.refuse("Attribute default " + reader.here().text() + "; attribute defaults are not accepted.");
        } else if (++reader.attributesDeclared_ > kMostAttributesDeclared) {
            reader.refuse("Attribute declaration " + reader.here().text() + "; no more than " +
                          std::to_string(kMostAttributesDeclared) + " attributes may be declared.");
        }
    }
    static void XMLCALL entitySkipped(void* user, const XML_Char*, int) {
        // What XML says where no document type is declared.
        Reader& reader = of(user);
        reader.refuse("Undefined entity " + reader.here().text() + ".");
    }

    // Whether the parser reads `bytes` as UTF-8: no byte-order mark or
    // first character in UTF-16, and no other encoding declared.
    bool readsAsUtf8(std::span<const std::uint8_t> bytes) const {
        return !utf16Order(bytes) &&
               (declaredEncoding_.empty() || xmlEncodingNamed(declaredEncoding_) == XmlEncoding::utf8);
    }

    // The encoding of one byte a character that the declaration names, where
    // it gives `byte` no character.
    std::optional<XmlEncoding> leavingUndefined(std::uint8_t byte) const {
        const auto encoding = order_ ? std::nullopt : xmlEncodingNamed(declaredEncoding_);
        const auto characters = encoding ? charactersOfBytes(*encoding) : std::nullopt;
        return characters && (*characters)[byte] < 0 ? encoding : std::nullopt;
    }

    Position here() const {
        return {currentLine(parser_), currentColumn(parser_) + 1};
    }

    // Stops the parser with `reason`, the first one given; the events it
    // still sends are passed over.
    void refuse(std::string reason) {
        if (!refusal_) {
            refusal_ = std::move(reason);
            XML_StopParser(parser_, XML_FALSE);
        }
    }

    void unexpected(std::string_view name, bool close) {
        refuse("Unexpected " + shownTag(name, close) + " " + here().text() + ".");
    }

    int levels() const {
        return static_cast<int>(std::count_if(open_.begin(), open_.end(),
                                              [](const Open& open) { return open.element != Element::plist; }));
    }

    // Whether a value may begin here: as the document element, the plist
    // element's one value, an item of an array or the value of a key read.
    bool placeForValue() const {
        if (open_.empty()) {
            return true;
        }
        const Open& around = open_.back();
        switch (around.element) {
        case Element::plist:
            return !around.holdsValue;
        case Element::dict:
            return around.key.has_value();
        default:
            return true;
        }
    }

    void start(std::string_view name) {
        if (refusal_) {
            return;
        }
        const Element element = elementNamed(name);
        if (leaf_ || element == Element::other) {
            unexpected(name, false);
            return;
        }
        if (element == Element::plist) {
            if (!open_.empty()) {
                unexpected(name, false);
                return;
            }
            open_.push_back(Open{Element::plist, Value(), false, std::nullopt});
            return;
        }
        if (element == Element::key) {
            if (open_.empty() || open_.back().element != Element::dict || open_.back().key) {
                unexpected(name, false);
                return;
            }
        } else if (!placeForValue()) {
            unexpected(name, false);
            return;
        }
        if (element == Element::dict || element == Element::array) {
            if (levels() + 1 > maximumDepth_) {
                refuse("The property list is nested deeper than " + std::to_string(maximumDepth_) + " levels.");
                return;
            }
            open_.push_back(Open{element, element == Element::dict ? Value(Dictionary()) : Value(Array()), false,
                                 std::nullopt});
            return;
        }
        leaf_ = element;
        text_.clear();
    }

    void end() {
        if (refusal_) {
            return;
        }
        if (leaf_) {
            const Element element = *leaf_;
            leaf_.reset();
            if (element == Element::key) {
                if (!isXmlText(text_)) {
                    refuse("The property list holds a key that is not valid UTF-8.");
                    return;
                }
                open_.back().key = std::move(text_);
                text_.clear();
                return;
            }
            if (auto value = leafValue(element)) {
                place(std::move(*value));
            }
            return;
        }
        Open closed = std::move(open_.back());
        open_.pop_back();
        if (closed.element == Element::plist) {
            if (!closed.holdsValue) {
                unexpected("plist", true);
                return;
            }
            root_ = std::move(closed.value);
            return;
        }
        // A key left without a value at the end of its dictionary is
        // dropped, as presets other programs wrote have it read.
        place(std::move(closed.value));
    }

    // The value of the key, string, number, date or data element just
    // closed, whose text was read; nullopt, refused, where it is none.
    std::optional<Value> leafValue(Element element) {
        switch (element) {
        case Element::string:
            if (!isXmlText(text_)) {
                refuse("The property list holds text that is not valid UTF-8.");
                return std::nullopt;
            }
            return Value(std::move(text_));
        case Element::integer:
            if (const auto integer = integerFromText(text_)) {
                return Value(*integer);
            }
            break;
        case Element::real:
            if (const auto real = realFromText(text_)) {
                return Value::real(*real);
            }
            break;
        case Element::date:
            if (const auto date = dateFromText(text_)) {
                return Value(*date);
            }
            break;
        case Element::data:
            if (auto bytes = bytesFromBase64(text_)) {
                return Value(std::move(*bytes));
            }
            break;
        case Element::yes:
        case Element::no:
            return Value::boolean(element == Element::yes);
        default:
            break;
        }
        refuse("Malformed <" + std::string(nameOf(element)) + "> element.");
        return std::nullopt;
    }

    // Puts `value` where start() found a place for it.
    void place(Value value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return;
        }
        Open& around = open_.back();
        switch (around.element) {
        case Element::plist:
            around.value = std::move(value);
            around.holdsValue = true;
            break;
        case Element::dict:
            around.value.asDictionary()->set(std::move(*around.key), std::move(value));
            around.key.reset();
            break;
        default:
            around.value.asArray()->push_back(std::move(value));
            break;
        }
    }

    void text(std::string_view run) {
        if (refusal_) {
            return;
        }
        if (leaf_) {
            if (*leaf_ != Element::yes && *leaf_ != Element::no) {
                text_.append(run);
            }
            return;
        }
        // Beside the values only blanks, which lay the document out. The
        // parser hands over a line end as a run of its own.
        const auto first = std::find_if_not(run.begin(), run.end(), isLayout);
        if (first == run.end()) {
            return;
        }
        Position at = here();
        for (auto c = run.begin(); c != first; ++c) {
            if (*c == '\n') {
                ++at.line;
                at.column = 1;
            } else {
                ++at.column;
            }
        }
        refuse("Unexpected text " + at.text() + ".");
    }

    XML_Parser parser_;
    int maximumDepth_;
    std::vector<Open> open_;      // the root first; as deep as maximumDepth_ and the plist element
    std::optional<Element> leaf_; // the key, string, number, date, data or Boolean open
    std::string text_;            // of the open one, as the parser decoded it
    std::optional<Value> root_;
    std::optional<std::string> refusal_;
    std::string declaredEncoding_;                // by the XML declaration; empty where none is
    std::optional<std::endian> order_;            // of the document in UTF-16, as utf16Order() tells
    std::optional<std::string> encodingProblem_;  // why the encoding declared is refused
    std::optional<XmlEncoding> namedOtherwise_;   // see namedOtherwise()
    int attributesDeclared_ = 0;                  // by the document type's internal subset
};

// Reads `bytes` with a parser of their own, in the encoding named `encoding`
// (nullptr: as their byte-order mark or declaration says; UTF-8 where
// neither does). `namedOtherwise`, where given, is told the encoding that
// the declaration names otherwise than the parser does, where only naming
// it to the parser reads it.
std::optional<Value> readIn(const char* encoding, std::span<const std::uint8_t> bytes, int maximumDepth,
                            std::string& problem, std::optional<XmlEncoding>* namedOtherwise) {
    const Parser parser(XML_ParserCreate(encoding));
    if (!parser) {
        problem = "There was no memory to read the property list.";
        return std::nullopt;
    }
    Reader reader(parser.get(), maximumDepth);
    auto value = reader.read(bytes, problem);
    if (namedOtherwise != nullptr) {
        *namedOtherwise = reader.namedOtherwise();
    }
    return value;
}

}  // namespace

std::optional<Value> valueOfXmlPropertyList(std::span<const std::uint8_t> bytes, int maximumDepth,
                                            std::string& problem) {
    std::optional<XmlEncoding> namedOtherwise;
    auto value = readIn(nullptr, bytes, maximumDepth, problem, &namedOtherwise);
    if (!namedOtherwise) {
        return value;
    }
    // The parser stopped at the declaration, the document's first markup,
    // and reads it again told the encoding by its own name, as it would
    // read the document that named it so: the declaration fitted the bytes.
    problem.clear();
    return readIn(parserNameOf(*namedOtherwise), bytes, maximumDepth, problem, nullptr);
}

}  // namespace platform::plist
