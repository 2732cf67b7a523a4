#pragma once

#include <cstdint>

namespace effects {

// The catalogue entry of one effect of the family.
struct plugin_info_record {
    std::uint32_t id;        // numeric identifier; several effects share one
    const char* label;       // key without blanks: "MultiChorus"
    const char* name;        // display name: "Zov Multi Chorus"
    const char* maker;
    const char* rights;
    const char* plugin_type; // category: "ModulatorPlugin"
};

// A command an effect offers its host (the organ's "Panic!"). Tables of them
// end with an all-null record.
struct plugin_command_info {
    const char* name;
    const char* label;
    const char* description;
};

}  // namespace effects
