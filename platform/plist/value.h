#pragma once

#include "platform/date.h"
#include "platform/plist/dictionary.h"
#include "platform/plist/integer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::plist {

using Data = std::vector<std::uint8_t>;
using platform::Date;
using Array = std::vector<Value>;

enum class Kind { boolean, integer, real, string, data, date, array, dictionary };

// One property-list value of any kind. Numbers keep their kind: an integer
// is written as an integer element and a real as a real element, whatever
// its value.
class Value {
public:
    // An empty dictionary.
    Value();
    Value(Integer value);
    Value(std::string value);
    Value(const char* value);
    Value(Data value);
    Value(Date value);
    Value(Array value);
    Value(Dictionary value);

    static Value boolean(bool value);
    static Value integer(std::int64_t value);
    static Value unsignedInteger(std::uint64_t value);
    static Value real(double value);

    Kind kind() const;

    // The value as its kind; nullptr or nullopt for any other kind.
    std::optional<bool> asBoolean() const;
    const Integer* asInteger() const;
    std::optional<double> asReal() const;
    const std::string* asString() const;
    const Data* asData() const;
    const Date* asDate() const;
    const Array* asArray() const;
    Array* asArray();
    const Dictionary* asDictionary() const;
    Dictionary* asDictionary();

    // A Boolean (1 or 0), an integer or a real as a double; nullopt for
    // other kinds.
    std::optional<double> numberValue() const;

    // Name of the kind as the platform's types are called in diagnostics:
    // "Bool", "Int", "Double", "String", "Data", "Date", "Array", "Dictionary".
    const char* typeName() const;

    // Readable text of the whole value, on one line: numbers in decimal
    // (reals in the fewest digits that read back the same), text as it
    // stands, data as "<0a1b>", dates as describe(Date), arrays as "[a, b]",
    // dictionaries as "[key: value, …]" in their order ("[:]" when empty).
    std::string description() const;

    bool operator==(const Value& other) const;

private:
    struct Real {
        double value = 0.0;
        // Every NaN equals every other, so that a NaN read back equals the
        // NaN written.
        bool operator==(const Real& other) const;
    };
    using Storage = std::variant<bool, Integer, Real, std::string, Data, Date, Array, Dictionary>;

    explicit Value(Storage storage);

    Storage storage_;
};

struct Dictionary::Entry {
    std::string key;
    Value value;
};

}  // namespace platform::plist
