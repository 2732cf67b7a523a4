/*
 * Constant data only: the parameter table and the name lists some of its rows point to. Rows are
 * found by position, so their order must agree with the index constants in the header. The lists
 * stay local, while the table is visible to other code through the header's extern declaration.
 */
#include "dsp/effects/transient_designer_props.h"

#include "dsp/effects/common_params.h"

namespace effects {

namespace {

// One name per value in the view row's range of 0 to 3; change the list and that limit together.
const char* const view_names[] = {"Output", "Envelope", "Attack", "Release"};
const char* const filter_mode_names[] = {"Off", "12dB", "24dB", "36dB"};

// 2^-12, the quietest threshold the display shows.
constexpr float display_floor = 1.f / 4096.f;

}  // namespace

// Rows count from bypass at 0, which puts lookahead at 19. An extra row fails to compile, but a
// missing one silently leaves a second zeroed record at the end.
const param_props_entry transient_designer_param_props[transient_designer_param_count + 1] = {
    {0, 0, 1, 0, 0x302, nullptr, "bypass", "Bypass"},
    level_in_param,
    level_out_param,
    meter_in_l_param,
    meter_in_r_param,
    meter_out_l_param,
    meter_out_r_param,
    clip_in_l_param,
    clip_in_r_param,
    clip_out_l_param,
    clip_out_r_param,
    {1, 0, 1, 0, 0x2100140, nullptr, "mix", "Mix"},
    {30, 1, 500, 0, 0x5000120, nullptr, "attack_time", "Attack Time"},
    {0, -1, 1, 0, 0x2100140, nullptr, "attack_boost", "Attack Boost"},
    {1, 0.0009765625f, 1, 0, 0xe100130, nullptr, "sustain_threshold", "Sustain Threshold"},
    {300, 1, 5000, 0, 0x5000120, nullptr, "release_time", "Release Time"},
    {0, -1, 1, 0, 0x2100140, nullptr, "release_boost", "Release Boost"},
    {2000, 50, 5000, 0, 0x5000120, nullptr, "display", "Display"},
    {display_floor, display_floor, 1, 0, 0xe100130, nullptr, "display_threshold", "Threshold"},
    {0, 0, 100, 0, 0xc000111, nullptr, "lookahead", "Lookahead"},
    {0, 0, 3, 0, 0x403, view_names, "view", "View Mode"},
    {100, 20, 20000, 0, 0x3100120, nullptr, "hipass", "Highpass"},
    {5000, 20, 20000, 0, 0x3000120, nullptr, "lopass", "Lowpass"},
    {0, 0, 3, 0, 0x403, filter_mode_names, "hp_mode", "HP-Mode"},
    {0, 0, 3, 0, 0x403, filter_mode_names, "lp_mode", "LP-Mode"},
    {0, 0, 1, 0, 0x302, nullptr, "listen", "Listen"},
    {0, 0, 0, 0, 0, nullptr, nullptr, nullptr},
};

}  // namespace effects
