/*
 * Turns the parameter values into settings for two LFOs and multiplies each channel by its own.
 * apply_params derives one common rate and hands it to both LFOs, which differ only in phase
 * offset; render then reads the LFO values sample by sample and advances them. The reset button
 * spans two calls: apply_params acts on it and params_reset releases it, so they must run in that
 * order.
 */
#include "dsp/effects/pulsator_audio_module.h"

#include "dsp/periodic.h"
#include "dsp/primitives.h"

#include <algorithm>
#include <array>

namespace effects {

pulsator_audio_module::pulsator_audio_module() {
    defaults();
    bind_params(values);
    activate();
}

void pulsator_audio_module::defaults() noexcept {
    // The two runs, 0..2 and 11..22, step over the meter outputs at 3..10. The offsets are
    // assigned afterwards because the second run writes the table's 0 and 0.5 to them.
    copy_defaults(values, par_bypass, par_level_out);
    copy_defaults(values, par_mode, par_bpm_host);
    values[par_offset_l] = 0.5f;
    values[par_offset_r] = 0;
}

void pulsator_audio_module::activate() {
    active = true;
    lfo_l.activate();
    lfo_r.activate();
    params_changed();
}

void pulsator_audio_module::deactivate() {
    active = false;
    lfo_l.deactivate();
    lfo_r.deactivate();
}

void pulsator_audio_module::set_sample_rate(unsigned int sr) {
    srate = sr;
    // Set directly, because apply_params does not compare the sample rate and may return before it
    // reaches set_params.
    lfo_l.srate = sr;
    lfo_r.srate = sr;
    meters.init_stereo(params, par_meter_inL, par_clip_inL, srate);
}

void pulsator_audio_module::apply_params() {
    // The flag describes this call alone, so params_reset has to run before the next one, or a
    // Reset still at 1 would not be released.
    changed = false;
    if (values[par_reset] >= 0.5f) {
        if (reset_latch != 1) {
            changed = true;
            lfo_l.set_phase(0);
            lfo_r.set_phase(0);
            reset_latch = 1;
        }
    } else {
        reset_latch = 0;
    }

    // The value field of the unit "Timing" names: BPM, ms, Hz or host BPM.
    const int unit = std::clamp(dsp::truncate_to_int(values[par_timing]), 0, 3);
    // The four rate fields lie side by side in the order of the units, so unit 2 reads
    // values[par_bpm + 2], which is par_hz; its default of 2 gives 2 Hz.
    const auto freq = static_cast<float>(
        dsp::convert_periodic(values[par_bpm + unit], static_cast<dsp::periodic_unit>(unit), dsp::UNIT_HZ));
    if (freq != last_freq) {
        last_freq = freq;
        changed = true;
    }

    // The first call gets past this test whatever the settings: last_mode and the last offsets
    // start at -1, outside the ranges the values are held to.
    if (values[par_mode] == static_cast<float>(last_mode) &&
        values[par_amount] == static_cast<float>(last_amount) && values[par_offset_l] == last_offset_l &&
        values[par_offset_r] == last_offset_r && values[par_pwidth] == static_cast<float>(last_pwidth) &&
        !changed) {
        return;
    }
    static constexpr float widths[] = {0.125f, 0.25f, 0.5f, 1.f, 2.f};
    const int width = dsp::truncate_to_int(values[par_pwidth]);
    const float pwidth = width >= 0 && width <= 4 ? widths[width] : 1.f;
    const int mode = dsp::truncate_to_int(values[par_mode]);
    lfo_l.set_params(freq, mode, values[par_offset_l], srate, values[par_amount], pwidth);
    lfo_r.set_params(freq, mode, values[par_offset_r], srate, values[par_amount], pwidth);
    last_mode = mode;
    last_amount = dsp::truncate_to_int(values[par_amount]);
    last_offset_l = values[par_offset_l];
    last_offset_r = values[par_offset_r];
    last_pwidth = width;
}

void pulsator_audio_module::params_reset() {
    if (changed) {
        values[par_reset] = 0;
        changed = false;
    }
}

unsigned int pulsator_audio_module::render(unsigned int offset, unsigned int numsamples,
                                           unsigned int, unsigned int outputs_mask) {
    if (!all_ports_bound()) {
        return 0;
    }
    const float* const in_l = ins[0] + offset;
    const float* const in_r = ins[1] + offset;
    float* const out_l = outs[0] + offset;
    float* const out_r = outs[1] + offset;
    if (bypass.update(values[par_bypass] > 0.5f, numsamples)) {
        bypass.crossfade(ins.data(), outs.data(), 2, offset, numsamples);
        // Keeps the phases running, so the modulation resumes where it would have been without the
        // bypass.
        lfo_l.advance(numsamples);
        lfo_r.advance(numsamples);
        meters.process(std::array<float, 4>{});
    } else {
        const float level_in = values[par_level_in];
        const float level_out = values[par_level_out];
        const bool mono = values[par_mono] > 0.5f;
        // The LFO values are already scaled by the amount: the gain is
        // (value + a) / 2 + 1 - a.
        const float a = values[par_amount];
        // Blended sample by sample: run in place, the input is gone once the
        // output is written.
        const dsp::bypass::fade fade = bypass.slice_fade(numsamples);
        vumeters::stereo_feed metered(meters);
        for (unsigned int i = 0; i < numsamples; ++i) {
            const float dry_l = in_l[i];
            const float dry_r = in_r[i];
            float l = dry_l * level_in;
            float r = dry_r * level_in;
            if (mono) {
                l = r = (l + r) * 0.5f;
            }
            // With a = 0.5 the scaled LFO runs from -0.5 to 0.5: at the top the gain is 0.25 +
            // 0.25 + 0.5 = 1, at the bottom -0.25 + 0.25 + 0.5 = 0.5.
            const float left = (l * (lfo_l.get_value() * 0.5f + a / 2) + l * (1 - a)) * level_out;
            const float right = (r * (lfo_r.get_value() * 0.5f + a / 2) + r * (1 - a)) * level_out;
            out_l[i] = fade(left, dry_l, i);
            out_r[i] = fade(right, dry_r, i);
            lfo_l.advance(1);
            lfo_r.advance(1);
            metered.add(l, r, left, right);
        }
    }
    meters.fall(numsamples);
    return outputs_mask;
}

}  // namespace effects
