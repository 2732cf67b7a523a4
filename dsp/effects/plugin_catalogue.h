#pragma once

#include "dsp/effects/plugin_info_record.h"

#include <span>
#include <string_view>

namespace effects {

// The catalogue of the effect family: one record per effect, 53 in all,
// grouped by category. Constant data, readable from any thread.
inline constexpr int catalogue_size = 53;
extern const plugin_info_record plugin_catalogue[catalogue_size];

// Positions of the records that the library's own modules and metadata
// return from get_plugin_info().
enum catalogue_index : int {
    catalogue_flanger = 0,
    catalogue_phaser = 1,
    catalogue_multichorus = 2,
    catalogue_pulsator = 3,
    catalogue_ringmodulator = 4,
    catalogue_rotary_speaker = 14,
    catalogue_transient_designer = 47,
    catalogue_organ = 49,
};

// The record with this label, or null.
const plugin_info_record* find_plugin_info(std::string_view label) noexcept;

}  // namespace effects
