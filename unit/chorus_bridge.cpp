// The kernel's half of the chorus module: how a normalised parameter value
// (0..1, as the audio unit's parameter tree holds it) becomes the module's
// own parameter value and reaches both engines directly, without a full
// params_changed pass. Each step touches only what its parameter changes,
// and every step gives the same result when repeated with the same value.

#include "dsp/effects/multichorus_audio_module.h"
#include "dsp/primitives.h"

#include <algorithm>

namespace effects {

namespace {

// `base + (span * v - base)`, raised to `base` when below: the floor of a
// range whose top is not limited.
float atLeast(float base, float span, float v) noexcept {
    const float mapped = base + (span * v - base);
    return mapped < base ? base : mapped;
}

}  // namespace

void multichorus_audio_module::setParameter(int index, float value) {
    const auto both = [this](auto&& apply) {
        apply(left);
        apply(right);
    };
    switch (index) {
        case 0: {
            values[par_delay] = atLeast(0.1f, 10.f, value);
            const auto seconds = static_cast<float>(values[par_delay] / 1000.0);
            both([seconds](engine& e) { e.set_min_delay(seconds); });
            break;
        }
        case 1: {
            values[par_depth] = atLeast(0.1f, 10.f, value);
            const auto seconds = static_cast<float>(values[par_depth] / 1000.0);
            both([seconds](engine& e) { e.set_mod_depth(seconds); });
            break;
        }
        case 2: {
            values[par_rate] = atLeast(0.01f, 20.f, value);
            const float hz = values[par_rate];
            both([hz](engine& e) { e.set_rate(hz); });
            break;
        }
        case 3:
            values[par_stereo] = 360.f * value;
            apply_stereo_phase();
            apply_band_pass();
            break;
        case 4: {
            values[par_voices] = std::max(1.f + 7.f * value, 1.f);  // 8 voices only at exactly 1
            const int voices = voice_count();
            const float overlap = values[par_overlap];
            both([voices, overlap](engine& e) {
                e.lfo.set_voices(static_cast<unsigned int>(voices));
                e.lfo.set_overlap(overlap);
            });
            apply_voice_phase(voices);
            break;
        }
        case 5:
            values[par_vphase] = 360.f * value;
            apply_voice_phase(voice_count());
            break;
        case 6:
            values[par_freq] = atLeast(10.f, 20000.f, value);
            apply_band_pass();
            break;
        case 7:
            values[par_freq2] = atLeast(10.f, 20000.f, value);
            apply_band_pass();
            break;
        case 8:
            values[par_q] = atLeast(0.125f, 8.f, value);
            apply_band_pass();
            break;
        case 9:
            values[par_overlap] = value;
            both([value](engine& e) { e.lfo.set_overlap(value); });
            break;
        case 10: {
            values[par_lfo] = value;
            const int running = dsp::truncate_to_int(value);
            both([running](engine& e) { e.set_lfo_active(running); });
            break;
        }
        case 11:
            values[par_dryamount] = 4.f * value;
            both([this](engine& e) { e.set_dry(values[par_dryamount]); });
            break;
        case 12:
            values[par_amount] = 4.f * value;
            both([this](engine& e) { e.set_wet(values[par_amount]); });
            break;
        case 13:
            values[par_on] = value;  // read by every process call
            break;
        case 14:
            values[par_level_in] = value;
            break;
        case 15:
            values[par_level_out] = value;
            break;
        default:
            break;
    }
}

}  // namespace effects
