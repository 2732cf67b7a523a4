/*
 * Runs two mono delay engines as a stereo flanger from one array of parameter values. Control
 * calls convert those values to engine units and push them into both sides. Rendering reads only
 * the on switch and the two gains afresh, so other edits wait for params_changed. Activation and
 * parameter updates share right_phase, the stereo offset last applied.
 */
#include "dsp/effects/flanger_audio_module.h"

#include "dsp/effects/modulation_units.h"
#include "dsp/effects/stereo_engines.h"
#include "dsp/primitives.h"

namespace effects {

flanger_audio_module::flanger_audio_module() {
    // Binding comes before set_sample_rate, which hands params to the meters; activate comes last,
    // applying the values at that rate.
    defaults();
    bind_params(values);
    set_sample_rate(srate);
    activate();
}

void flanger_audio_module::defaults() noexcept {
    copy_defaults(values, par_delay, par_level_out);
    copy_defaults(values, par_lfo, par_lfo);
}

void flanger_audio_module::activate() {
    left.reset();
    right.reset();
    // Stored before params_changed, so apply_params starts from the phase just applied; the
    // default 90 degrees gives 0.25 turn.
    right_phase = values[par_stereo] * one_degree;
    left.reset_phase(0);
    right.reset_phase(right_phase);
    params_changed();
    active = true;
}

void flanger_audio_module::deactivate() {
    active = false;
}

void flanger_audio_module::set_sample_rate(unsigned int sr) {
    srate = sr;
    setup_stereo(left, right, sr);
    meters.init_stereo(params, par_meter_inL, par_clip_inL, srate);
}

void flanger_audio_module::apply_params() {
    const float dry = values[par_dryamount];
    const float wet = values[par_amount];
    const float rate = values[par_rate];
    const float min_delay = delay_seconds(values[par_delay]);
    const float mod_depth = delay_seconds(values[par_depth]);
    const float fb = values[par_fb];
    const int lfo = dsp::truncate_to_int(values[par_lfo]);
    for (engine* e : {&left, &right}) {
        e->set_dry(dry);
        e->set_wet(wet);
        e->set_rate(rate);
        e->set_min_delay(min_delay);
        e->set_mod_depth(mod_depth);
        e->set_fb(fb);
        e->set_lfo_active(lfo);
    }
    const float r = values[par_stereo] * one_degree;
    reset_pending = sync_stereo_lfos(left, right, r, values[par_reset] >= 0.5f, right_phase);
}

// A Reset left at 1 would restart both LFOs again at each later params_changed.
void flanger_audio_module::params_reset() {
    if (reset_pending) {
        values[par_reset] = 0;
        reset_pending = false;
    }
}

unsigned int flanger_audio_module::render(unsigned int offset, unsigned int numsamples,
                                          unsigned int, unsigned int outputs_mask) {
    process_stereo(left, right, ins.data(), outs.data(), offset, numsamples, values[par_on] > 0.5f,
                   values[par_level_in], values[par_level_out]);
    return outputs_mask;
}

}  // namespace effects
