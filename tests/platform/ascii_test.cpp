#include "platform/ascii.h"

#include "tests/support/test_locales.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

using zov::test::kTurkishLocale;

// Extensions, schemes and keys are ASCII syntax: their letters change case
// the same in every locale. In a Turkish one the C library's toupper('i')
// is 'i' and tolower('I') is 'I', so ".AIF" was no ".aif" there.
TEST(Ascii, LettersChangeCaseAsInEnglishInEveryLocale) {
    zov::test::inLocales(kTurkishLocale, [] {
        // Its answer is read back at run time: g++ takes what toupper()
        // returns for no lowercase letter, as in the C locale, and would fold
        // this comparison to false wherever it optimises.
        const volatile int upper = std::toupper('i');
        ASSERT_EQ(upper, 'i') << "the locale's own toupper() is Turkish";
        struct Case {
            const char* text;
            const char* lower;
            const char* upper;
        };
        const Case cases[] = {
            {"AIFF", "aiff", "AIFF"},
            {"file", "file", "FILE"},
            {"PLiST", "plist", "PLIST"},
            {"<TITLE>", "<title>", "<TITLE>"},
            {"", "", ""},
            // Bytes beyond ASCII stay as they are: UTF-8 "İı" and a Latin-1 byte.
            {"\xC4\xB0\xC4\xB1 \xE9", "\xC4\xB0\xC4\xB1 \xE9", "\xC4\xB0\xC4\xB1 \xE9"},
            {"@[`{", "@[`{", "@[`{"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(platform::asciiLowercased(c.text), c.lower);
            EXPECT_EQ(platform::asciiUppercased(c.text), c.upper);
            EXPECT_TRUE(platform::equalIgnoringAsciiCase(c.lower, c.upper));
        }
        EXPECT_TRUE(platform::equalIgnoringAsciiCase("Mix.AUPRESET", "mix.aupreset"));
        EXPECT_FALSE(platform::equalIgnoringAsciiCase("mix", "mixe"));
        EXPECT_FALSE(platform::equalIgnoringAsciiCase("\xC4\xB0", "i"));
        EXPECT_TRUE(platform::endsWithIgnoringAsciiCase("a/Mix.AuPreset", ".aupreset"));
        EXPECT_FALSE(platform::endsWithIgnoringAsciiCase("preset", ".aupreset"));
    });
}

}  // namespace
