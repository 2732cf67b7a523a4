/*
 * Maps a filter mode number to its display text by position alone: mode 4 reads "24dB/oct
 * Highpass", so reordering entries mislabels modes.
 */
#include "dsp/effects/filter_choices.h"

namespace effects {

const char* const filter_choices[13] = {
    "12dB/oct Lowpass",   "24dB/oct Lowpass",   "36dB/oct Lowpass",    "12dB/oct Highpass",
    "24dB/oct Highpass",  "36dB/oct Highpass",  "6dB/oct Bandpass",    "12dB/oct Bandpass",
    "18dB/oct Bandpass",  "6dB/oct Bandreject", "12dB/oct Bandreject", "18dB/oct Bandreject",
    "Allpass",
};

}  // namespace effects
