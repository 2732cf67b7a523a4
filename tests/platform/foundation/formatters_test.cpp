/*
 * Checks the exact text that byte counts and dates are turned into. Sizes run through a table of
 * inputs and expected texts, then again under locales that write a decimal comma. The date checks
 * reuse one DateFormatter, so each step inherits the styles and offset the step before it left
 * set.
 */
#include "platform/foundation/byte_count_formatter.h"
#include "platform/foundation/date.h"
#include "platform/foundation/date_formatter.h"
#include "tests/support/decimal_comma_locale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using platform::foundation::ByteCountFormatter;
using platform::foundation::DateFormatter;

TEST(ByteCountFormatter, FileSizeStyle) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    // Units step by 1000, and decimals grow with the unit: none for KB, one for MB, two for GB,
    // without trailing zeros. Rounding can carry into the next unit: 999999 is 999.999 KB, which
    // would round to 1000 KB, so it reads 1 MB. The lowest int64 has no positive counterpart, so
    // plain negation would overflow.
    const Case cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {12345, "12 KB"},
        {999499, "999 KB"},
        {999999, "1 MB"},
        {1000000, "1 MB"},
        {1234567, "1.2 MB"},
        {1234567890, "1.23 GB"},
        {1500000000000, "1.5 TB"},
        {-1, "-1 byte"},
        {-2048, "-2 KB"},
        {std::numeric_limits<std::int64_t>::min(), "-9.22 EB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ByteCountFormatter::fileSizeString(c.bytes), c.text);
    }
}

// Sizes are texts of the product's own, shown and written to listings the
// same for everyone: no decimal comma where the host's locale has one.
TEST(ByteCountFormatter, SizesAreTheSameInEveryLocale) {
    zov::test::inDecimalCommaLocales([] {
        EXPECT_EQ(ByteCountFormatter::fileSizeString(1234567), "1.2 MB");
        EXPECT_EQ(ByteCountFormatter::fileSizeString(1234567890), "1.23 GB");
    });
}

TEST(DateFormatter, MediumStylesInEnglish) {
    // 2024-01-05 15:04:05 UTC
    const auto date = platform::Date(std::chrono::seconds(1704467045));
    DateFormatter formatter;
    formatter.dateStyle = DateFormatter::Style::medium;
    formatter.timeStyle = DateFormatter::Style::medium;
    formatter.secondsFromGMT = 0;
    EXPECT_EQ(formatter.string(date), "Jan 5, 2024 at 3:04:05 PM");
    formatter.secondsFromGMT = -16 * 3600;
    EXPECT_EQ(formatter.string(date), "Jan 4, 2024 at 11:04:05 PM");
    // 15:04:05 plus nine hours is 00:04:05 the next day, which a 12-hour clock writes as 12 AM.
    formatter.secondsFromGMT = 9 * 3600;
    EXPECT_EQ(formatter.string(date), "Jan 6, 2024 at 12:04:05 AM");

    formatter.timeStyle = DateFormatter::Style::none;
    EXPECT_EQ(formatter.string(date), "Jan 6, 2024");
    formatter.dateStyle = DateFormatter::Style::none;
    formatter.timeStyle = DateFormatter::Style::medium;
    formatter.secondsFromGMT = 0;
    EXPECT_EQ(formatter.string(date + std::chrono::hours(21)), "12:04:05 PM");

    EXPECT_EQ(platform::foundation::describe(date), "2024-01-05 15:04:05 +0000");
}

}  // namespace
