/*
 * Holds one property-list value in a variant and gives typed access to it. The constructors and
 * the named factories choose the alternative, and the accessors look at that alternative without
 * converting. Two tables turn the variant's index into a kind or a name, so they depend on the
 * order in which Storage lists its types. The text form and equality both work down through nested
 * containers.
 */
#include "platform/plist/value.h"

#include <charconv>
#include <cmath>

namespace platform::plist {

bool Value::Real::operator==(const Real& other) const {
    // 0.0 equals -0.0. The format keeps no sign or payload of a NaN: every
    // NaN reads back as the same one, so all of them are equal.
    return value == other.value || (std::isnan(value) && std::isnan(other.value));
}

// Names the dictionary explicitly, because a default-constructed variant would hold its first
// alternative, a bool.
Value::Value() : storage_(Dictionary()) {}
Value::Value(Storage storage) : storage_(std::move(storage)) {}
Value::Value(Integer value) : storage_(value) {}
Value::Value(std::string value) : storage_(std::move(value)) {}
// Copies up to the first NUL; the pointer must not be null.
Value::Value(const char* value) : storage_(std::string(value)) {}
Value::Value(Data value) : storage_(std::move(value)) {}
Value::Value(Date value) : storage_(value) {}
Value::Value(Array value) : storage_(std::move(value)) {}
Value::Value(Dictionary value) : storage_(std::move(value)) {}

// Goes through Storage because no public constructor takes a bool; real() does the same for its
// private wrapper.
Value Value::boolean(bool value) { return Value(Storage(value)); }
Value Value::integer(std::int64_t value) { return Value(Integer::fromSigned(value)); }
Value Value::unsignedInteger(std::uint64_t value) { return Value(Integer::fromUnsigned(value)); }
Value Value::real(double value) { return Value(Storage(Real{value})); }

Kind Value::kind() const {
    // Must keep the order of Storage's alternatives: index 2 is Real there and Kind::real here.
    static constexpr Kind kinds[] = {Kind::boolean, Kind::integer, Kind::real,  Kind::string,
                                     Kind::data,    Kind::date,    Kind::array, Kind::dictionary};
    return kinds[storage_.index()];
}

std::optional<bool> Value::asBoolean() const {
    if (const bool* value = std::get_if<bool>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

const Integer* Value::asInteger() const { return std::get_if<Integer>(&storage_); }

std::optional<double> Value::asReal() const {
    if (const Real* value = std::get_if<Real>(&storage_)) {
        return value->value;
    }
    return std::nullopt;
}

const std::string* Value::asString() const { return std::get_if<std::string>(&storage_); }
const Data* Value::asData() const { return std::get_if<Data>(&storage_); }
const Date* Value::asDate() const { return std::get_if<Date>(&storage_); }
const Array* Value::asArray() const { return std::get_if<Array>(&storage_); }
// Points into this value, so a caller can edit the array in place; assigning another kind to the
// value invalidates the pointer.
Array* Value::asArray() { return std::get_if<Array>(&storage_); }
const Dictionary* Value::asDictionary() const { return std::get_if<Dictionary>(&storage_); }
Dictionary* Value::asDictionary() { return std::get_if<Dictionary>(&storage_); }

// Text is not parsed: the string "1" gives nullopt, through asReal() at the end.
std::optional<double> Value::numberValue() const {
    if (const bool* value = std::get_if<bool>(&storage_)) {
        return *value ? 1.0 : 0.0;
    }
    if (const Integer* value = asInteger()) {
        return value->toDouble();
    }
    return asReal();
}

const char* Value::typeName() const {
    // Follows the order of Storage's alternatives, as the table in kind() does.
    static constexpr const char* names[] = {"Bool", "Int",  "Double", "String",
                                            "Data", "Date", "Array",  "Dictionary"};
    return names[storage_.index()];
}

std::string Value::description() const {
    switch (kind()) {
    case Kind::boolean:
        return *asBoolean() ? "true" : "false";
    case Kind::integer:
        return asInteger()->text();
    case Kind::real: {
        char text[32];
        // The shortest form of a double takes at most 24 characters, so the buffer suffices.
        // to_chars writes no terminating NUL, hence the end pointer.
        const auto end = std::to_chars(text, text + sizeof text, *asReal()).ptr;
        return std::string(text, end);
    }
    case Kind::string:
        return *asString();
    case Kind::data: {
        static constexpr char hex[] = "0123456789abcdef";
        std::string text = "<";
        for (const auto byte : *asData()) {
            // High four bits first: 0x1b gives '1', then 'b'.
            text.push_back(hex[byte >> 4]);
            text.push_back(hex[byte & 15]);
        }
        return text + ">";
    }
    case Kind::date:
        return platform::describe(*asDate());
    case Kind::array: {
        std::string text = "[";
        for (const Value& element : *asArray()) {
            text += (text.size() > 1 ? ", " : "") + element.description();
        }
        return text + "]";
    }
    case Kind::dictionary: {
        const Dictionary& entries = *asDictionary();
        // Keeps an empty dictionary distinct from an empty array, which reads "[]".
        if (entries.empty()) {
            return "[:]";
        }
        std::string text = "[";
        for (const auto& [key, value] : entries) {
            text += (text.size() > 1 ? ", " : "") + key + ": " + value.description();
        }
        return text + "]";
    }
    }
    return {};
}

// The variant compares alternatives before contents, so integer 1 and real 1.0 differ.
bool Value::operator==(const Value& other) const { return storage_ == other.storage_; }

}  // namespace platform::plist
