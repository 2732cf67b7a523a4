/*
 * Checks the enumerations for status bytes, controller numbers and meta types. Each offers
 * fromRawValue, which gives a case or nothing, and getName, which has a fallback text for numbers
 * without a name. The two are tested separately because they do not agree everywhere: a number can
 * be a case and still get the fallback name.
 */
#include "midi/names/midi_enumerations.h"

#include <gtest/gtest.h>

namespace {

using namespace zov;

TEST(MIDIStatusTest, OnlyTheWholeStatusByteIsACase) {
    EXPECT_EQ(MIDIStatus::fromRawValue(0x90), MIDIStatus::NoteOn);
    // The digits in this case's name are swapped: _0x4F has the value 0xF4, and _0x5F below has
    // 0xF5.
    EXPECT_EQ(MIDIStatus::fromRawValue(0xF4), MIDIStatus::_0x4F);
    EXPECT_EQ(MIDIStatus::fromRawValue(0xF5), MIDIStatus::_0x5F);
    EXPECT_EQ(MIDIStatus::fromRawValue(0xFF), MIDIStatus::SystemReset);
    // 0x91 is a note on for the second channel. The lookup does not strip the channel, so a caller
    // has to clear the low four bits first.
    EXPECT_EQ(MIDIStatus::fromRawValue(0x91), std::nullopt);
    EXPECT_EQ(MIDIStatus::fromRawValue(0x7F), std::nullopt);
    int cases = 0;
    for (int byte = 0; byte < 256; ++byte) {
        // The bool counts as 0 or 1. Running through every byte notices an added or dropped case
        // that the single checks above would miss.
        cases += MIDIStatus::fromRawValue(static_cast<std::uint8_t>(byte)).has_value();
    }
    EXPECT_EQ(cases, 23);
}

TEST(MIDIStatusTest, NamesAndHexTexts) {
    struct Case {
        std::uint8_t byte;
        const char* name;
    };
    // 0xF4 is a case and still has the unknown name, and 0x91 gets that name too because its
    // channel bits are not removed.
    const Case cases[] = {{0x80, "Note Off"},   {0x90, "Note On"},        {0x91, "Unknown MIDI Status"},
                          {0xA0, "Polyphonic Pressure"}, {0xF0, "System Exclusive"}, {0xF1, "MIDI Time Code"},
                          {0xF2, "Song Position Pointer"}, {0xF4, "Unknown MIDI Status"},
                          {0xF7, "End Of System Exclusive"}, {0xF8, "MIDI Clock"}, {0xF9, "Unknown MIDI Status"},
                          {0x00, "Unknown MIDI Status"}, {0xFE, "Active Sensing"}, {0xFF, "System Reset"}};
    for (const auto& c : cases) {
        // The cast makes the message show a number; a std::uint8_t would be printed as a
        // character.
        EXPECT_EQ(MIDIStatus::getName(c.byte), c.name) << int(c.byte);
    }
    EXPECT_EQ(MIDIStatus::getHex(MIDIStatus::NoteOff), "0x80");
    EXPECT_EQ(MIDIStatus::getHex(MIDIStatus::NoteOn), "0x90");
    EXPECT_EQ(MIDIStatus::getHex(MIDIStatus::SystemReset), "0xFF");
    EXPECT_EQ(MIDIStatus::getHex(MIDIStatus::PitchBend), "0xE0");
}

TEST(MIDIControllersTest, CasesLeaveAGapAndStopAt127) {
    EXPECT_EQ(MIDIControllers::fromRawValue(0x29), MIDIControllers::_0x29);
    // 0x2A and 0x39 are the two ends of the gap, between the cases 0x29 and 0x3A.
    EXPECT_EQ(MIDIControllers::fromRawValue(0x2A), std::nullopt);
    EXPECT_EQ(MIDIControllers::fromRawValue(0x39), std::nullopt);
    EXPECT_EQ(MIDIControllers::fromRawValue(0x3A), MIDIControllers::_0x3A);
    EXPECT_EQ(MIDIControllers::fromRawValue(0x40), MIDIControllers::Hold1);
    EXPECT_EQ(MIDIControllers::fromRawValue(0x7F), MIDIControllers::PolyOn);
    EXPECT_EQ(MIDIControllers::fromRawValue(0x80), std::nullopt);
    EXPECT_EQ(MIDIControllers::NRPN_MSB, 0x63);
    EXPECT_EQ(MIDIControllers::SoundController10, 0x4F);
    EXPECT_EQ(MIDIControllers::Effect5Depth, 0x5F);
}

TEST(MIDIControllersTest, NamesAndHexTexts) {
    struct Case {
        std::uint8_t number;
        const char* name;
    };
    // Numbers without a name of their own get "Controller" and the number in decimal. This also
    // holds above 127, where there is no case.
    const Case cases[] = {{0, "Bank Select MSB"},    {3, "Controller 3"},         {42, "Controller 42"},
                          {64, "Hold 1"},            {68, "Legato Footswitch"},   {79, "Sound Controller 10"},
                          {121, "Controller Reset"}, {126, "Mono On/ Poly Off"},  {127, "Poly On / Mono Off"},
                          {128, "Controller 128"},   {255, "Controller 255"}};
    for (const auto& c : cases) {
        EXPECT_EQ(MIDIControllers::getName(c.number), c.name) << int(c.number);
    }
    int named = 0;
    for (int number = 0; number < 256; ++number) {
        // Counts the numbers whose name differs from the fallback text, so a name lost from the
        // table changes the total.
        named += MIDIControllers::getName(static_cast<std::uint8_t>(number)) != "Controller " + std::to_string(number);
    }
    EXPECT_EQ(named, 57);
    EXPECT_EQ(MIDIControllers::getHex(MIDIControllers::Hold1), "0x40");
    // Small values are padded with a zero to two digits, and letters are upper case.
    EXPECT_EQ(MIDIControllers::getHex(MIDIControllers::Panorama), "0x0A");
}

TEST(METATagsTest, NamesKeepTheirSpellings) {
    struct Case {
        std::uint8_t type;
        const char* name;
    };
    // Texts are compared letter for letter, so "Meta Channel Preix" and "Meta Kex" are what
    // callers get, and changing a spelling means changing it here too.
    const Case cases[] = {{0x00, "Meta Sequencer Number"}, {0x01, "Meta Text"},       {0x20, "Meta Channel Preix"},
                          {0x54, "Meta SMTPE Offset"},     {0x59, "Meta Kex"},        {0x7F, "Meta Sequencer Specific"},
                          {0xF0, "Meta SysEx"},            {0xF3, "Meta AU Preset"},  {0xFF, "Meta Unknown"},
                          {0x0A, "Meta Unknown"}};
    for (const auto& c : cases) {
        EXPECT_EQ(METATags::getName(c.type), c.name) << int(c.type);
    }
    EXPECT_EQ(METATags::fromRawValue(0xFF), METATags::META_UNKNOWN);
    EXPECT_EQ(METATags::fromRawValue(0x01), METATags::META_TEXTf);
    // 0x0A has no case but shares its name with 0xFF, which has one, so the name does not tell
    // whether a type is known.
    EXPECT_EQ(METATags::fromRawValue(0x0A), std::nullopt);
}

}  // namespace
