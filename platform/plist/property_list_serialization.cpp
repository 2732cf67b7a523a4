#include "platform/plist/property_list_serialization.h"

#include "platform/c_locale.h"
#include "platform/plist/xml_guard.h"
#include "platform/utf8.h"

#include <plist/plist.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace platform::plist {

namespace {

// Codes of the platform's property-list errors.
constexpr int kReadCorruptError = 3840;
constexpr int kWriteInvalidError = 3851;

struct NodeDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

struct MallocDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using Malloced = std::unique_ptr<T, MallocDeleter>;

void fail(Error* error, int code, std::string description) {
    if (error != nullptr) {
        *error = Error{"NSCocoaErrorDomain", code, std::move(description)};
    }
}

// Valid UTF-8 made only of characters that XML 1.0 documents may hold.
bool isXmlText(std::string_view text) {
    return eachUtf8CodePoint(text, [](std::uint32_t code) {
        return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
               (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    });
}

// ---- writing ----------------------------------------------------------------

Node makeUnsignedAboveSignedRange(std::uint64_t value) {
    // The parser keeps such a number unsigned, which the value constructor
    // of this library version cannot: it would be written negative.
    const std::string xml =
        "<plist version=\"1.0\"><integer>" + std::to_string(value) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &node);
    return Node(node);
}

Node makeNode(const Value& value, int depth, Error* error);

Node makeContainer(const Value& value, int depth, Error* error) {
    if (depth >= PropertyListSerialization::maximumDepth) {
        fail(error, kWriteInvalidError, "The property list is nested too deeply to be written.");
        return nullptr;
    }
    if (const Array* array = value.asArray()) {
        Node node(plist_new_array());
        for (const Value& item : *array) {
            Node child = makeNode(item, depth + 1, error);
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
            fail(error, kWriteInvalidError, "A dictionary key is not text that XML can carry.");
            return nullptr;
        }
        Node child = makeNode(item, depth + 1, error);
        if (!child) {
            return nullptr;
        }
        plist_dict_set_item(node.get(), key.c_str(), child.release());
    }
    return node;
}

Node makeNode(const Value& value, int depth, Error* error) {
    switch (value.kind()) {
    case Kind::boolean:
        return Node(plist_new_bool(*value.asBoolean() ? 1 : 0));
    case Kind::integer: {
        const Integer& integer = *value.asInteger();
        if (const auto signedValue = integer.signedValue()) {
            // Stored as 64 bits and written as a signed number.
            return Node(plist_new_uint(static_cast<std::uint64_t>(*signedValue)));
        }
        return makeUnsignedAboveSignedRange(*integer.unsignedValue());
    }
    case Kind::real:
        return Node(plist_new_real(*value.asReal()));
    case Kind::string: {
        const std::string& text = *value.asString();
        if (!isXmlText(text)) {
            fail(error, kWriteInvalidError, "A string is not text that XML can carry.");
            return nullptr;
        }
        return Node(plist_new_string(text.c_str()));
    }
    case Kind::data: {
        const Data& bytes = *value.asData();
        return Node(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    case Kind::date: {
        // The range is checked on the dates themselves: the distance from the
        // reference date of one near the clock's ends does not fit the clock.
        constexpr Date first = referenceDate + std::chrono::seconds(std::numeric_limits<std::int32_t>::min());
        constexpr Date beyond =
            referenceDate + std::chrono::seconds(std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1);
        const Date date = *value.asDate();
        if (date < first || date >= beyond) {
            fail(error, kWriteInvalidError, "A date lies outside the range the format can carry.");
            return nullptr;
        }
        // Whole seconds, rounded down as the XML form keeps them.
        const auto seconds = std::chrono::floor<std::chrono::seconds>(date - referenceDate).count();
        return Node(plist_new_date(static_cast<std::int32_t>(seconds), 0));
    }
    case Kind::array:
    case Kind::dictionary:
        return makeContainer(value, depth, error);
    }
    return nullptr;
}

// ---- reading ----------------------------------------------------------------

bool renderedNegative(plist_t node) {
    Node copy(plist_copy(node));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(copy.get(), &xml, &length);
    const bool negative = xml != nullptr && std::strstr(xml, "<integer>-") != nullptr;
    plist_to_xml_free(xml);
    return negative;
}

std::optional<Value> makeValue(plist_t node, Error* error);

std::optional<Value> makeDictionary(plist_t node, Error* error) {
    Dictionary dictionary;
    plist_dict_iter raw = nullptr;
    plist_dict_new_iter(node, &raw);
    Malloced<void> iterator(raw);
    for (;;) {
        char* rawKey = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator.get(), &rawKey, &item);
        Malloced<char> key(rawKey);
        if (item == nullptr || key == nullptr) {
            break;
        }
        if (!isXmlText(key.get())) {
            fail(error, kReadCorruptError, "The property list holds a key that is not valid UTF-8.");
            return std::nullopt;
        }
        auto value = makeValue(item, error);
        if (!value) {
            return std::nullopt;
        }
        dictionary.set(key.get(), std::move(*value));
    }
    return Value(std::move(dictionary));
}

std::optional<Value> makeValue(plist_t node, Error* error) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return Value::boolean(flag != 0);
    }
    case PLIST_UINT: {
        std::uint64_t bits = 0;
        plist_get_uint_val(node, &bits);
        // Negative numbers come back as their two's complement; only the
        // node's own rendering still tells them from large unsigned ones.
        if (bits > static_cast<std::uint64_t>(INT64_MAX) && renderedNegative(node)) {
            return Value::integer(static_cast<std::int64_t>(bits));
        }
        return Value::unsignedInteger(bits);
    }
    case PLIST_REAL: {
        double real = 0.0;
        plist_get_real_val(node, &real);
        return Value::real(real);
    }
    case PLIST_STRING: {
        char* raw = nullptr;
        plist_get_string_val(node, &raw);
        Malloced<char> text(raw);
        if (text == nullptr || !isXmlText(text.get())) {
            fail(error, kReadCorruptError, "The property list holds text that is not valid UTF-8.");
            return std::nullopt;
        }
        return Value(std::string(text.get()));
    }
    case PLIST_DATA: {
        char* raw = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &raw, &length);
        Malloced<char> bytes(raw);
        const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.get());
        return Value(first == nullptr ? Data() : Data(first, first + length));
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0;
        std::int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        return Value(referenceDate + std::chrono::seconds(seconds) +
                     std::chrono::microseconds(microseconds));
    }
    case PLIST_ARRAY: {
        Array array;
        const std::uint32_t count = plist_array_get_size(node);
        array.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            auto item = makeValue(plist_array_get_item(node, i), error);
            if (!item) {
                return std::nullopt;
            }
            array.push_back(std::move(*item));
        }
        return Value(std::move(array));
    }
    case PLIST_DICT:
        return makeDictionary(node, error);
    default:
        fail(error, kReadCorruptError, "The property list holds an element of an unknown kind.");
        return std::nullopt;
    }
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
    Node root = makeNode(value, 0, error);
    if (!root) {
        return std::nullopt;
    }
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    if (xml == nullptr) {
        fail(error, kWriteInvalidError, "The property list could not be written.");
        return std::nullopt;
    }
    const auto* first = reinterpret_cast<const std::uint8_t*>(xml);
    Data bytes(first, first + length);
    plist_to_xml_free(xml);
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
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const bool binary = text.starts_with("bplist");
    if (format != nullptr) {
        *format = binary ? PropertyListFormat::binary : PropertyListFormat::xml;
    }
    if (bytes.size() > maximumInputSize) {
        fail(error, kReadCorruptError,
             "The property list is larger than " + std::to_string(maximumInputSize) + " bytes.");
        return std::nullopt;
    }
    if (binary) {
        fail(error, kReadCorruptError, "Binary property lists are not accepted.");
        return std::nullopt;
    }
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);  // a UTF-8 byte-order mark, which the parser refuses
    }
    if (auto problem = findXmlPropertyListProblem(text, maximumDepth)) {
        fail(error, kReadCorruptError, std::move(*problem));
        return std::nullopt;
    }
    // The library reads reals with atof, by the thread's locale: where the
    // decimal sign is a comma, "0.75" would read as 0.
    const CLocaleScope numbersInC;
    plist_t raw = nullptr;
    plist_from_xml(text.data(), static_cast<std::uint32_t>(text.size()), &raw);
    Node root(raw);
    if (!root) {
        fail(error, kReadCorruptError, "The data is not a well-formed XML property list.");
        return std::nullopt;
    }
    return makeValue(root.get(), error);
}

}  // namespace platform::plist
