#pragma once

#include "dsp/effects/plugin_metadata.h"

namespace effects {

// The metadata of the family's organ instrument: 125 parameters (nine
// drawbars with frequency, wave, detune, phase, pan and routing each,
// percussion, two filters, three envelopes, vibrato and global settings),
// no inputs, two outputs, MIDI in required, and one command. This library
// has no organ module; the metadata describes it.
class organ_metadata : public plugin_metadata<organ_metadata> {
public:
    enum : int { in_count = 0, out_count = 2, param_count = 125 };
    static constexpr bool support_midi = true;
    static constexpr bool require_midi = true;

    static const char* impl_get_name() { return "organ"; }
    static const char* impl_get_id() { return "organ"; }
    static const char* impl_get_label() { return "Organ"; }

    // The 36 wave names, in value order; some parameters use the first 28.
    static const char* const wave_names[36];

    static const param_props_entry param_props[param_count];
    static const char* const port_names[in_count + out_count];
    static const plugin_info_record& plugin_info;

    // "cmd_panic", then the all-null end record.
    static const plugin_command_info commands[2];
    const plugin_command_info* get_commands() const override { return commands; }
};

}  // namespace effects
