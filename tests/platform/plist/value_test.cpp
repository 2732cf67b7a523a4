/*
 * Pins down how plist values behave in memory: dictionary order and equality, 64-bit integers of
 * either sign, typed access and printed text. The dictionary tests read the keys back by
 * iteration, since dictionary equality ignores order and could not reveal a misplaced entry. The
 * integer and description tests run through tables of cases, tracing each case's text so that a
 * failure names its row. Each test builds its own values, so the tests share no state and can run
 * in any order.
 */
#include "platform/plist/value.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <limits>

namespace {

using platform::plist::Array;
using platform::plist::Data;
using platform::plist::Dictionary;
using platform::plist::Integer;
using platform::plist::Kind;
using platform::plist::Value;
using platform::referenceDate;

std::vector<std::string> keysOf(const Dictionary& dict) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : dict) {
        keys.push_back(key);
    }
    return keys;
}

TEST(DictionaryTest, KeepsFirstSetOrderAndReplacesInPlace) {
    Dictionary dict;
    dict.set("group 10", Value::integer(10));
    dict.set("group 2", Value::integer(2));
    dict.set("a", "x");
    // Setting an existing key swaps the value and leaves the key in first place, rather than
    // moving it behind "a".
    dict.set("group 10", "replaced");
    EXPECT_EQ(keysOf(dict), (std::vector<std::string>{"group 10", "group 2", "a"}));
    // A fatal assertion, because the next line dereferences the result and a null pointer would
    // crash the test program.
    ASSERT_NE(dict.find("group 10"), nullptr);
    EXPECT_EQ(*dict.find("group 10")->asString(), "replaced");
    EXPECT_TRUE(dict.erase("group 2"));
    EXPECT_FALSE(dict.erase("group 2"));
    EXPECT_EQ(keysOf(dict), (std::vector<std::string>{"group 10", "a"}));
}

// The same behaviour at every size, below and above the point where the
// keys get an index, through sets, replacements, erasures and copies.
TEST(DictionaryTest, LargeDictionariesKeepOrderThroughChanges) {
    for (const int size : {3, 8, 9, 10, 200}) {
        SCOPED_TRACE(size);
        Dictionary dict;
        std::vector<std::string> order;
        // Counting down makes insertion order differ from sorted order: size 3 gives "param 2",
        // "param 1", "param 0". A dictionary that sorted its keys would fail here.
        for (int i = size - 1; i >= 0; --i) {
            dict.set("param " + std::to_string(i), Value::integer(i));
            order.push_back("param " + std::to_string(i));
        }
        dict.set("param 0", "replaced");
        EXPECT_EQ(keysOf(dict), order);
        EXPECT_EQ(*dict.find("param 0")->asString(), "replaced");

        // Erase every other key, from the front; the rest keep their order.
        std::vector<std::string> kept;
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (i % 2 == 0) {
                EXPECT_TRUE(dict.erase(order[i]));
            } else {
                kept.push_back(order[i]);
            }
        }
        EXPECT_EQ(keysOf(dict), kept);
        for (std::size_t i = 0; i < order.size(); ++i) {
            // Odd positions survived the erasures. With size 3, "param 1" remains while "param 2"
            // and "param 0" are gone, so lookup must agree with iteration after entries have
            // shifted.
            EXPECT_EQ(dict.contains(order[i]), i % 2 == 1) << order[i];
        }
        dict.set("new", Value::boolean(true));
        kept.push_back("new");
        const Dictionary copy = dict;
        // Order needs its own check on the copy, as the equality below would hold for reordered
        // entries too.
        EXPECT_EQ(keysOf(copy), kept);
        EXPECT_EQ(copy, dict);
        ASSERT_NE(copy.find("new"), nullptr);
        EXPECT_EQ(copy.find(order[0]), nullptr);
    }
}

TEST(DictionaryTest, EqualityIgnoresOrderButNotContent) {
    Dictionary a;
    a.set("x", Value::integer(1));
    a.set("y", Value(Array{Value::real(0.5), "t"}));
    Dictionary b;
    b.set("y", Value(Array{Value::real(0.5), "t"}));
    b.set("x", Value::integer(1));
    EXPECT_EQ(a, b);
    b.set("x", Value::unsignedInteger(2));
    EXPECT_NE(a, b);
    b.set("x", Value::real(1.0));
    EXPECT_NE(a, b) << "an integer and a real of the same amount are different kinds";
}

// The same 64 bits can stand for two numbers, so the sign has to take part in range checks, text
// and equality. An accessor yields nullopt when the number does not fit its type:
// 9223372036854775808 is one above INT64_MAX, so it has an unsigned value but no signed one, while
// 0 has both.
TEST(IntegerTest, KeepsSignBesideTheBits) {
    struct Case {
        Integer integer;
        bool negative;
        std::optional<std::int64_t> asSigned;
        std::optional<std::uint64_t> asUnsigned;
        const char* text;
    };
    const Case cases[] = {
        {Integer::fromSigned(-1), true, -1, std::nullopt, "-1"},
        {Integer::fromUnsigned(UINT64_MAX), false, std::nullopt, UINT64_MAX, "18446744073709551615"},
        {Integer::fromSigned(INT64_MIN), true, INT64_MIN, std::nullopt, "-9223372036854775808"},
        {Integer::fromUnsigned(9223372036854775808u), false, std::nullopt, 9223372036854775808u,
         "9223372036854775808"},
        {Integer::fromSigned(0), false, 0, 0, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.integer.isNegative(), c.negative);
        EXPECT_EQ(c.integer.signedValue(), c.asSigned);
        EXPECT_EQ(c.integer.unsignedValue(), c.asUnsigned);
        EXPECT_EQ(c.integer.text(), c.text);
    }
    EXPECT_NE(Integer::fromSigned(-1), Integer::fromUnsigned(UINT64_MAX))
        << "same bits, different numbers";
}

TEST(ValueTest, AccessorsAnswerOnlyForTheirKind) {
    const Value text("abc");
    EXPECT_EQ(text.kind(), Kind::string);
    EXPECT_EQ(text.asInteger(), nullptr);
    EXPECT_FALSE(text.asReal());
    EXPECT_FALSE(Value::boolean(true).asInteger()) << "a boolean is no number";
    EXPECT_EQ(Value().kind(), Kind::dictionary);
    EXPECT_EQ(Value(Data{1, 2}).asData()->size(), 2u);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Plain floating-point comparison makes NaN unequal to itself; Value equality departs from
    // that, so data holding a NaN can still compare equal after a round trip.
    EXPECT_EQ(Value::real(nan), Value::real(nan)) << "a NaN read back equals the NaN written";
    // All 64 bits set is also a NaN, with a different payload from quiet_NaN.
    EXPECT_EQ(Value::real(-nan), Value::real(std::bit_cast<double>(~std::uint64_t{0}))) << "whatever its payload";
    EXPECT_NE(Value::real(nan), Value::real(0.0));
}

TEST(ValueTest, DescriptionsTypeNamesAndNumbers) {
    struct Case {
        Value value;
        const char* description;
        const char* typeName;
        std::optional<double> number;
    };
    Dictionary entries;
    // "b" goes in before "a" so that the expected text shows insertion order, not alphabetical
    // order.
    entries.set("b", Value::integer(2));
    entries.set("a", Value(Array{"x", Value::real(0.5)}));
    // Reals print with enough digits to tell them apart: 0.1f widened to double is not 0.1, hence
    // the longer text. The date lies a day and 1.5 seconds past the reference, and its text drops
    // the half second. Booleans do convert to 1.0 and 0.0 here, although asInteger refuses them.
    const Case cases[] = {
        {Value::boolean(true), "true", "Bool", 1.0},
        {Value::boolean(false), "false", "Bool", 0.0},
        {Value::integer(-7), "-7", "Int", -7.0},
        {Value::unsignedInteger(UINT64_MAX), "18446744073709551615", "Int", 18446744073709551615.0},
        {Value::real(0.1), "0.1", "Double", 0.1},
        {Value::real(static_cast<double>(0.1f)), "0.10000000149011612", "Double", static_cast<double>(0.1f)},
        {Value::real(1e300), "1e+300", "Double", 1e300},
        {Value("text as it stands"), "text as it stands", "String", std::nullopt},
        {Value(Data{0x0a, 0x1b, 0xff}), "<0a1bff>", "Data", std::nullopt},
        {Value(referenceDate + std::chrono::days(1) + std::chrono::milliseconds(1500)),
         "2001-01-02 00:00:01 +0000", "Date", std::nullopt},
        {Value(Array{}), "[]", "Array", std::nullopt},
        {Value(Array{Value::integer(1), "two"}), "[1, two]", "Array", std::nullopt},
        {Value(), "[:]", "Dictionary", std::nullopt},
        {Value(entries), "[b: 2, a: [x, 0.5]]", "Dictionary", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.value.description(), c.description);
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(c.value.typeName(), c.typeName);
        EXPECT_EQ(c.value.numberValue(), c.number);
    }
}

}  // namespace
