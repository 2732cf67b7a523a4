/*
 * Checks the fixed tables that turn a MIDI number into a name: keys, controllers, drums, patches,
 * status and meta events. Chosen rows go through one shared helper, mainly the ends of a table and
 * the places where its naming rule changes. Loops over whole tables add what single rows cannot
 * show, and the last test reads beyond the ends, where an empty name is expected.
 */
#include "midi/names/midi_name_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace zov;

struct Entry {
    std::size_t index;
    const char* name;
};

// N is deduced from the argument, so tables of different sizes share this code. The index is added
// to the message because the loop would otherwise hide which row differed.
template <std::size_t N>
void expectEntries(const NameTable<N>& table, std::initializer_list<Entry> entries) {
    for (const auto& e : entries) {
        EXPECT_EQ(table[e.index], e.name) << "index " << e.index;
    }
}

TEST(MIDINameTablesTest, KeyNamesUseSharpsAndOctavesFromMinusTwo) {
    expectEntries(MIDIKeyNames(), {{0, "C-2"}, {11, "B-2"}, {12, "C-1"}, {23, "B-1"}, {24, "C0"}, {37, "C#1"},
                                   {60, "C3"}, {69, "A3"}, {127, "G8"}});
    for (const auto& name : MIDIKeyNames()) {
        // The search is for a lower-case b, the flat sign, so the natural B in a name such as B-2
        // does not match.
        EXPECT_EQ(name.find('b'), std::string::npos) << name;
    }
}

TEST(MIDINameTablesTest, ControllerNamesFollowTheirThreeRules) {
    expectEntries(MIDIControllerNames(),
                  {{0, "Bank Select"}, {3, "Controller No. 3"}, {6, "Data Entry (MSB)"}, {18, "General Purpose 3"},
                   {19, "General Purpose 4"}, {32, "Controller LSB 0"}, {63, "Controller LSB 31"},
                   {66, "Sustenuto On/Off"}, {79, "Sound Controller 10"}, {83, "General Purpose 8"},
                   {91, "Effect 1 Depth"}, {95, "Effect 5 Depth"}, {102, "Controller No. 102"},
                   {119, "Controller No. 119"}, {127, "Poly Mode"}});
    // The rows above are samples; these totals also catch a controller between them that was named
    // by the wrong rule. Each starts_with result adds 0 or 1.
    int numbered = 0;
    int lsb = 0;
    for (const auto& name : MIDIControllerNames()) {
        numbered += name.starts_with("Controller No. ");
        lsb += name.starts_with("Controller LSB ");
    }
    EXPECT_EQ(numbered, 40);
    EXPECT_EQ(lsb, 32);
}

TEST(MIDINameTablesTest, DrumNamesCoverTheGeneralMidiKeyMap) {
    // Keys outside 35 to 81 carry their plain key name. Key 82 is 6 * 12 + 10, so pitch 10, A#, in
    // octave 6 - 2 = 4.
    expectEntries(MIDIDrumNames(), {{34, "A#0"}, {35, "Acoustic Bass Drum"}, {42, "Closed Hi Hat"},
                                    {44, "Pedal Hi-Hat"}, {60, "Hi Bongo"}, {81, "Open Triangle"}, {82, "A#4"},
                                    {0, "C-2"}, {127, "G8"}});
}

TEST(MIDINameTablesTest, PatchNamesAreTheGeneralMidiInstruments) {
    expectEntries(MIDIPatchNames(), {{0, "Acoustic Grand Piano"}, {7, "Clavi"}, {31, "Guitar harmonics"},
                                     {50, "SynthStrings 1"}, {62, "SynthBrass 1"}, {87, "Lead 8 (bass + lead)"},
                                     {103, "FX 8 (sci-fi)"}, {109, "Bag pipe"}, {111, "Shanai"}, {113, "Agogo"},
                                     {115, "Woodblock"}, {127, "Gunshot"}});
}

TEST(MIDINameTablesTest, StatusAndMetaNamesAreListsOfEighteen) {
    EXPECT_EQ(MIDIStatusNames().size(), 18u);
    EXPECT_EQ(MIDIMetaNames().size(), 18u);
    expectEntries(MIDIStatusNames(), {{0, "NOTE OFF"}, {7, "MIDI TIME CODE"}, {11, "SYSTEM EXCLUSIVE"},
                                      {17, "SYSTEM RESET"}});
    expectEntries(MIDIMetaNames(), {{0, "SEQUENCE NUMBER"}, {13, "TEMPO"}, {14, "SMTP OFFSET"},
                                    {17, "SEQUENCER SPECIFIC"}});
}

TEST(MIDINameTablesTest, IndicesOutsideATableGiveNoName) {
    EXPECT_EQ(MIDIStatusNames()[18], "");
    // As a size_t, -1 is the largest index there is, so a bounds check that first added to the
    // index would wrap round and let it through.
    EXPECT_EQ(MIDIMetaNames()[static_cast<std::size_t>(-1)], "");
    EXPECT_EQ(MIDIKeyNames()[128], "");
    EXPECT_EQ(MIDIPatchNames()[1000], "");
}

}  // namespace
