#include "dsp/effects/multichorus_audio_module.h"

#include "dsp/effects/modulation_units.h"
#include "dsp/effects/multichorus_parameter_map.h"
#include "dsp/fixed_point.h"
#include "dsp/primitives.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace effects {

namespace {

// A band-pass centre in Hz as designed at sample rate sr: moved to 0.45 of
// the rate when it reaches half the rate, where the design runs away.
// Centres below half the rate are stable and stay exactly as set, even
// close to it.
double band_pass_centre(float centre, unsigned int sr) noexcept {
    const double half = 0.5 * sr;
    return centre < half ? centre : 0.45 * sr;
}

}  // namespace

multichorus_audio_module::multichorus_audio_module() {
    defaults();
    for (int i = 0; i < param_count; ++i) {
        params[i] = &values[i];
    }
    activate();
}

void multichorus_audio_module::defaults() noexcept {
    for (int i = par_delay; i <= par_level_out; ++i) {
        values[i] = param_props[i].default_value;
    }
    values[par_lfo] = param_props[par_lfo].default_value;
}

void multichorus_audio_module::activate() {
    active = true;
    params_changed();
}

void multichorus_audio_module::deactivate() {
    active = false;
}

void multichorus_audio_module::set_sample_rate(unsigned int sr) {
    const int rate = static_cast<int>(std::min<unsigned int>(sr, std::numeric_limits<int>::max()));
    // What may fail comes first, so that a rate whose lines cannot be had
    // leaves the module as it was: the lines above 192 kHz, and the meters
    // on the first call.
    auto left_line = left.line_for(rate);
    auto right_line = right.line_for(rate);
    static const int levels[] = {par_meter_inL, par_meter_inR, par_meter_outL, par_meter_outR};
    static const int clips[] = {par_clip_inL, par_clip_inR, par_clip_outL, par_clip_outR};
    meters.init(params, levels, clips, 4, sr);
    srate = sr;
    right_phase = -1.f;
    last_freq = last_freq2 = last_q = -1.f;
    left.setup(rate, std::move(left_line));
    right.setup(rate, std::move(right_line));
    // A new rate is a new start: the filters' state means nothing under the
    // new design, and a unit set up again must sound as a new one does.
    for (engine* e : {&left, &right}) {
        e->reset();
        e->restart_levels();
    }
}

void multichorus_audio_module::reset() noexcept {
    left.reset();
    right.reset();
}

void multichorus_audio_module::apply_params() {
    // Levels, rate, delays and the LFO switch first, then the voices with
    // their lanes and spacing, the stereo phase and the band-pass design.
    static constexpr int order[] = {par_dryamount, par_amount, par_rate,    par_delay, par_depth,
                                    par_lfo,       par_voices, par_overlap, par_vphase, par_stereo,
                                    par_freq,      par_freq2,  par_q};
    for (const int index : order) {
        apply(index);
    }
}

void multichorus_audio_module::setParameter(int index, float value) noexcept {
    if (index < 0 || index >= static_cast<int>(multichorus_parameter_map.size())) {
        return;
    }
    const multichorus_parameter_row& row = multichorus_parameter_map[static_cast<std::size_t>(index)];
    values[row.slot] = multichorus_parameter_value(row, value);
    // Every value, not only this one: the steps it triggers read others.
    hold_params();
    apply(row.slot);
}

void multichorus_audio_module::apply(int index) noexcept {
    const auto both = [this](auto&& set) {
        set(left);
        set(right);
    };
    switch (index) {
        case par_delay: {
            const float seconds = delay_seconds(values[par_delay]);
            both([seconds](engine& e) { e.set_min_delay(seconds); });
            break;
        }
        case par_depth: {
            const float seconds = delay_seconds(values[par_depth]);
            both([seconds](engine& e) { e.set_mod_depth(seconds); });
            break;
        }
        case par_rate:
            both([hz = values[par_rate]](engine& e) { e.set_rate(hz); });
            break;
        case par_stereo:
            apply_stereo_phase();
            apply_band_pass();
            break;
        case par_voices: {
            const int voices = voice_count();
            both([voices, overlap = values[par_overlap]](engine& e) {
                e.lfo.set_voices(static_cast<unsigned int>(voices));
                e.lfo.set_overlap(overlap);
            });
            apply_voice_phase(voices);
            break;
        }
        case par_vphase:
            apply_voice_phase(voice_count());
            break;
        case par_freq:
        case par_freq2:
        case par_q:
            apply_band_pass();
            break;
        case par_overlap:
            both([overlap = values[par_overlap]](engine& e) { e.lfo.set_overlap(overlap); });
            break;
        case par_lfo:
            both([running = dsp::truncate_to_int(values[par_lfo])](engine& e) { e.set_lfo_active(running); });
            break;
        case par_dryamount:
            both([dry = values[par_dryamount]](engine& e) { e.set_dry(dry); });
            break;
        case par_amount:
            both([wet = values[par_amount]](engine& e) { e.set_wet(wet); });
            break;
        default:
            // Active and the gains are read by every process call; the rest
            // are outputs.
            break;
    }
}

int multichorus_audio_module::voice_count() const noexcept {
    return dsp::truncate_to_int(values[par_voices]);
}

void multichorus_audio_module::apply_voice_phase(int voices) noexcept {
    // The last voice runs about `vphase` degrees ahead of the first; its
    // neighbours 1 / (voices - 1) of that apart.
    const float spread = values[par_vphase] * one_degree;
    const int quotient = 4096 / std::max(voices - 1, 1);
    right.lfo.vphase = static_cast<double>(spread * static_cast<float>(quotient));
    left.lfo.vphase = right.lfo.vphase;
}

void multichorus_audio_module::apply_stereo_phase() noexcept {
    const float r = values[par_stereo] * one_degree;
    if (std::fabs(r - right_phase) > 0.0001f) {
        right.lfo.phase = left.lfo.phase;
        right.lfo.phase += dsp::fixed_point<unsigned int, 20>(static_cast<double>(r * 4096));
        right_phase = r;
    }
}

void multichorus_audio_module::apply_band_pass() noexcept {
    if (values[par_freq] != last_freq || values[par_freq2] != last_freq2 || values[par_q] != last_q) {
        design_band_pass();
        last_freq = values[par_freq];
        last_freq2 = values[par_freq2];
        last_q = values[par_q];
    }
}

void multichorus_audio_module::design_band_pass() noexcept {
    const double freq = band_pass_centre(values[par_freq], srate);
    const double freq2 = band_pass_centre(values[par_freq2], srate);
    const double q = values[par_q];
    dsp::biquad_coeffs first;
    dsp::biquad_coeffs second;
    first.set_bp_rbj(freq, q, srate, 1);
    second.set_bp_rbj(freq2, q, srate, 1);
    // Retuned while they sound, the filters carry their state into the new
    // design, so that the wet sound goes on instead of bursting; before the
    // first frame their state is zero and the new design simply applies.
    for (engine* e : {&left, &right}) {
        e->post.f1.retune(first);
        e->post.f2.retune(second);
    }
}

unsigned int multichorus_audio_module::render(unsigned int offset, unsigned int numsamples,
                                              unsigned int, unsigned int outputs_mask) noexcept {
    const bool on = values[par_on] > 0.5f;
    const float level_in = values[par_level_in];
    const float level_out = values[par_level_out];
    const auto n = static_cast<int>(numsamples);
    const bool has_left = ins[0] && outs[0];
    const bool has_right = ins[1] && outs[1];
    if (has_left && has_right) {
        engine::process_pair(left, outs[0] + offset, ins[0] + offset, right, outs[1] + offset,
                             ins[1] + offset, n, on, level_in, level_out);
    } else if (has_left) {
        left.process(outs[0] + offset, ins[0] + offset, n, on, level_in, level_out);
    } else if (has_right) {
        right.process(outs[1] + offset, ins[1] + offset, n, on, level_in, level_out);
    }
    return outputs_mask;
}

void multichorus_audio_module::process(float* left_buffer, float* right_buffer, int frames) noexcept {
    if (frames <= 0) {
        return;
    }
    ins = {left_buffer, right_buffer};
    outs = {left_buffer, right_buffer};
    process(0, static_cast<unsigned int>(frames), 0, 0);
}

}  // namespace effects
