// The kernel's half of the chorus module: how a normalised parameter value
// (0..1, as the audio unit's parameter tree holds it) becomes the module's
// own parameter value and reaches both engines directly, without a full
// params_changed pass. Each step touches only what its parameter changes,
// and every step gives the same result when repeated with the same value.

#include "dsp/effects/multichorus_audio_module.h"
#include "dsp/fixed_point.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace effects {

namespace {

// Toward zero, saturating; NaN gives 0.
int wholePart(float v) noexcept {
    if (!(v == v)) {
        return 0;
    }
    if (v >= 2147483648.f) {
        return std::numeric_limits<int>::max();
    }
    if (v < -2147483648.f) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(v);
}

// `base + (span * v - base)`, raised to `base` when below: the floor of a
// range whose top is not limited.
float atLeast(float base, float span, float v) noexcept {
    const float mapped = base + (span * v - base);
    return mapped < base ? base : mapped;
}

constexpr float kOneDegree = 0.0027777778f;  // 1 / 360

}  // namespace

void multichorus_audio_module::setParameter(int index, float value) {
    const auto both = [this](auto&& apply) {
        apply(left);
        apply(right);
    };
    // The LFO's voice count as the engines hold it (they keep it within 1..8).
    const auto voiceCount = [this] { return std::clamp(wholePart(values[par_voices]), 1, 8); };
    const auto interVoicePhase = [this](int voices) {
        const float spread = values[par_vphase] * kOneDegree;
        const int quotient = 4096 / std::max(voices - 1, 1);
        right.lfo.vphase = static_cast<double>(spread * static_cast<float>(quotient));
        left.lfo.vphase = right.lfo.vphase;
    };
    const auto stereoPhase = [this] {
        const float r = values[par_stereo] * kOneDegree;
        if (std::fabs(r - right_phase) > 0.0001f) {
            right.lfo.phase = left.lfo.phase;
            right.lfo.phase += dsp::fixed_point<unsigned int, 20>(static_cast<double>(r * 4096));
            right_phase = r;
        }
    };
    const auto bandPass = [this] {
        if (values[par_freq] != last_freq || values[par_freq2] != last_freq2 || values[par_q] != last_q) {
            apply_band_pass();
            last_freq = values[par_freq];
            last_freq2 = values[par_freq2];
            last_q = values[par_q];
        }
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
            stereoPhase();
            bandPass();
            break;
        case 4: {
            values[par_voices] = std::max(1.f + 7.f * value, 1.f);  // 8 voices only at exactly 1
            const int voices = voiceCount();
            const float overlap = values[par_overlap];
            both([voices, overlap](engine& e) {
                e.lfo.set_voices(static_cast<unsigned int>(voices));
                e.lfo.set_overlap(overlap);
            });
            interVoicePhase(voices);
            break;
        }
        case 5:
            values[par_vphase] = 360.f * value;
            interVoicePhase(voiceCount());
            break;
        case 6:
            values[par_freq] = atLeast(10.f, 20000.f, value);
            bandPass();
            break;
        case 7:
            values[par_freq2] = atLeast(10.f, 20000.f, value);
            bandPass();
            break;
        case 8:
            values[par_q] = atLeast(0.125f, 8.f, value);
            bandPass();
            break;
        case 9:
            values[par_overlap] = value;
            both([value](engine& e) { e.lfo.set_overlap(value); });
            break;
        case 10: {
            values[par_lfo] = value;
            const int running = wholePart(value);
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
