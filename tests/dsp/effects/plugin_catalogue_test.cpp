/*
 * Compares the effects' constant data with literals: the plugin catalogue, the organ's metadata
 * and parameter records, and the transient designer's parameter table. A catalogue record is
 * reached by index or by label, and the tests require both ways to meet at one object. Parameter
 * tables are read by position, so moving a record breaks these checks even when its contents stay
 * the same. The tests share no state and can run in any order.
 */
#include "dsp/effects/organ_metadata.h"
#include "dsp/effects/plugin_catalogue.h"
#include "dsp/effects/transient_designer_props.h"
#include "tests/dsp/effects/param_record.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

using effects::plugin_catalogue;

// Ids cannot serve as keys: the pulsator and the ring modulator both carry 34068. The label is
// what finds a record.
TEST(PluginCatalogue, RecordsOfTheModules) {
    struct Case {
        effects::catalogue_index index;
        unsigned int id;
        const char* label;
        const char* name;
        const char* type;
    };
    const Case cases[] = {
        {effects::catalogue_flanger, 33917, "Flanger", "Zov Flanger", "ModulatorPlugin"},
        {effects::catalogue_phaser, 33924, "Phaser", "Zov Phaser", "ModulatorPlugin"},
        {effects::catalogue_multichorus, 34049, "MultiChorus", "Zov Multi Chorus", "ModulatorPlugin"},
        {effects::catalogue_pulsator, 34068, "Pulsator", "Zov Pulsator", "ModulatorPlugin"},
        {effects::catalogue_ringmodulator, 34068, "RingModulator", "Zov Ring Modulator", "ModulatorPlugin"},
        {effects::catalogue_rotary_speaker, 33923, "RotarySpeaker", "Zov Rotary Speaker", "SimulatorPlugin"},
        {effects::catalogue_transient_designer, 34184, "TransientDesigner", "Zov Transient Designer", "EnvelopePlugin"},
        {effects::catalogue_organ, 33921, "Organ", "Zov Organ", "InstrumentPlugin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const effects::plugin_info_record& r = plugin_catalogue[c.index];
        EXPECT_EQ(r.id, c.id);
        EXPECT_STREQ(r.label, c.label);
        EXPECT_STREQ(r.name, c.name);
        EXPECT_STREQ(r.plugin_type, c.type);
        // Compares addresses, not contents, so the lookup has to return the catalogue's own record
        // and not a copy.
        EXPECT_EQ(effects::find_plugin_info(c.label), &r);
    }
    // An unknown label gives null, which callers must check before they read the record.
    EXPECT_EQ(effects::find_plugin_info("NoSuchEffect"), nullptr);
}

// Tallies the whole catalogue in one pass, then checks the totals. Adding, removing or
// recategorising a record means changing the numbers below with it.
TEST(PluginCatalogue, FiftyThreeRecordsInSeventeenCategories) {
    std::map<std::string, int> per_type;
    std::map<unsigned int, int> per_id;
    std::set<std::string> labels;
    for (const auto& r : plugin_catalogue) {
        ++per_type[r.plugin_type];
        ++per_id[r.id];
        labels.insert(r.label);
        EXPECT_EQ(std::string(r.label).find(' '), std::string::npos) << r.label;
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(std::string(r.name).rfind("Zov ", 0), 0u) << r.name;
        EXPECT_STREQ(r.maker, plugin_catalogue[0].maker);
        EXPECT_STREQ(r.rights, plugin_catalogue[0].rights);
    }
    // A set keeps a label once, so if one record took over another's label this would drop to 52.
    EXPECT_EQ(labels.size(), 53u);
    EXPECT_EQ(per_type.size(), 17u);
    // Indexing a map inserts a zero entry for an absent key, so the number of categories has to be
    // taken before these lookups.
    EXPECT_EQ(per_type["ModulatorPlugin"], 5);
    EXPECT_EQ(per_type["CompressorPlugin"], 5);
    EXPECT_EQ(per_type["InstrumentPlugin"], 4);
    // Several plugins may share an id; the pulsator and the ring modulator are two of these four.
    EXPECT_EQ(per_id[34068], 4);
    EXPECT_EQ(per_id[34069], 4);
    EXPECT_EQ(per_id[34184], 4);
    EXPECT_EQ(per_id[33922], 2);
}

// A name is stored data and cannot be worked out from the label: "Pitch" has to give "Zov Pitch
// Tools", and "XOver2Band" gains a hyphen.
TEST(PluginCatalogue, TitlesThatAreNotTheLabelSplitIntoWords) {
    const std::map<std::string, std::string> titles = {
        {"CompensationDelay", "Zov Compensation Delay Line"},
        {"XOver2Band", "Zov X-Over 2 Band"},
        {"XOver4Band", "Zov X-Over 4 Band"},
        {"PrecedenceEnhancer", "Zov Precedence Stereo Enhancer"},
        {"PerceptClipper", "Zov Perceptual Clipper"},
        {"Pitch", "Zov Pitch Tools"},
        {"ControlTest", "Zov Control Test"},
        {"Equalizer12Band", "Zov Equalizer 12 Band"},
        {"SoundFontPlayer", "Zov Sound Font Player"},
    };
    for (const auto& [label, title] : titles) {
        // An assertion that stops the test, because the next line dereferences the result.
        ASSERT_NE(effects::find_plugin_info(label), nullptr) << label;
        EXPECT_STREQ(effects::find_plugin_info(label)->name, title.c_str());
    }
}

TEST(OrganMetadata, Answers) {
    const effects::organ_metadata organ;
    EXPECT_STREQ(organ.get_name(), "organ");
    EXPECT_STREQ(organ.get_label(), "Organ");
    EXPECT_EQ(organ.get_param_count(), 125);
    EXPECT_EQ(organ.get_input_count(), 0);
    EXPECT_EQ(organ.get_output_count(), 2);
    // Parameter ports come after the audio ports: no inputs plus two outputs puts the first
    // parameter at port 2.
    EXPECT_EQ(organ.get_param_port_offset(), 2);
    EXPECT_TRUE(organ.get_midi());
    EXPECT_TRUE(organ.requires_midi());
    EXPECT_EQ(organ.get_plugin_info().id, 33921u);
    // With no inputs the port names begin with the outputs, so entry 1 is the right one.
    EXPECT_STREQ(organ.get_port_names()[1], "Out R");

    const effects::plugin_command_info* commands = organ.get_commands();
    ASSERT_NE(commands, nullptr);
    EXPECT_STREQ(commands[0].name, "cmd_panic");
    EXPECT_STREQ(commands[0].label, "Panic!");
    EXPECT_STREQ(commands[0].description, "Stop all sounds and reset all controllers");
    // The command list has no count; an entry of null pointers ends it, and a loop over it must
    // stop there.
    EXPECT_EQ(commands[1].name, nullptr);
    EXPECT_EQ(commands[1].label, nullptr);
    EXPECT_EQ(commands[1].description, nullptr);
}

TEST(OrganMetadata, ParameterRecords) {
    const effects::organ_metadata organ;
    const auto* wave = organ.get_param_props(18);
    ASSERT_NE(wave, nullptr);
    EXPECT_STREQ(wave->short_name, "w1");
    EXPECT_STREQ(wave->choices[35], "P:Chant");
    const auto* carrier = organ.get_param_props(66);
    // The two parameters share one list, compared by address. The carrier's range ends at 27, so
    // it uses only the beginning of a list that reaches at least entry 35.
    EXPECT_EQ(carrier->choices, wave->choices);
    EXPECT_EQ(carrier->max, 27.f);
    // Valid indices run from 0 to 124; the parameter count itself is the first one out of range
    // and gives null.
    EXPECT_EQ(organ.get_param_props(125), nullptr);

    struct Case {
        int index;
        zov::test::ParamRecord record;
    };
    // After the two names come default, minimum and maximum: transpose starts at -12 in a range of
    // -24 to 24. The first and the last parameter are among the cases, so a shift at either end of
    // the table shows.
    const Case cases[] = {
        {0, {"l1", "16'", 8, 0, 8, 80, 0x210}},
        {7, {"l8", "1 1/3'", 0, 0, 8, 80, 0x210}},
        {17, {"f9", "Freq 9", 16, 1, 32, 32, 0x111}},
        {35, {"detune9", "Detune 9", 0, -100, 100, 401, 0x6000110}},
        {53, {"pan9", "Pan 9", 0, -1, 1, 201, 0x140}},
        {63, {"foldnote", "Foldover", 108, 0, 127, 128, 0xa000101}},
        {78, {"master", "Volume", 0.1f, 0, 1, 100, 0x140130}},
        {81, {"f1_env1", "F1 Env1", 8000, -10800, 10800, 0, 0x6000110}},
        {88, {"f2_env2", "F2 Env2", 8000, -10800, 10800, 0, 0x6000110}},
        {89, {"f2_env3", "F2 Env3", 0, -10800, 10800, 0, 0x6000110}},
        {90, {"f2_keyf", "F2 KeyFollow", 0, 0, 2, 0, 0x40}},
        {104, {"adsr3_d", "EG3 Decay", 350, 10, 20000, 0, 0x5000120}},
        {108, {"eg3_amp_ctl", "EG3 To Amp", 0, 0, 4, 0, 0x401}},
        {115, {"transpose", "Transpose", -12, -24, 24, 49, 0x7000111}},
        {124, {"midi", "MIDI Channel", 0, 0, 16, 0, 0x111}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        zov::test::expectRecord(organ.get_param_props(c.index), c.record);
    }
}

TEST(OrganMetadata, ChoiceListsCoverTheirRanges) {
    // Every choice parameter names each of its values; reading them all also
    // shows the lists are as long as the ranges say.
    const effects::organ_metadata organ;
    int with_choices = 0;
    for (int i = 0; i < organ.get_param_count(); ++i) {
        const auto* p = organ.get_param_props(i);
        EXPECT_LE(p->min, p->default_value) << i;
        EXPECT_GE(p->max, p->default_value) << i;
        if (!p->choices) {
            continue;
        }
        ++with_choices;
        // Entry 0 belongs to the parameter's minimum, and both ends of the range count: a range of
        // 0 to 27 reads 28 names.
        for (int v = 0; v <= static_cast<int>(p->max - p->min); ++v) {
            // Has to stop the test on null, since the next line builds a string from the pointer.
            ASSERT_NE(p->choices[v], nullptr) << i;
            EXPECT_GT(std::string(p->choices[v]).size(), 0u) << i;
        }
    }
    // A parameter that lost its list would simply be skipped above; this total of 28 is what
    // notices it.
    EXPECT_EQ(with_choices, 9 + 9 + 2 + 1 + 2 + 3 + 2);
}

TEST(TransientDesignerTable, RecordsAndEndMarker) {
    const auto& t = effects::transient_designer_param_props;
    EXPECT_STREQ(t[0].short_name, "bypass");
    EXPECT_STREQ(t[14].short_name, "sustain_threshold");
    // The limits here are powers of two, 1/1024 for this one and 1/4096 for entry 18, which a
    // float holds exactly, so plain equality is enough.
    EXPECT_EQ(t[14].min, 0.0009765625f);
    EXPECT_STREQ(t[18].name, "Threshold");
    EXPECT_EQ(t[18].default_value, 1.f / 4096);
    EXPECT_EQ(t[18].min, 1.f / 4096);
    EXPECT_EQ(t[18].flags, 0xe100130u);
    EXPECT_STREQ(t[20].choices[3], "Release");
    EXPECT_STREQ(t[24].choices[3], "36dB");
    EXPECT_EQ(t[23].choices, t[24].choices);
    EXPECT_STREQ(t[25].short_name, "listen");
    // The records are entries 0 to 25. Entry 26 is empty, so a walk that does not know the length
    // can stop at the null name.
    const auto& end = t[26];
    EXPECT_EQ(end.default_value, 0.f);
    EXPECT_EQ(end.max, 0.f);
    EXPECT_EQ(end.flags, 0u);
    EXPECT_EQ(end.choices, nullptr);
    EXPECT_EQ(end.short_name, nullptr);
    EXPECT_EQ(end.name, nullptr);
}

}  // namespace
