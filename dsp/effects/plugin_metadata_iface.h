#pragma once

#include "dsp/effects/host_interfaces.h"
#include "dsp/effects/param_props_entry.h"
#include "dsp/effects/plugin_info_record.h"

namespace effects {

// What a host can ask about an effect without running it. All answers are
// constant and may be read from any thread.
class plugin_metadata_iface {
public:
    virtual const char* get_name() const = 0;   // identifier-like: "multichorus"
    virtual const char* get_id() const = 0;
    virtual const char* get_label() const = 0;  // display label: "Multi Chorus"
    virtual int get_param_count() const = 0;
    virtual int get_input_count() const = 0;
    virtual int get_output_count() const = 0;
    virtual bool get_inputs_optional() const = 0;
    virtual bool get_outputs_optional() const = 0;
    virtual bool is_rt_capable() const = 0;
    virtual bool get_midi() const = 0;  // takes MIDI input
    virtual bool requires_midi() const = 0;
    virtual bool requires_instance_access() const = 0;
    // Index of the first parameter port when ports and parameters are
    // numbered together (inputs + outputs).
    virtual int get_param_port_offset() const = 0;
    // The effect's command table (ending with an all-null record), or null.
    virtual const plugin_command_info* get_commands() const { return nullptr; }
    // The index-th parameter record, or null for an index outside the table.
    virtual const param_props_entry* get_param_props(int index) const = 0;
    // get_input_count() + get_output_count() names, inputs first.
    virtual const char* const* get_port_names() const = 0;
    virtual const plugin_info_record& get_plugin_info() const = 0;
    virtual bool is_cv(int index) const = 0;
    virtual bool is_noisy(int index) const = 0;
    virtual const table_metadata_iface* get_table_metadata_iface(const char* key) const {
        (void)key;
        return nullptr;
    }
    virtual bool get_simulate_stereo_input() const = 0;
    virtual bool sends_live_updates() const = 0;
    virtual ~plugin_metadata_iface() = default;
};

}  // namespace effects
