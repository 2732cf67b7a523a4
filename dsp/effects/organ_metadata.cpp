/*
 * Describes a nine-drawbar organ as constant tables that are looked up by index and process no
 * sound. A parameter's number is its row in the parameter table, and the value of a choice
 * parameter is in turn an index into the name array its record points to. Those name arrays carry
 * no end marker, so the order of names, their count and the record's max have to change together.
 * The command list works differently and ends with a null record.
 */
#include "dsp/effects/organ_metadata.h"

#include "dsp/effects/plugin_catalogue.h"

namespace effects {

namespace {

// A choice array needs max - min + 1 names. With min 0 that makes max the last index: three names
// go with max 2, and a routing value of 1 reads as Flt 1. Raising max in a record without adding a
// name here would let a lookup run past the end of the array.
const char* const routing_names[] = {"Out", "Flt 1", "Flt 2"};
// Four names for perc_trigger, which runs from 0 to 3 and starts at 0, First note.
const char* const trigger_names[] = {"First note", "Each note", "Each, no retrig", "Polyphonic"};
const char* const filter_chain_names[] = {"Output", "Filter 2"};
const char* const filter_type_names[] = {"12dB/oct LP", "12dB/oct HP"};
// Shared by the three envelope-to-amp parameters, so inserting or reordering a name changes what a
// value means in all three. Five names go with max 4.
const char* const amp_ctl_names[] = {"None", "Direct", "Flt 1", "Flt 2", "All"};
// Differs from amp_ctl_names from index 4 on, where Voice and Global stand in place of All, so the
// two lists cannot be merged. The default of vib_mode is 5, the last name.
const char* const vibrato_mode_names[] = {"None", "Direct", "Flt 1", "Flt 2", "Voice", "Global"};
// Five names for 0 to 4. The default of vib_type is 3, which counts from 0 and therefore picks
// Scanner (V3/C3).
const char* const vibrato_type_names[] = {"Allpass", "Scanner (V1/C1)", "Scanner (V2/C2)",
                                          "Scanner (V3/C3)", "Scanner (Full)"};

// Gives the eleven wave records below one short name for the public table. Only the address is
// taken, which is a constant even though the array is defined further down.
constexpr const char* const* waves = organ_metadata::wave_names;

}  // namespace

// The position is the value, from 0: Sin is 0, DPls is 27 and P:Chant is 35. Drawbar waves may use
// the whole list, while the two percussion waves have max 27 and so stop just before the names
// that begin with P:. Inserting a name among the first 28 would shift the values after it and push
// DPls out of the percussion range.
const char* const organ_metadata::wave_names[36] = {
    "Sin",   "S0",     "S00",    "S000",   "SSaw",    "SSqr",    "SPls",   "Saw",    "Sqr",
    "Pls",   "S(",     "Sq(",    "S+",     "Clvg",    "Bell",    "Bell2",  "W1",     "W2",
    "W3",    "W4",     "W5",     "W6",     "W7",      "W8",      "W9",     "DSaw",   "DSqr",
    "DPls",  "P:SynS", "P:WideS", "P:Sine", "P:Bell", "P:Space", "P:Voice", "P:Hiss", "P:Chant",
};

// Row order fixes the parameter numbers. Seven groups of nine come first, one row per drawbar, so
// drawbar d of group g, both from 0, is row 9 * g + d: detune3 is 9 * 3 + 2 = 29. Single settings
// follow from row 63, foldnote, to row 124, midi. Too few rows would still compile and leave
// zeroed records at the end. held_value limits a value to min and max, except that bass_gain and
// treble_gain are gains with min 0.1 and reach down to 0, so 0.05 stays 0.05 there.
const param_props_entry organ_metadata::param_props[param_count] = {
    // Drawbars
    {8, 0, 8, 80, 0x210, nullptr, "l1", "16'"},
    {8, 0, 8, 80, 0x210, nullptr, "l2", "5 1/3'"},
    {8, 0, 8, 80, 0x210, nullptr, "l3", "8'"},
    {0, 0, 8, 80, 0x210, nullptr, "l4", "4'"},
    {0, 0, 8, 80, 0x210, nullptr, "l5", "2 2/3'"},
    {0, 0, 8, 80, 0x210, nullptr, "l6", "2'"},
    {0, 0, 8, 80, 0x210, nullptr, "l7", "1 3/5'"},
    {0, 0, 8, 80, 0x210, nullptr, "l8", "1 1/3'"},
    {8, 0, 8, 80, 0x210, nullptr, "l9", "1'"},
    // Harmonic of each drawbar
    {1, 1, 32, 32, 0x111, nullptr, "f1", "Freq 1"},
    {3, 1, 32, 32, 0x111, nullptr, "f2", "Freq 2"},
    {2, 1, 32, 32, 0x111, nullptr, "f3", "Freq 3"},
    {4, 1, 32, 32, 0x111, nullptr, "f4", "Freq 4"},
    {6, 1, 32, 32, 0x111, nullptr, "f5", "Freq 5"},
    {8, 1, 32, 32, 0x111, nullptr, "f6", "Freq 6"},
    {10, 1, 32, 32, 0x111, nullptr, "f7", "Freq 7"},
    {12, 1, 32, 32, 0x111, nullptr, "f8", "Freq 8"},
    {16, 1, 32, 32, 0x111, nullptr, "f9", "Freq 9"},
    // Waves
    {0, 0, 35, 0, 0x413, waves, "w1", "Wave 1"},
    {0, 0, 35, 0, 0x413, waves, "w2", "Wave 2"},
    {0, 0, 35, 0, 0x413, waves, "w3", "Wave 3"},
    {0, 0, 35, 0, 0x413, waves, "w4", "Wave 4"},
    {0, 0, 35, 0, 0x413, waves, "w5", "Wave 5"},
    {0, 0, 35, 0, 0x413, waves, "w6", "Wave 6"},
    {0, 0, 35, 0, 0x413, waves, "w7", "Wave 7"},
    {0, 0, 35, 0, 0x413, waves, "w8", "Wave 8"},
    {0, 0, 35, 0, 0x413, waves, "w9", "Wave 9"},
    // Detune
    {0, -100, 100, 401, 0x6000110, nullptr, "detune1", "Detune 1"},
    {0, -100, 100, 401, 0x6000110, nullptr, "detune2", "Detune 2"},
    {0, -100, 100, 401, 0x6000110, nullptr, "detune3", "Detune 3"},
    {0, -100, 100, 401, 0x6000110, nullptr, "detune4", "Detune 4"},
    {0, -100, 100, 401, 0x6000110, nullptr, "detune5", "Detune 5"},
    {0, -100, 100, 401, 0x6000110, nullptr, "detune6", "Detune 6"},
    {0, -100, 100, 401, 0x6000110, nullptr, "detune7", "Detune 7"},
    {0, -100, 100, 401, 0x6000110, nullptr, "detune8", "Detune 8"},
    {0, -100, 100, 401, 0x6000110, nullptr, "detune9", "Detune 9"},
    // Phase
    {0, 0, 360, 361, 0x9000110, nullptr, "phase1", "Phase 1"},
    {0, 0, 360, 361, 0x9000110, nullptr, "phase2", "Phase 2"},
    {0, 0, 360, 361, 0x9000110, nullptr, "phase3", "Phase 3"},
    {0, 0, 360, 361, 0x9000110, nullptr, "phase4", "Phase 4"},
    {0, 0, 360, 361, 0x9000110, nullptr, "phase5", "Phase 5"},
    {0, 0, 360, 361, 0x9000110, nullptr, "phase6", "Phase 6"},
    {0, 0, 360, 361, 0x9000110, nullptr, "phase7", "Phase 7"},
    {0, 0, 360, 361, 0x9000110, nullptr, "phase8", "Phase 8"},
    {0, 0, 360, 361, 0x9000110, nullptr, "phase9", "Phase 9"},
    // Pan
    {0, -1, 1, 201, 0x140, nullptr, "pan1", "Pan 1"},
    {0, -1, 1, 201, 0x140, nullptr, "pan2", "Pan 2"},
    {0, -1, 1, 201, 0x140, nullptr, "pan3", "Pan 3"},
    {0, -1, 1, 201, 0x140, nullptr, "pan4", "Pan 4"},
    {0, -1, 1, 201, 0x140, nullptr, "pan5", "Pan 5"},
    {0, -1, 1, 201, 0x140, nullptr, "pan6", "Pan 6"},
    {0, -1, 1, 201, 0x140, nullptr, "pan7", "Pan 7"},
    {0, -1, 1, 201, 0x140, nullptr, "pan8", "Pan 8"},
    {0, -1, 1, 201, 0x140, nullptr, "pan9", "Pan 9"},
    // Routing
    {0, 0, 2, 0, 0x413, routing_names, "routing1", "Routing 1"},
    {0, 0, 2, 0, 0x413, routing_names, "routing2", "Routing 2"},
    {0, 0, 2, 0, 0x413, routing_names, "routing3", "Routing 3"},
    {0, 0, 2, 0, 0x413, routing_names, "routing4", "Routing 4"},
    {0, 0, 2, 0, 0x413, routing_names, "routing5", "Routing 5"},
    {0, 0, 2, 0, 0x413, routing_names, "routing6", "Routing 6"},
    {0, 0, 2, 0, 0x413, routing_names, "routing7", "Routing 7"},
    {0, 0, 2, 0, 0x413, routing_names, "routing8", "Routing 8"},
    {0, 0, 2, 0, 0x413, routing_names, "routing9", "Routing 9"},
    // Foldover and percussion
    {108, 0, 127, 128, 0xa000101, nullptr, "foldnote", "Foldover"},
    {200, 10, 3000, 100, 0x5000120, nullptr, "perc_decay", "P: Carrier Decay"},
    {0.25f, 0, 1, 100, 0x130, nullptr, "perc_level", "P: Level"},
    {0, 0, 27, 1, 0x403, waves, "perc_waveform", "P: Carrier Wave"},
    {6, 1, 32, 32, 0x111, nullptr, "perc_harmonic", "P: Carrier Frq"},
    {0, 0, 1, 0, 0x40, nullptr, "perc_vel2amp", "P: Vel->Amp"},
    {200, 10, 3000, 100, 0x5000120, nullptr, "perc_fm_decay", "P: Modulator Decay"},
    {0, 0, 4, 0, 0x40, nullptr, "perc_fm_depth", "P: FM Depth"},
    {0, 0, 27, 1, 0x403, waves, "perc_fm_waveform", "P: Modulator Wave"},
    {6, 1, 32, 32, 0x111, nullptr, "perc_fm_harmonic", "P: Modulator Frq"},
    {0, 0, 1, 0, 0x40, nullptr, "perc_vel2fm", "P: Vel->FM"},
    {0, 0, 3, 0, 0x403, trigger_names, "perc_trigger", "P: Trigger"},
    {90, 0, 360, 361, 0x9000110, nullptr, "perc_stereo", "P: Stereo Phase"},
    // Filters
    {0, 0, 1, 0, 0x403, filter_chain_names, "filter_chain", "Filter 1 To"},
    {0, 0, 1, 0, 0x403, filter_type_names, "filter1_type", "Filter 1 Type"},
    {0.1f, 0, 1, 100, 0x140130, nullptr, "master", "Volume"},
    {2000, 20, 20000, 100, 0x3000120, nullptr, "f1_cutoff", "F1 Cutoff"},
    {2, 0.7f, 8, 0, 0x120, nullptr, "f1_res", "F1 Res"},
    {8000, -10800, 10800, 0, 0x6000110, nullptr, "f1_env1", "F1 Env1"},
    {0, -10800, 10800, 0, 0x6000110, nullptr, "f1_env2", "F1 Env2"},
    {0, -10800, 10800, 0, 0x6000110, nullptr, "f1_env3", "F1 Env3"},
    {0, 0, 2, 0, 0x40, nullptr, "f1_keyf", "F1 KeyFollow"},
    {2000, 20, 20000, 100, 0x3000120, nullptr, "f2_cutoff", "F2 Cutoff"},
    {2, 0.7f, 8, 0, 0x120, nullptr, "f2_res", "F2 Res"},
    {0, -10800, 10800, 0, 0x6000110, nullptr, "f2_env1", "F2 Env1"},
    {8000, -10800, 10800, 0, 0x6000110, nullptr, "f2_env2", "F2 Env2"},
    {0, -10800, 10800, 0, 0x6000110, nullptr, "f2_env3", "F2 Env3"},
    {0, 0, 2, 0, 0x40, nullptr, "f2_keyf", "F2 KeyFollow"},
    // Envelopes
    {1, 1, 20000, 0, 0x5000120, nullptr, "adsr_a", "EG1 Attack"},
    {350, 10, 20000, 0, 0x5000120, nullptr, "adsr_d", "EG1 Decay"},
    {0.5f, 0, 1, 0, 0x40, nullptr, "adsr_s", "EG1 Sustain"},
    {50, 10, 20000, 0, 0x5000120, nullptr, "adsr_r", "EG1 Release"},
    {0, 0, 1, 0, 0x40, nullptr, "adsr_v", "EG1 VelMod"},
    {0, 0, 4, 0, 0x401, amp_ctl_names, "eg1_amp_ctl", "EG1 To Amp"},
    {1, 1, 20000, 0, 0x5000120, nullptr, "adsr2_a", "EG2 Attack"},
    {350, 10, 20000, 0, 0x5000120, nullptr, "adsr2_d", "EG2 Decay"},
    {0.5f, 0, 1, 0, 0x40, nullptr, "adsr2_s", "EG2 Sustain"},
    {50, 10, 20000, 0, 0x5000120, nullptr, "adsr2_r", "EG2 Release"},
    {0, 0, 1, 0, 0x40, nullptr, "adsr2_v", "EG2 VelMod"},
    {0, 0, 4, 0, 0x401, amp_ctl_names, "eg2_amp_ctl", "EG2 To Amp"},
    {1, 1, 20000, 0, 0x5000120, nullptr, "adsr3_a", "EG3 Attack"},
    {350, 10, 20000, 0, 0x5000120, nullptr, "adsr3_d", "EG3 Decay"},
    {0.5f, 0, 1, 0, 0x40, nullptr, "adsr3_s", "EG3 Sustain"},
    {50, 10, 20000, 0, 0x5000120, nullptr, "adsr3_r", "EG3 Release"},
    {0, 0, 1, 0, 0x40, nullptr, "adsr3_v", "EG3 VelMod"},
    {0, 0, 4, 0, 0x401, amp_ctl_names, "eg3_amp_ctl", "EG3 To Amp"},
    // Vibrato
    {6.6f, 0.01f, 240, 0, 0x3000120, nullptr, "vib_rate", "Vib Rate"},
    {1, 0, 1, 0, 0x140, nullptr, "vib_amt", "Vib Mod Amt"},
    {0.5f, 0, 1, 0, 0x140, nullptr, "vib_wet", "Vib Wet"},
    {180, 0, 360, 0, 0x9000110, nullptr, "vib_phase", "Vib Stereo"},
    {5, 0, 5, 0, 0x403, vibrato_mode_names, "vib_mode", "Vib Mode"},
    {3, 0, 4, 0, 0x403, vibrato_type_names, "vib_type", "Vib Type"},
    // Global
    {-12, -24, 24, 49, 0x7000111, nullptr, "transpose", "Transpose"},
    {0, -100, 100, 201, 0x6000110, nullptr, "detune", "Detune"},
    {16, 1, 32, 32, 0x111, nullptr, "polyphony", "Polyphony"},
    {1, 0, 1, 0, 0x302, nullptr, "quad_env", "Quadratic AmpEnv"},
    {200, 0, 2400, 25, 0x6000110, nullptr, "pbend_range", "PBend Range"},
    {120, 20, 20000, 0, 0x3000120, nullptr, "bass_freq", "Bass Freq"},
    {1, 0.1f, 10, 0, 0x2010130, nullptr, "bass_gain", "Bass Gain"},
    {6000, 20, 20000, 0, 0x3000120, nullptr, "treble_freq", "Treble Freq"},
    {1, 0.1f, 10, 0, 0x2010130, nullptr, "treble_gain", "Treble Gain"},
    {0, 0, 16, 0, 0x111, nullptr, "midi", "MIDI Channel"},
};

// With no inputs the outputs start at index 0. If in_count ever grows, the input names have to go
// in front of these.
const char* const organ_metadata::port_names[in_count + out_count] = {"Out L", "Out R"};

// The index has to be the organ's own: another catalogue constant would compile just as well and
// give the organ a different plugin's record.
const plugin_info_record& organ_metadata::plugin_info = plugin_catalogue[catalogue_organ];

// get_commands hands out a bare pointer with no length, so the null record is what tells a reader
// where to stop. A new command goes before it, and the size has to grow here and in the class: two
// commands need 3.
const plugin_command_info organ_metadata::commands[2] = {
    {"cmd_panic", "Panic!", "Stop all sounds and reset all controllers"},
    {nullptr, nullptr, nullptr},
};

}  // namespace effects
