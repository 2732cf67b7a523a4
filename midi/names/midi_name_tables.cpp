/*
 * Builds the display-name tables, each held in a function-local static and handed out by constant
 * reference. Some are plain lists in which position is the index, so the order of the literals is
 * part of the meaning. The controller and drum tables start from generated names for all 128
 * numbers and then overwrite those with a better one. Key names come from keyName, which both the
 * key table and the drum table use through one helper.
 */
#include "midi/names/midi_name_tables.h"

#include "midi/names/midi_notes.h"

#include <string_view>
#include <utility>

namespace zov {

namespace {

// N must not exceed 128, since keyName is meant for keys 0 to 127.
template <std::size_t N>
std::array<std::string, N> keyNames() {
    std::array<std::string, N> names;
    for (std::size_t key = 0; key < N; ++key) {
        names[key] = keyName(static_cast<int>(key));
    }
    return names;
}

}  // namespace

// Positions don't follow the status bytes: "SYSTEM EXCLUSIVE" stands at 11, after "TUNE REQUEST".
// Indexing with a status byte such as 0x90 falls outside the 18 entries and gives the empty text.
const NameTable<18>& MIDIStatusNames() {
    // A list that is too long doesn't compile, but a missing literal would pass: the names after
    // it move down by one and the last entry is left empty.
    static const NameTable<18> table({
        "NOTE OFF",       "NOTE ON",         "POLYPHONIC PRESSURE", "CONTROL CHANGE",  "PROGRAM CHANGE",
        "CHANNEL PRESSURE", "PITCH BEND",    "MIDI TIME CODE",      "SONG POSITION POINTER",
        "SONG SELECT",    "TUNE REQUEST",    "SYSTEM EXCLUSIVE",    "TIMING CLOCK",    "START SEQUENCE",
        "CONTINUE SEQUENCE", "STOP SEQUENCE", "ACTIVE SENSING",     "SYSTEM RESET",
    });
    return table;
}

const NameTable<128>& MIDIControllerNames() {
    // The lambda is called at once and its result initialises the static, so the layers below are
    // laid down a single time. Later layers overwrite earlier ones, which makes their order
    // matter.
    static const NameTable<128> table([] {
        std::array<std::string, 128> names;
        // Gives each number a text first. It remains visible for the numbers no later layer
        // touches: 3, 9, 14, 15, 20 to 31, 85 to 90 and 102 to 119.
        for (std::size_t number = 0; number < names.size(); ++number) {
            names[number] = "Controller No. " + std::to_string(number);
        }
        // The number shown is that of the controller 32 below, so 39 becomes "Controller LSB 7".
        // No later layer touches this range, hence 32 reads "Controller LSB 0" here, unlike the
        // name MIDIControllers gives it.
        for (std::size_t number = 32; number <= 63; ++number) {
            names[number] = "Controller LSB " + std::to_string(number - 32);
        }
        // Holds the single names that follow no numbered pattern. The numbers index the array
        // without a bounds check, so they must stay below 128.
        const std::pair<std::size_t, std::string_view> named[] = {
            {0, "Bank Select"},        {1, "Modulation"},          {2, "Breath Controller"},
            {4, "Foot Controller"},    {5, "Portamento Time"},     {6, "Data Entry (MSB)"},
            {7, "Volume"},             {8, "Balance"},             {10, "Pan"},
            {11, "Expression"},        {12, "Effect Controller 1"}, {13, "Effect Controller 2"},
            {64, "Damper/Sustain Pedal"}, {65, "Portamento On/Off"}, {66, "Sustenuto On/Off"},
            {67, "Soft Pedal On/Off"}, {68, "Legato Switch"},      {69, "Hold 2"},
            {84, "Portamento Control"}, {96, "Data Increment"},    {97, "Data Decrement"},
            {98, "NRPN LSB"},          {99, "NRPN MSB"},           {100, "RPN LSB"},
            {101, "RPN MSB"},          {120, "All Sound Off"},     {121, "Reset All Controllers"},
            {122, "Local On/Off"},     {123, "All Notes Off"},     {124, "Omni Mode Off"},
            {125, "Omni Mode On"},     {126, "Mono Mode"},         {127, "Poly Mode"},
        };
        for (const auto& [number, name] : named) {
            names[number] = name;
        }
        // Numbers a run of controllers, both ends included, with `start` as the number of the
        // first. `word` has to bring its own trailing space. For series(80, 83, "General Purpose
        // ", 5), controller 82 becomes 5 + (82 - 80), "General Purpose 7".
        const auto series = [&](std::size_t first, std::size_t last, std::string_view word, int start) {
            for (std::size_t number = first; number <= last; ++number) {
                names[number] = std::string(word) + std::to_string(start + static_cast<int>(number - first));
            }
        };
        series(16, 19, "General Purpose ", 1);
        series(70, 79, "Sound Controller ", 1);
        // Continues the count of controllers 16 to 19, which took the numbers 1 to 4.
        series(80, 83, "General Purpose ", 5);
        // Needs its own loop because the number stands inside the text, which `series` can't
        // produce: 91 gives "Effect 1 Depth".
        for (std::size_t number = 91; number <= 95; ++number) {
            names[number] = "Effect " + std::to_string(number - 90) + " Depth";
        }
        return names;
    }());
    return table;
}

const NameTable<128>& MIDIKeyNames() {
    static const NameTable<128> table(keyNames<128>());
    return table;
}

// Program numbers count from 0, and each row of the list holds four names. The commented groups
// start at programs 0, 24, 48, 80 and 104, which helps to check a position: "Violin" is 40. An
// inserted or dropped name would shift all that follow it.
const NameTable<128>& MIDIPatchNames() {
    static const NameTable<128> table({
        // Pianos, chromatic percussion, organs.
        "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-tonk Piano",
        "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavi",
        "Celesta", "Glockenspiel", "Music Box", "Vibraphone",
        "Marimba", "Xylophone", "Tubular Bells", "Dulcimer",
        "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church Organ",
        "Reed Organ", "Accordion", "Harmonica", "Tango Accordion",
        // Guitars, basses, strings.
        "Acoustic Guitar (nylon)", "Acoustic Guitar (steel)", "Electric Guitar (jazz)", "Electric Guitar (clean)",
        "Electric Guitar (muted)", "Overdriven Guitar", "Distortion Guitar", "Guitar harmonics",
        "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)", "Fretless Bass",
        "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2",
        "Violin", "Viola", "Cello", "Contrabass",
        "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp", "Timpani",
        // Ensembles, brass, reeds, pipes.
        "String Ensemble 1", "String Ensemble 2", "SynthStrings 1", "SynthStrings 2",
        "Choir Aahs", "Voice Oohs", "Synth Voice", "Orchestra Hit",
        "Trumpet", "Trombone", "Tuba", "Muted Trumpet",
        "French Horn", "Brass Section", "SynthBrass 1", "SynthBrass 2",
        "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax",
        "Oboe", "English Horn", "Bassoon", "Clarinet",
        "Piccolo", "Flute", "Recorder", "Pan Flute",
        "Blown Bottle", "Shakuhachi", "Whistle", "Ocarina",
        // Synth leads, pads and effects.
        "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)", "Lead 4 (chiff)",
        "Lead 5 (charang)", "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (bass + lead)",
        "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)", "Pad 4 (choir)",
        "Pad 5 (bowed)", "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)",
        "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)",
        "FX 5 (brightness)", "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)",
        // Ethnic, percussive, sound effects.
        "Sitar", "Banjo", "Shamisen", "Koto",
        "Kalimba", "Bag pipe", "Fiddle", "Shanai",
        "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock",
        "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal",
        "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet",
        "Telephone Ring", "Helicopter", "Applause", "Gunshot",
    });
    return table;
}

const NameTable<128>& MIDIDrumNames() {
    static const NameTable<128> table([] {
        // The key names are the starting point, so keys without a drum sound still have a text: 34
        // stays "A#0" and 82 stays "A#4".
        auto names = keyNames<128>();
        constexpr std::string_view kDrums[] = {
            "Acoustic Bass Drum", "Bass Drum 1",    "Side Stick",     "Acoustic Snare", "Hand Clap",
            "Electric Snare",     "Low Floor Tom",  "Closed Hi Hat",  "High Floor Tom", "Pedal Hi-Hat",
            "Low Tom",            "Open Hi-Hat",    "Low-Mid Tom",    "Hi-Mid Tom",     "Crash Cymbal 1",
            "High Tom",           "Ride Cymbal 1",  "Chinese Cymbal", "Ride Bell",      "Tambourine",
            "Splash Cymbal",      "Cowbell",        "Crash Cymbal 2", "Vibraslap",      "Ride Cymbal 2",
            "Hi Bongo",           "Low Bongo",      "Mute Hi Conga",  "Open Hi Conga",  "Low Conga",
            "High Timbale",       "Low Timbale",    "High Agogo",     "Low Agogo",      "Cabasa",
            "Maracas",            "Short Whistle",  "Long Whistle",   "Short Guiro",    "Long Guiro",
            "Claves",             "Hi Wood Block",  "Low Wood Block", "Mute Cuica",     "Open Cuica",
            "Mute Triangle",      "Open Triangle",
        };
        // Ties the list length to keys 35 to 81, 47 sounds, so an added or lost name stops the
        // build. A swapped pair would go unnoticed.
        static_assert(std::size(kDrums) == 81 - 35 + 1);
        for (std::size_t i = 0; i < std::size(kDrums); ++i) {
            // List position 0 belongs to key 35, so "Acoustic Snare" at position 3 lands on key
            // 38.
            names[35 + i] = kDrums[i];
        }
        return names;
    }());
    return table;
}

// The first ten positions happen to equal the meta types 0x00 to 0x09; after that they part.
// "CHANNEL PREFIX" is at 10 while its type is 0x20, and "TEMPO" is at 13 while its type is 0x51.
const NameTable<18>& MIDIMetaNames() {
    static const NameTable<18> table({
        "SEQUENCE NUMBER", "TEXT",         "COPYRIGHT",      "TRACK NAME",    "INSTRUMENT NAME", "LYRICS",
        "MARKER",          "CUE POINT",    "PROGRAM NAME",   "DEVICE NAME",   "CHANNEL PREFIX",  "MIDI PORT",
        "END OF TRACK",    "TEMPO",        "SMTP OFFSET",    "TIME SIGNATURE", "KEY SIGNATURE",  "SEQUENCER SPECIFIC",
    });
    return table;
}

}  // namespace zov
