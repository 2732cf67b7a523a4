/*
 * Multiplies each channel by its own modulating oscillator and lets two further LFOs steer the
 * result. apply_params sets all four from the parameter values. For each sample, render can let
 * lfo1 move the modulators' frequency and detune, and lfo2 move lfo1's rate and the modulation
 * depth; then all four advance together. Frequencies set while rendering last until the next
 * apply_params, which writes the plain settings back. That method also acts on the reset buttons,
 * which params_reset releases afterwards.
 */
#include "dsp/effects/ringmodulator_audio_module.h"

#include "dsp/primitives.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace effects {

namespace {

// lo..hi for an LFO value v of -1..1.
float sweep(float lo, float hi, float v) noexcept {
    // A v of -1 gives lo and 1 gives hi; with lo 100, hi 1000 and v 0 the result is 550. A hi
    // below lo just turns the sweep round.
    return (hi - lo) * ((v + 1) / 2) + lo;
}

// The frequency ratio of one cent, set before anything renders.
const float one_cent = std::pow(2.f, 1.f / 1200);

// The frequency ratio of c cents.
float detune_factor(float cents) noexcept {
    // Equal cents up and down give reciprocal factors: 600 gives about 1.414 and -600 about 0.707.
    return std::pow(one_cent, cents);
}

}  // namespace

ringmodulator_audio_module::ringmodulator_audio_module() {
    defaults();
    bind_params(values);
    activate();
}

void ringmodulator_audio_module::defaults() noexcept {
    // Separate runs leave the values between them untouched; the single assignments come last so
    // that no copy overwrites them.
    copy_defaults(values, par_bypass, par_level_out);
    copy_defaults(values, par_mod_mode, par_lfo1_mod_detune_active);
    copy_defaults(values, par_lfo2_mode, par_lfo2_mod_amount_active);
    values[par_mod_phase] = 0;
    values[par_lfo1_mod_freq_hi] = 1000;
}

void ringmodulator_audio_module::activate() {
    active = true;
    for (dsp::simple_lfo* lfo : {&lfo1, &lfo2, &mod_l, &mod_r}) {
        lfo->activate();
    }
    params_changed();
}

void ringmodulator_audio_module::deactivate() {
    active = false;
    for (dsp::simple_lfo* lfo : {&lfo1, &lfo2, &mod_l, &mod_r}) {
        lfo->deactivate();
    }
}

void ringmodulator_audio_module::set_sample_rate(unsigned int sr) {
    // The oscillators receive the new rate through apply_params, so activate or params_changed
    // must follow before rendering.
    srate = sr;
    meters.init_stereo(params, par_meter_inL, par_clip_inL, srate);
}

void ringmodulator_audio_module::apply_params() {
    const auto mode_of = [this](int index) { return dsp::truncate_to_int(values[index]); };
    // Amount 1 leaves the oscillator values at their full -1..1, which sweep expects; render
    // applies the modulation depth itself.
    lfo1.set_params(values[par_lfo1_freq], mode_of(par_lfo1_mode), 0, srate, 1, 1);
    lfo2.set_params(values[par_lfo2_freq], mode_of(par_lfo2_mode), 0, srate, 1, 1);
    const float freq = values[par_mod_freq];
    // Half goes up on the left and half down on the right, so the two lie the full detune apart:
    // 1000 Hz with 1200 cents gives about 1414 and 707 Hz.
    const float half_detune = values[par_mod_detune] / 2;
    mod_l.set_params(freq * detune_factor(half_detune), mode_of(par_mod_mode), 0, srate, 1, 1);
    mod_r.set_params(freq * detune_factor(-half_detune), mode_of(par_mod_mode), values[par_mod_phase],
                     srate, 1, 1);
    reset_pending = false;
    if (values[par_lfo1_reset] >= 0.5f) {
        reset_pending = true;
        lfo1.set_phase(0);
    }
    if (values[par_lfo2_reset] >= 0.5f) {
        reset_pending = true;
        lfo2.set_phase(0);
    }
}

void ringmodulator_audio_module::params_reset() {
    if (reset_pending) {
        values[par_lfo1_reset] = 0;
        values[par_lfo2_reset] = 0;
        reset_pending = false;
    }
}

unsigned int ringmodulator_audio_module::render(unsigned int offset, unsigned int numsamples,
                                                unsigned int, unsigned int outputs_mask) {
    if (!all_ports_bound()) {
        return 0;
    }
    const float* const in_l = ins[0] + offset;
    const float* const in_r = ins[1] + offset;
    float* const out_l = outs[0] + offset;
    float* const out_r = outs[1] + offset;
    // The highest value each LFO reached in this call, 0..1.
    float activity1 = 0;
    float activity2 = 0;
    if (bypass.update(values[par_bypass] > 0.5f, numsamples)) {
        bypass.crossfade(ins.data(), outs.data(), 2, offset, numsamples);
        for (dsp::simple_lfo* lfo : {&lfo1, &lfo2, &mod_l, &mod_r}) {
            lfo->advance(numsamples);
        }
        meters.process(std::array<float, 4>{});
    } else {
        const bool sweep_freq = values[par_lfo1_mod_freq_active] > 0.5f;
        const bool sweep_detune = values[par_lfo1_mod_detune_active] > 0.5f;
        const bool sweep_lfo1 = values[par_lfo2_lfo1_freq_active] > 0.5f;
        const bool sweep_amount = values[par_lfo2_mod_amount_active] > 0.5f;
        const bool listen = values[par_mod_listen] > 0.5f;
        const float level_in = values[par_level_in];
        const float level_out = values[par_level_out];
        // Blended sample by sample: run in place, the input is gone once the
        // output is written.
        const dsp::bypass::fade fade = bypass.slice_fade(numsamples);
        vumeters::stereo_feed metered(meters);
        for (unsigned int i = 0; i < numsamples; ++i) {
            const float v1 = lfo1.get_value();
            const float v2 = lfo2.get_value();
            float f = 0;
            if (sweep_freq) {
                f = sweep(values[par_lfo1_mod_freq_lo], values[par_lfo1_mod_freq_hi], v1);
                mod_l.set_freq(f);
                mod_r.set_freq(f);
            }
            if (sweep_detune) {
                const float d = sweep(values[par_lfo1_mod_detune_lo], values[par_lfo1_mod_detune_hi], v1);
                // f stays 0 when the frequency is not swept, and the fixed setting then serves as
                // the centre. This step must follow the frequency sweep, whose set_freq calls it
                // replaces.
                const float base = f != 0 ? f : values[par_mod_freq];
                mod_l.set_freq(base * detune_factor(d / 2));
                mod_r.set_freq(base * detune_factor(-d / 2));
            }
            if (sweep_lfo1) {
                // v1 has already been read, so the new rate first counts in the advance at the end
                // of this sample.
                lfo1.set_freq(sweep(values[par_lfo2_lfo1_freq_lo], values[par_lfo2_lfo1_freq_hi], v2));
            }
            const float a = sweep_amount
                                ? sweep(values[par_lfo2_mod_amount_lo], values[par_lfo2_mod_amount_hi], v2)
                                : values[par_mod_amount];
            const float l = in_l[i] * level_in;
            const float r = in_r[i] * level_in;
            const float m_l = mod_l.get_value() * a;
            const float m_r = mod_r.get_value() * a;
            // Before the output level, the gain is a * modulator + 1 - a: at a = 1 pure ring
            // modulation, at a = 0 the input unchanged, and at a = 0.5 a modulator value of -1
            // gives silence. Listening drops the input, so a = 0 is then silent.
            const float left = (listen ? m_l : l * m_l + l * (1 - a)) * level_out;
            const float right = (listen ? m_r : r * m_r + r * (1 - a)) * level_out;
            out_l[i] = fade(left, in_l[i], i);
            out_r[i] = fade(right, in_r[i], i);
            activity1 = std::max(activity1, v1 / 2 + 0.5f);
            activity2 = std::max(activity2, v2 / 2 + 0.5f);
            for (dsp::simple_lfo* lfo : {&lfo1, &lfo2, &mod_l, &mod_r}) {
                lfo->advance(1);
            }
            metered.add(l, r, left, right);
        }
    }
    // Written when bypassed too, where both are still 0, so the last reading does not linger.
    values[par_lfo1_activity] = activity1;
    values[par_lfo2_activity] = activity2;
    meters.fall(numsamples);
    return outputs_mask;
}

}  // namespace effects
