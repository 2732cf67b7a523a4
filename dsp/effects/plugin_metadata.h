#pragma once

#include "dsp/effects/plugin_metadata_iface.h"
#include "dsp/primitives.h"

namespace effects {

// Turns the static facts of a metadata class into the metadata interface.
// Metadata supplies: impl_get_name(), impl_get_id(), impl_get_label();
// in_count, out_count, param_count; the static tables param_props
// (param_count records), port_names (in_count + out_count) and plugin_info;
// and any capability constant that differs from the defaults below (a
// real-time stereo effect without MIDI) by declaring its own.
template <class Metadata>
class plugin_metadata : public plugin_metadata_iface {
public:
    static constexpr bool inputs_optional = false;
    static constexpr bool outputs_optional = false;
    static constexpr bool rt_capable = true;
    static constexpr bool support_midi = false;
    static constexpr bool require_midi = false;
    static constexpr bool require_instance_access = false;
    static constexpr bool simulate_stereo_input = true;
    static constexpr bool live_updates = true;

    const char* get_name() const override { return Metadata::impl_get_name(); }
    const char* get_id() const override { return Metadata::impl_get_id(); }
    const char* get_label() const override { return Metadata::impl_get_label(); }
    int get_param_count() const override { return Metadata::param_count; }
    int get_input_count() const override { return Metadata::in_count; }
    int get_output_count() const override { return Metadata::out_count; }
    bool get_inputs_optional() const override { return Metadata::inputs_optional; }
    bool get_outputs_optional() const override { return Metadata::outputs_optional; }
    bool is_rt_capable() const override { return Metadata::rt_capable; }
    bool get_midi() const override { return Metadata::support_midi; }
    bool requires_midi() const override { return Metadata::require_midi; }
    bool requires_instance_access() const override { return Metadata::require_instance_access; }
    int get_param_port_offset() const override { return Metadata::in_count + Metadata::out_count; }
    const param_props_entry* get_param_props(int index) const override {
        if (index < 0 || index >= Metadata::param_count) {
            return nullptr;
        }
        return &Metadata::param_props[index];
    }
    const char* const* get_port_names() const override { return Metadata::port_names; }
    const plugin_info_record& get_plugin_info() const override { return Metadata::plugin_info; }
    bool is_cv(int) const override { return true; }
    bool is_noisy(int) const override { return false; }
    bool get_simulate_stereo_input() const override { return Metadata::simulate_stereo_input; }
    bool sends_live_updates() const override { return Metadata::live_updates; }

    // v limited to the range of parameter `index` (0 <= index < param_count);
    // NaN gives the low end. For values that must stay in range whatever a
    // host wrote.
    static float within_range(int index, float v) noexcept {
        const param_props_entry& p = Metadata::param_props[index];
        return dsp::within(v, p.min, p.max);
    }

    // Writes the table defaults of parameters first..last into values[first]
    // .. values[last] (indexes within the table).
    static void copy_defaults(float* values, int first, int last) noexcept {
        for (int i = first; i <= last; ++i) {
            values[i] = Metadata::param_props[i].default_value;
        }
    }
};

}  // namespace effects
