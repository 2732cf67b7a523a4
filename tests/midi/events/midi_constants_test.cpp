/*
 * Pins the numeric value of the status, controller and meta type constants, then checks rules that
 * hold across a whole table. The three constexpr tables pair a constant's name and value with a
 * literal number, and the tests loop over them. A new constant needs a row in its table and a
 * higher count in the static_assert. Statuses and controllers must be distinct within their
 * tables, while meta types may share a value.
 */
#include "midi/events/midi_constants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace {

using namespace zov;

// One table row: value comes from the header under test and expected is the literal written here,
// so the two sides of a comparison have separate sources. The name is kept to label a failure.
struct Constant {
    const char* name;
    std::uint8_t value;
    std::uint8_t expected;
};

// Stringizes the argument before it is evaluated, so a row keeps the constant's spelling beside
// its number. The macro is undefined after the last table to keep it out of the tests.
#define ZOV_CONSTANT(name, expected) Constant{#name, name, expected}

// Stored files and peers read these numbers: each one is pinned here.
constexpr Constant kStatuses[] = {
    ZOV_CONSTANT(STATUS_NOTEOFF, 0x80),       ZOV_CONSTANT(STATUS_NOTEON, 0x90),
    ZOV_CONSTANT(STATUS_CONTROLLER, 0xB0),    ZOV_CONSTANT(STATUS_PPRESSURE, 0xA0),
    ZOV_CONSTANT(STATUS_CPRESSURE, 0xD0),     ZOV_CONSTANT(STATUS_PROGRAM, 0xC0),
    ZOV_CONSTANT(STATUS_PITCHBEND, 0xE0),     ZOV_CONSTANT(STATUS_SYSEX, 0xF0),
    ZOV_CONSTANT(STATUS_TIMECODE, 0xF1),      ZOV_CONSTANT(STATUS_SONGPOSITION, 0xF2),
    ZOV_CONSTANT(STATUS_SONGSELECT, 0xF3),    ZOV_CONSTANT(STATUS_RESERVED1, 0xF4),
    ZOV_CONSTANT(STATUS_RESERVED2, 0xF5),     ZOV_CONSTANT(STATUS_TUNEREQUEST, 0xF6),
    ZOV_CONSTANT(STATUS_EOX, 0xF7),           ZOV_CONSTANT(STATUS_TIMINGCLOCK, 0xF8),
    ZOV_CONSTANT(STATUS_RESERVED3, 0xF9),     ZOV_CONSTANT(STATUS_START, 0xFA),
    ZOV_CONSTANT(STATUS_CONTINUE, 0xFB),      ZOV_CONSTANT(STATUS_STOP, 0xFC),
    ZOV_CONSTANT(STATUS_RESERVED4, 0xFD),     ZOV_CONSTANT(STATUS_ACTIVESENSING, 0xFE),
    ZOV_CONSTANT(STATUS_RESET, 0xFF),
};

// Rows follow the controller number, apart from the last three, where 120 comes after 121 and 123.
// No test depends on the order.
constexpr Constant kControllers[] = {
    ZOV_CONSTANT(CONTROLLER_BANKSELECT_MSB, 0), ZOV_CONSTANT(CONTROLLER_MODWHEEL, 1),
    ZOV_CONSTANT(CONTROLLER_003, 3),            ZOV_CONSTANT(CONTROLLER_DATA_MSB, 6),
    ZOV_CONSTANT(CONTROLLER_VOLUME, 7),         ZOV_CONSTANT(CONTROLLER_008, 8),
    ZOV_CONSTANT(CONTROLLER_009, 9),            ZOV_CONSTANT(CONTROLLER_PAN, 10),
    ZOV_CONSTANT(CONTROLLER_EXPRESSION, 11),    ZOV_CONSTANT(CONTROLLER_016, 16),
    ZOV_CONSTANT(CONTROLLER_017, 17),           ZOV_CONSTANT(CONTROLLER_018, 18),
    ZOV_CONSTANT(CONTROLLER_019, 19),           ZOV_CONSTANT(CONTROLLER_020, 20),
    ZOV_CONSTANT(CONTROLLER_021, 21),           ZOV_CONSTANT(CONTROLLER_022, 22),
    ZOV_CONSTANT(CONTROLLER_023, 23),           ZOV_CONSTANT(CONTROLLER_024, 24),
    ZOV_CONSTANT(CONTROLLER_025, 25),           ZOV_CONSTANT(CONTROLLER_026, 26),
    ZOV_CONSTANT(CONTROLLER_027, 27),           ZOV_CONSTANT(CONTROLLER_028, 28),
    ZOV_CONSTANT(CONTROLLER_029, 29),           ZOV_CONSTANT(CONTROLLER_030, 30),
    ZOV_CONSTANT(CONTROLLER_031, 31),           ZOV_CONSTANT(CONTROLLER_BANKSELECT_LSB, 32),
    ZOV_CONSTANT(CONTROLLER_SUSTAIN, 64),       ZOV_CONSTANT(CONTROLLER_PORTA, 65),
    ZOV_CONSTANT(CONTROLLER_HOLD2, 69),         ZOV_CONSTANT(CONTROLLER_RESONANCE, 71),
    ZOV_CONSTANT(CONTROLLER_RELEASE, 72),       ZOV_CONSTANT(CONTROLLER_ATTACK, 73),
    ZOV_CONSTANT(CONTROLLER_CUTOFF, 74),        ZOV_CONSTANT(CONTROLLER_DECAY, 75),
    ZOV_CONSTANT(CONTROLLER_SUSTAIN2, 76),      ZOV_CONSTANT(CONTROLLER_102, 0x66),
    ZOV_CONSTANT(CONTROLLER_103, 0x67),         ZOV_CONSTANT(CONTROLLER_104, 0x68),
    ZOV_CONSTANT(CONTROLLER_105, 0x69),         ZOV_CONSTANT(CONTROLLER_106, 0x6A),
    ZOV_CONSTANT(CONTROLLER_107, 0x6B),         ZOV_CONSTANT(CONTROLLER_108, 0x6C),
    ZOV_CONSTANT(CONTROLLER_109, 0x6D),         ZOV_CONSTANT(CONTROLLER_110, 0x6E),
    ZOV_CONSTANT(CONTROLLER_111, 0x6F),         ZOV_CONSTANT(CONTROLLER_112, 0x70),
    ZOV_CONSTANT(CONTROLLER_RESET_CONTROLLERS, 121), ZOV_CONSTANT(CONTROLLER_NOTES_OFF, 123),
    ZOV_CONSTANT(CONTROLLER_SOUNDS_OFF, 120),
};

// Four rows share 0xFF, so the 23 names cover only 20 different values. That is why the uniqueness
// checks below leave this table out.
constexpr Constant kMetaTypes[] = {
    ZOV_CONSTANT(META_SEQUENCENUMBER, 0x00), ZOV_CONSTANT(META_TEXT, 0x01),
    ZOV_CONSTANT(META_COPYRIGHT, 0x02),      ZOV_CONSTANT(META_TRACKNAME, 0x03),
    ZOV_CONSTANT(META_INSTRUMENTNAME, 0x04), ZOV_CONSTANT(META_LYRICS, 0x05),
    ZOV_CONSTANT(META_MARKER, 0x06),         ZOV_CONSTANT(META_CUEPOINT, 0x07),
    ZOV_CONSTANT(META_PROGRAMNAME, 0x08),    ZOV_CONSTANT(META_DEVICENAME, 0x09),
    ZOV_CONSTANT(META_CHANNELPREFIX, 0x20),  ZOV_CONSTANT(META_MIDIPORT, 0x21),
    ZOV_CONSTANT(META_EOT, 0x2F),            ZOV_CONSTANT(META_SETTEMPO, 0x51),
    ZOV_CONSTANT(META_SMTPOFFSET, 0x54),     ZOV_CONSTANT(META_TIMESIGNATURE, 0x58),
    ZOV_CONSTANT(META_KEYSIGNATURE, 0x59),   ZOV_CONSTANT(META_SPECIFIC, 0x7F),
    ZOV_CONSTANT(META_SYSEX, 0xF0),          ZOV_CONSTANT(META_UNKNOWN, 0xFF),
    ZOV_CONSTANT(META_EXTENDEDNOTE, 0xFF),   ZOV_CONSTANT(META_AUPARAMETER, 0xFF),
    ZOV_CONSTANT(META_AUPRESET, 0xFF),
};

#undef ZOV_CONSTANT

TEST(MidiConstantsTest, EveryConstantHasItsStandardValue) {
    // Dropping or adding a row without changing these counts stops the build, so a constant cannot
    // silently leave the check.
    static_assert(std::size(kStatuses) == 23 && std::size(kControllers) == 49 && std::size(kMetaTypes) == 23);
    for (const auto& c : kStatuses) {
        EXPECT_EQ(c.value, c.expected) << c.name;
    }
    for (const auto& c : kControllers) {
        EXPECT_EQ(c.value, c.expected) << c.name;
    }
    for (const auto& c : kMetaTypes) {
        EXPECT_EQ(c.value, c.expected) << c.name;
    }
}

TEST(MidiConstantsTest, ChannelStatusesCarryChannelZeroAndSystemStatusesTheHighNibbleF) {
    for (const auto& c : kStatuses) {
        SCOPED_TRACE(c.name);
        // Statuses below 0xF0 must leave the low nibble free, because a channel is added there:
        // 0x90 for channel 3 becomes 0x93. From 0xF0 up the low nibble is part of the status
        // itself, as in 0xF8, so only the high nibble is tested.
        if (c.value < STATUS_SYSEX) {
            EXPECT_EQ(c.value & 0x0F, 0);
        } else {
            EXPECT_EQ(c.value & 0xF0, 0xF0);
        }
    }
    // Every status byte is named once.
    std::set<std::uint8_t> distinct;
    for (const auto& c : kStatuses) {
        distinct.insert(c.value);
    }
    // A set drops repeated values, so two statuses with the same byte would give 22 here instead
    // of 23.
    EXPECT_EQ(distinct.size(), std::size(kStatuses));
}

TEST(MidiConstantsTest, TheMetaMarkerIsTheUndefinedRealTimeByte) {
    // STATUS_META is a second name for 0xFD. It has no row in kStatuses, since a row of its own
    // would be a duplicate and break the distinct count above.
    static_assert(STATUS_META == STATUS_RESERVED4);
    EXPECT_EQ(STATUS_META, 0xFD);
}

TEST(MidiConstantsTest, ControllersWithoutANameStayUnnamed) {
    std::set<int> named;
    for (const auto& c : kControllers) {
        named.insert(c.value);
    }
    EXPECT_EQ(named.size(), std::size(kControllers)) << "no controller number is named twice";
    // A sample of the gaps, not the full list. It favours the edges of named runs: 63 and 66
    // enclose 64 and 65, 101 and 113 enclose 102 to 112, and 122 lies between 121 and 123. Naming
    // one of these numbers means taking it out of this list.
    for (const int unnamed : {2, 4, 5, 12, 13, 14, 15, 33, 63, 66, 68, 70, 77, 101, 113, 119, 122, 124, 127}) {
        EXPECT_EQ(named.count(unnamed), 0u) << unnamed;
    }
}

}  // namespace
