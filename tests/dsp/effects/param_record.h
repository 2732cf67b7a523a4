#pragma once

#include "dsp/effects/param_props_entry.h"
#include "dsp/effects/plugin_metadata_iface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>

namespace zov::test {

// A parameter record as a table row, for comparing against the library's
// tables field by field.
struct ParamRecord {
    const char* short_name;
    const char* name;
    float default_value;
    float min;
    float max;
    float step;
    unsigned int flags;
};

// The rows of the four level meters and four clip lights of a stereo effect.
inline constexpr std::array<ParamRecord, 8> stereoMeterRecords{{
    {"meter_inL", "Meter-InL", 0, 0, 1, 0, 0x1284730},
    {"meter_inR", "Meter-InR", 0, 0, 1, 0, 0x1284730},
    {"meter_outL", "Meter-OutL", 0, 0, 1, 0, 0x1284730},
    {"meter_outR", "Meter-OutR", 0, 0, 1, 0, 0x1284730},
    {"clip_inL", "0dB-InL", 0, 0, 1, 0, 0x280800},
    {"clip_inR", "0dB-InR", 0, 0, 1, 0, 0x280800},
    {"clip_outL", "0dB-OutL", 0, 0, 1, 0, 0x280800},
    {"clip_outR", "0dB-OutR", 0, 0, 1, 0, 0x280800},
}};

// One table from its parts, in order.
template <std::size_t... N>
std::array<ParamRecord, (N + ...)> joinRecords(const std::array<ParamRecord, N>&... parts) {
    std::array<ParamRecord, (N + ...)> all{};
    auto out = all.begin();
    ((out = std::copy(parts.begin(), parts.end(), out)), ...);
    return all;
}

inline void expectRecord(const effects::param_props_entry* p, const ParamRecord& r) {
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->short_name, r.short_name);
    EXPECT_STREQ(p->name, r.name);
    EXPECT_EQ(p->default_value, r.default_value);
    EXPECT_EQ(p->min, r.min);
    EXPECT_EQ(p->max, r.max);
    EXPECT_EQ(p->step, r.step);
    EXPECT_EQ(p->flags, r.flags);
}

// Every row of a module's table, and nothing after the last.
template <std::size_t N>
void expectTable(const effects::plugin_metadata_iface& m, const std::array<ParamRecord, N>& table) {
    ASSERT_EQ(m.get_param_count(), static_cast<int>(N));
    for (std::size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(i);
        expectRecord(m.get_param_props(static_cast<int>(i)), table[i]);
    }
    EXPECT_EQ(m.get_param_props(static_cast<int>(N)), nullptr);
}

// What a stereo effect of the library answers about itself: two inputs and
// two outputs named "In L", "In R", "Out L", "Out R", real time, every
// parameter a control input and none noisy, no commands, no graphs.
struct StereoEffectFacts {
    const char* name;
    const char* id;
    const char* label;
    int param_count;
    unsigned int catalogue_id;
    const char* catalogue_label;
    const char* plugin_type;
    bool midi = false;
};

inline void expectStereoEffect(const effects::plugin_metadata_iface& m, const StereoEffectFacts& f) {
    EXPECT_STREQ(m.get_name(), f.name);
    EXPECT_STREQ(m.get_id(), f.id);
    EXPECT_STREQ(m.get_label(), f.label);
    EXPECT_EQ(m.get_param_count(), f.param_count);
    EXPECT_EQ(m.get_input_count(), 2);
    EXPECT_EQ(m.get_output_count(), 2);
    EXPECT_EQ(m.get_param_port_offset(), 4);
    EXPECT_FALSE(m.get_inputs_optional());
    EXPECT_FALSE(m.get_outputs_optional());
    EXPECT_TRUE(m.is_rt_capable());
    EXPECT_EQ(m.get_midi(), f.midi);
    EXPECT_FALSE(m.requires_midi());
    EXPECT_FALSE(m.requires_instance_access());
    EXPECT_TRUE(m.get_simulate_stereo_input());
    EXPECT_TRUE(m.sends_live_updates());
    EXPECT_EQ(m.get_commands(), nullptr);
    for (int i = 0; i < f.param_count; ++i) {
        EXPECT_TRUE(m.is_cv(i)) << i;
        EXPECT_FALSE(m.is_noisy(i)) << i;
    }
    const char* const* ports = m.get_port_names();
    EXPECT_STREQ(ports[0], "In L");
    EXPECT_STREQ(ports[1], "In R");
    EXPECT_STREQ(ports[2], "Out L");
    EXPECT_STREQ(ports[3], "Out R");
    const effects::plugin_info_record& info = m.get_plugin_info();
    EXPECT_EQ(info.id, f.catalogue_id);
    EXPECT_STREQ(info.label, f.catalogue_label);
    EXPECT_STREQ(info.plugin_type, f.plugin_type);
}

}  // namespace zov::test
