#pragma once

#include "platform/foundation/date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::foundation {

// One value of the kinds a property list holds (Boolean, integer, real,
// text, data, date, array, dictionary): what user defaults store and what a
// bundle's information dictionary contains.
//
// A dictionary keeps its entries in the order they were first set; setting
// an existing key replaces the value in place.
class PropertyListObject {
public:
    using Data = std::vector<std::uint8_t>;
    using Array = std::vector<PropertyListObject>;
    using Entry = std::pair<std::string, PropertyListObject>;
    // An ordered dictionary; use find()/set() below to reach entries by key.
    using Dictionary = std::vector<Entry>;

    enum class Kind { boolean, integer, real, string, data, date, array, dictionary };

    // An empty dictionary.
    PropertyListObject() : storage_(Dictionary{}) {}

    static PropertyListObject boolean(bool value) { return PropertyListObject(value); }
    static PropertyListObject integer(std::int64_t value) { return PropertyListObject(value); }
    static PropertyListObject real(double value) { return PropertyListObject(value); }
    static PropertyListObject string(std::string value) { return PropertyListObject(std::move(value)); }
    static PropertyListObject data(Data value) { return PropertyListObject(std::move(value)); }
    static PropertyListObject date(Date value) { return PropertyListObject(value); }
    static PropertyListObject array(Array value) { return PropertyListObject(std::move(value)); }
    static PropertyListObject dictionary(Dictionary value) {
        return PropertyListObject(std::move(value));
    }

    Kind kind() const { return static_cast<Kind>(storage_.index()); }

    // The value as its own kind; nullptr for any other kind.
    const bool* asBoolean() const { return std::get_if<bool>(&storage_); }
    const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&storage_); }
    const double* asReal() const { return std::get_if<double>(&storage_); }
    const std::string* asString() const { return std::get_if<std::string>(&storage_); }
    const Data* asData() const { return std::get_if<Data>(&storage_); }
    const Date* asDate() const { return std::get_if<Date>(&storage_); }
    const Array* asArray() const { return std::get_if<Array>(&storage_); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&storage_); }
    Dictionary* asDictionary() { return std::get_if<Dictionary>(&storage_); }

    // A Boolean, integer or real as a double; nullopt for other kinds.
    std::optional<double> numberValue() const;

    // Name of the kind as the platform's types are called in diagnostics:
    // "Bool", "Int", "Double", "String", "Data", "Date", "Array", "Dictionary".
    const char* typeName() const;

    // Readable text of the whole value, on one line: numbers in decimal,
    // text as it stands, data as "<0a1b>", dates as describe(Date), arrays as
    // "[a, b]", dictionaries as "[key: value, …]" ("[:]" when empty).
    std::string description() const;

    // Entry access for the ordered dictionary. erase() is true when an entry
    // was removed.
    static const PropertyListObject* find(const Dictionary& dictionary, std::string_view key);
    static void set(Dictionary& dictionary, std::string key, PropertyListObject value);
    static bool erase(Dictionary& dictionary, std::string_view key);

    bool operator==(const PropertyListObject&) const = default;

private:
    using Storage = std::variant<bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary>;

    explicit PropertyListObject(Storage storage) : storage_(std::move(storage)) {}

    Storage storage_;
};

}  // namespace platform::foundation
