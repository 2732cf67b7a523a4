/*
 * Checks the conversions between a tempo in beats per minute, a 32-bit count of microseconds per
 * quarter note, and four big-endian bytes. Number and tempo are linked by 60,000,000 divided by
 * the other, so 120 gives 500000. The composite conversions between tempo and bytes pass through
 * the number, using virtual methods a subclass can replace.
 */
#include "midi/model/convert_tempo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using zov::ConvertTempo;
using Bytes = std::vector<std::uint8_t>;

TEST(ConvertTempoTest, NumbersAndBytesAreBigEndian) {
    struct Case {
        std::uint32_t number;
        Bytes bytes;
    };
    const Case cases[] = {
        {0, {0x00, 0x00, 0x00, 0x00}},          {4294967295u, {0xFF, 0xFF, 0xFF, 0xFF}},
        {500000, {0x00, 0x07, 0xA1, 0x20}},     {0x01020304, {0x01, 0x02, 0x03, 0x04}},
        {4278190080u, {0xFF, 0x00, 0x00, 0x00}},
    };
    const ConvertTempo convert;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(convert.numberToBytes(c.number), c.bytes);
        EXPECT_EQ(convert.bytesToNumber(c.bytes), c.number);
    }
}

TEST(ConvertTempoTest, BytesToNumberReadsFourBytesOrNone) {
    const ConvertTempo convert;
    // Bytes after the fourth are ignored.
    EXPECT_EQ(convert.bytesToNumber({0x01, 0x02, 0x03, 0x04, 0x05}), 0x01020304u);
    // Too few bytes: nothing is read past them.
    EXPECT_EQ(convert.bytesToNumber({0x07, 0xA1, 0x20}), 0u);
    EXPECT_EQ(convert.bytesToNumber({}), 0u);
    EXPECT_EQ(convert.bytesToTempo({0x07, 0xA1, 0x20}), convert.numberToTempo(0));
}

TEST(ConvertTempoTest, TemposAreMicrosecondsPerQuarterNote) {
    const ConvertTempo convert;
    EXPECT_EQ(convert.tempoToNumber(120.0), 500000u);
    EXPECT_EQ(convert.tempoToNumber(60.0), 1000000u);
    // 60,000,000 / 90 is 666666.67, and the fraction is dropped, not rounded.
    EXPECT_EQ(convert.tempoToNumber(90.0), 666666u);  // truncated
    EXPECT_EQ(convert.numberToTempo(500000), 120.0);
    EXPECT_EQ(convert.tempoToBytes(120.0), (Bytes{0x00, 0x07, 0xA1, 0x20}));
    EXPECT_EQ(convert.bytesToTempo({0x00, 0x07, 0xA1, 0x20}), 120.0);
    // 0x000F4240 is 1000000, hence 60; the fifth byte plays no part.
    EXPECT_EQ(convert.bytesToTempo({0x00, 0x0F, 0x42, 0x40, 0x99}), 60.0);
    // A set-tempo event carries the last three bytes.
    const Bytes bytes = convert.tempoToBytes(120.0);
    EXPECT_EQ(Bytes(bytes.begin() + 1, bytes.end()), (Bytes{0x07, 0xA1, 0x20}));
}

TEST(ConvertTempoTest, TemposOutsideTheNumberArePinned) {
    struct Case {
        double tempo;
        std::uint32_t number;
    };
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Converting an out-of-range double to an integer is undefined in C++, so results are clamped:
    // NaN and negative quotients give 0, and large ones the maximum. The sign of zero matters,
    // since 60e6 / -0.0 is minus infinity. The last tempo gives 2^32, one past the maximum.
    const Case cases[] = {
        {std::nan(""), 0},           {-120.0, 0},          {-inf, 0},
        {inf, 0},                    {-0.0, 0},            {0.0, 0xFFFFFFFF},
        {0.001, 0xFFFFFFFF},         {60e6 / 4294967296.0, 0xFFFFFFFF},
    };
    const ConvertTempo convert;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tempo);
        EXPECT_EQ(convert.tempoToNumber(c.tempo), c.number);
        EXPECT_EQ(convert.tempoToBytes(c.tempo).size(), 4u);
    }
}

TEST(ConvertTempoTest, TheCompositeConversionsGoThroughTheOverridableOnes) {
    struct Doubling : ConvertTempo {
        std::uint32_t tempoToNumber(double tempo) const override { return 2 * ConvertTempo::tempoToNumber(tempo); }
        double numberToTempo(std::uint32_t) const override { return 7.0; }
    };
    const Doubling convert;
    // Doubled from 500000 to 1000000, which is 0x000F4240.
    EXPECT_EQ(convert.tempoToBytes(120.0), (std::vector<std::uint8_t>{0x00, 0x0F, 0x42, 0x40}));
    EXPECT_EQ(convert.bytesToTempo({0, 0, 0, 1}), 7.0);
}

}  // namespace
