/*
 * Checks the text helpers, which decode four-character codes, make unique names, raise letters to
 * capitals and describe numbers and lists, and also the fixed list of capital cities. The
 * functions are called directly, many of them over tables of inputs and expected texts. Texts are
 * UTF-8, so characterCount is used where characters matter and not bytes.
 */
#include "common/capitals.h"
#include "common/text_extensions.h"
#include "tests/support/test_locales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace {

// Number of Unicode characters in a UTF-8 text.
std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Continuation bytes have the form 10xxxxxx and are skipped, so a character counts once,
        // at its first byte: é is C3 A9 and adds one.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

TEST(FourCharacterCode, ReadsBytesFromTheTopDown) {
    EXPECT_EQ(zov::stringValue(0x61756D66), "aumf");
    EXPECT_EQ(zov::stringValue(0x70767271), "pvrq");
    EXPECT_EQ(zov::stringValue(0x4B56524D), "KVRM");
    // The length is given because the zero bytes would otherwise end the text after the first "a".
    EXPECT_EQ(zov::stringValue(0x61006100), std::string("a\0a\0", 4));
}

TEST(FourCharacterCode, DecodesMacRomanForEveryByte) {
    struct Case {
        std::uint32_t byte;
        const char* text;
    };
    const Case cases[] = {
        {0x80, "Ä"}, {0xA5, "•"}, {0xCA, "\u00A0"}, {0xD0, "–"},
        {0xDB, "€"}, {0xF0, "\uF8FF"}, {0xFF, "ˇ"},  {0x7F, "\x7F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byte);
        // The three leading bytes spell "aaa", which leaves the byte under test in the lowest
        // place and so last in the text.
        EXPECT_EQ(zov::stringValue(0x61616100 | c.byte), std::string("aaa") + c.text);
    }
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        // The multiplication puts the byte in all four places: 0x41 becomes 0x41414141. Four equal
        // bytes can never spell "FAIL", so that text could only mean a refused code.
        const std::string text = zov::stringValue(byte * 0x01010101u);
        EXPECT_NE(text, "FAIL");
        EXPECT_EQ(characterCount(text), 4u) << byte;
    }
}

TEST(UniqueName, PrefixHyphenAndUniqueness) {
    const std::string bare = zov::uniqueName(std::nullopt);
    // A UUID in text form has 36 characters, hyphens included, and its first hyphen follows eight
    // digits.
    EXPECT_EQ(bare.size(), 36u);
    EXPECT_EQ(bare.find('-'), 8u);

    const std::string prefixed = zov::uniqueName("Preset");
    EXPECT_EQ(prefixed.rfind("Preset-", 0), 0u);
    EXPECT_EQ(prefixed.size(), 7u + 36u);

    // An empty prefix is not the same as none: it still gets its hyphen, so the length is 1 + 36.
    const std::string empty = zov::uniqueName("");
    EXPECT_EQ(empty.front(), '-');
    EXPECT_EQ(empty.size(), 37u);

    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        EXPECT_TRUE(seen.insert(zov::uniqueName(std::nullopt)).second);
    }
}

// Extensions are compared in capitals, the same in every locale: in a
// Turkish one "plist" was "PLiST" and "aif" "AiF", and neither was known.
TEST(Uppercased, ChangesOnlyAsciiLettersInEveryLocale) {
    zov::test::inLocales(zov::test::kTurkishLocale, [] {
        EXPECT_EQ(zov::uppercased("plist"), "PLIST");
        EXPECT_EQ(zov::uppercased("aif"), "AIF");
        EXPECT_EQ(zov::uppercased("Caf\xC3\xA9 i"), "CAF\xC3\xA9 I") << "UTF-8 stays as it is";
    });
}

// The digits are the fewest that read back as the same double, and whole numbers keep ".0". Small
// values change to an exponent below 0.0001, so 0.00012 stays plain and 1e-05 does not.
// 9007199254740992, which is 2 to the 53rd, is still written out, and negative zero keeps its
// sign.
TEST(Describe, PrintsDoublesAsThePlatformDoes) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {48000.0, "48000.0"},
        {0.1, "0.1"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {1.5e-07, "1.5e-07"},
        {1.0, "1.0"},
        {-0.5, "-0.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {123456.789, "123456.789"},
        {0.04, "0.04"},
        {-0.01, "-0.01"},
        {1e+300, "1e+300"},
        {9007199254740992.0, "9007199254740992.0"},
        {1.0 / 3.0, "0.3333333333333333"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zov::describe(c.value), c.text);
    }
}

// Widened to a double first, 0.1f would print as 0.10000000149011612, so floats need digits worked
// out at their own precision.
TEST(Describe, PrintsFloatsWithTheirOwnShortestDigits) {
    EXPECT_EQ(zov::describe(0.1f), "0.1");
    EXPECT_EQ(zov::describe(0.63f), "0.63");
    EXPECT_EQ(zov::describe(1.0f), "1.0");
    EXPECT_EQ(zov::describe(1e-05f), "1e-05");
}

// The quotes keep the comma in "Slow, wide" from reading as a separator, and tell a list with one
// empty text from an empty list.
TEST(Describe, PrintsListsAsThePlatformPrintsArrays) {
    struct Case {
        std::vector<std::string> texts;
        const char* text;
    };
    const Case cases[] = {
        {{}, "[]"},
        {{""}, "[\"\"]"},
        {{"Off"}, "[\"Off\"]"},
        {{"Off", "Slow, wide", "Fast"}, "[\"Off\", \"Slow, wide\", \"Fast\"]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zov::describeList(c.texts), c.text);
    }
    const std::vector<int> numbers{7, -1, 12};
    // Here the caller's function makes the text of each element, and it is joined without quotes.
    EXPECT_EQ(zov::describeList(numbers, [](int n) { return std::to_string(n); }), "[7, -1, 12]");
}

TEST(Capitals, HoldsTheFixedListInOrder) {
    const auto& list = zov::capitals();
    ASSERT_EQ(list.size(), 197u);
    EXPECT_EQ(list[0], "Kabul");
    EXPECT_EQ(list[44], "Copenagen");
    EXPECT_EQ(list[196], "Harare");
    // A set drops duplicates, so an equal size means that no name occurs twice.
    EXPECT_EQ(std::set<std::string>(list.begin(), list.end()).size(), 197u);
    std::size_t nonAscii = 0;
    for (const auto& name : list) {
        // Bytes outnumber characters only where a name has a non-ASCII letter, so each such name
        // adds one.
        nonAscii += characterCount(name) != name.size();
    }
    EXPECT_EQ(nonAscii, 7u);
    EXPECT_EQ(list[29], "Yaound\u00E9");
}

}  // namespace
