#include "platform/plist/property_list_serialization.h"

#include "platform/c_locale.h"
#include "platform/plist/date_text.h"
#include "platform/plist/library_tree.h"
#include "platform/plist/xml_reader.h"
#include "platform/plist/xml_text.h"

#include <plist/plist.h>

#include <memory>
#include <string>

namespace platform::plist {

namespace {

// The code of the platform's error for a property list it cannot write.
constexpr int kWriteInvalidError = 3851;

constexpr std::string_view kCarriageReturn = "&#13;";

struct NodeDeleter {
    void operator()(void* node) const { freeTree(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

void fail(Error* error, int code, std::string description) {
    if (error != nullptr) {
        *error = Error{"NSCocoaErrorDomain", code, std::move(description)};
    }
}

// Dates go past the library, whose dates are 32-bit seconds from 2001 (it
// would write 1932-12-13T20:45:52Z for any date beyond December 1932 to
// January 2069) and whose text for a year before 1000 has fewer than four
// digits: the library carries a stand-in, and the text is the date's own.

// ---- writing ----------------------------------------------------------------

struct Writing {
    Error* error = nullptr;
    std::vector<std::string> dates;  // the text of each date, in the order written
};

// Puts the text of every date into the library's document, in place of its
// stand-in. The library writes the values in the order they were made, each
// date as one "<date>" element (text never holds a '<' unescaped).
bool putDates(std::string& xml, const std::vector<std::string>& dates) {
    constexpr std::string_view open = "<date>";
    constexpr std::string_view close = "</date>";
    std::size_t at = 0;
    for (const std::string& date : dates) {
        const auto begin = xml.find(open, at);
        const auto end = begin == std::string::npos ? begin : xml.find(close, begin + open.size());
        if (end == std::string::npos) {
            return false;
        }
        xml.replace(begin + open.size(), end - begin - open.size(), date);
        at = begin + open.size() + date.size() + close.size();
    }
    return xml.find(open, at) == std::string::npos;
}

Node makeUnsignedAboveSignedRange(std::uint64_t value) {
    // The parser keeps such a number unsigned, which the value constructor
    // of libplist 2.2 cannot: it would be written negative.
    const std::string xml =
        "<plist version=\"1.0\"><integer>" + std::to_string(value) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &node);
    return Node(node);
}

Node makeNode(const Value& value, int depth, Writing& writing);

Node makeContainer(const Value& value, int depth, Writing& writing) {
    if (depth >= PropertyListSerialization::maximumDepth) {
        fail(writing.error, kWriteInvalidError, "The property list is nested too deeply to be written.");
        return nullptr;
    }
    if (const Array* array = value.asArray()) {
        Node node(plist_new_array());
        for (const Value& item : *array) {
            Node child = makeNode(item, depth + 1, writing);
            if (!child) {
                return nullptr;
            }
            plist_array_append_item(node.get(), child.release());
        }
        return node;
    }
    Node node(plist_new_dict());
    for (const auto& [key, item] : *value.asDictionary()) {
        if (!isXmlText(key)) {
            fail(writing.error, kWriteInvalidError, "A dictionary key is not text that XML can carry.");
            return nullptr;
        }
        Node child = makeNode(item, depth + 1, writing);
        if (!child) {
            return nullptr;
        }
        plist_dict_set_item(node.get(), key.c_str(), child.release());
    }
    return node;
}

Node makeNode(const Value& value, int depth, Writing& writing) {
    switch (value.kind()) {
    case Kind::boolean:
        return Node(plist_new_bool(*value.asBoolean() ? 1 : 0));
    case Kind::integer: {
        const Integer& integer = *value.asInteger();
        if (const auto signedValue = integer.signedValue()) {
            return Node(newSignedInteger(*signedValue));
        }
        return makeUnsignedAboveSignedRange(*integer.unsignedValue());
    }
    case Kind::real:
        return Node(plist_new_real(*value.asReal()));
    case Kind::string: {
        const std::string& text = *value.asString();
        if (!isXmlText(text)) {
            fail(writing.error, kWriteInvalidError, "A string is not text that XML can carry.");
            return nullptr;
        }
        return Node(plist_new_string(text.c_str()));
    }
    case Kind::data: {
        const Data& bytes = *value.asData();
        return Node(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    case Kind::date: {
        auto text = textOfDate(*value.asDate());
        if (!text) {
            fail(writing.error, kWriteInvalidError, "A date lies outside the range the format can carry.");
            return nullptr;
        }
        writing.dates.push_back(std::move(*text));
        return Node(plist_new_date(0, 0));
    }
    case Kind::array:
    case Kind::dictionary:
        return makeContainer(value, depth, writing);
    }
    return nullptr;
}

}  // namespace

std::string_view describe(PropertyListFormat format) {
    switch (format) {
    case PropertyListFormat::openStep:
        return "openStep";
    case PropertyListFormat::xml:
        return "xml";
    case PropertyListFormat::binary:
        return "binary";
    }
    return "unknown";
}

std::optional<Data> PropertyListSerialization::data(const Value& value, PropertyListFormat format,
                                                    Error* error) {
    if (format != PropertyListFormat::xml) {
        fail(error, kWriteInvalidError,
             "Property lists are written in the XML format only, not as " +
                 std::string(describe(format)) + ".");
        return std::nullopt;
    }
    // The library prints reals by the thread's locale, where a decimal
    // comma would make a number no reader takes back.
    const CLocaleScope numbersInC;
    Writing writing{error, {}};
    Node root = makeNode(value, 0, writing);
    if (!root) {
        return std::nullopt;
    }
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    const bool made = xml != nullptr;
    std::string document = made ? std::string(xml, length) : std::string();
    freeLibraryMemory(xml);
    if (!made || !putDates(document, writing.dates)) {
        fail(error, kWriteInvalidError, "The property list could not be written.");
        return std::nullopt;
    }
    Data bytes;
    bytes.reserve(document.size());
    for (const char c : document) {
        // XML reads a carriage return as a line feed; as a reference it
        // stays what it is. The library writes none of its own: each one
        // stands in a text or a key.
        if (c == '\r') {
            bytes.insert(bytes.end(), kCarriageReturn.begin(), kCarriageReturn.end());
        } else {
            bytes.push_back(static_cast<std::uint8_t>(c));
        }
    }
    // What the reader would refuse is never written.
    if (bytes.size() > maximumInputSize) {
        fail(error, kWriteInvalidError,
             "The property list would be larger than " + std::to_string(maximumInputSize) + " bytes.");
        return std::nullopt;
    }
    return bytes;
}

std::optional<Value> PropertyListSerialization::propertyList(std::span<const std::uint8_t> bytes,
                                                             PropertyListFormat* format,
                                                             Error* error) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const bool binary = text.starts_with("bplist");
    if (format != nullptr) {
        *format = binary ? PropertyListFormat::binary : PropertyListFormat::xml;
    }
    if (bytes.size() > maximumInputSize) {
        fail(error, kPropertyListReadCorruptError,
             "The property list is larger than " + std::to_string(maximumInputSize) + " bytes.");
        return std::nullopt;
    }
    if (binary) {
        fail(error, kPropertyListReadCorruptError, "Binary property lists are not accepted.");
        return std::nullopt;
    }
    std::string problem;
    auto value = valueOfXmlPropertyList(bytes, maximumDepth, problem);
    if (!value) {
        fail(error, kPropertyListReadCorruptError, std::move(problem));
    }
    return value;
}

}  // namespace platform::plist
