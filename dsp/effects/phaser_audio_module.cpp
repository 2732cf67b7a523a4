/*
 * Runs a stereo phaser by copying one set of parameter values into two mono engines and passing
 * each channel through its own. Values reach the engines through params_changed, while the switch
 * and the two gains are read from the value array at each render call. A Reset passes through two
 * steps, noted when values are applied and released by params_reset.
 */
#include "dsp/effects/phaser_audio_module.h"

#include "dsp/effects/stereo_engines.h"
#include "dsp/primitives.h"

namespace effects {

phaser_audio_module::phaser_audio_module() {
    defaults();
    bind_params(values);
    // Comes before activate, which clears and phases engines that must already know their rate.
    set_sample_rate(srate);
    activate();
}

void phaser_audio_module::defaults() noexcept {
    copy_defaults(values, par_freq, par_level_out);
    // Copied separately because the meter outputs lie between par_level_out and par_lfo.
    copy_defaults(values, par_lfo, par_lfo);
}

void phaser_audio_module::activate() {
    active = true;
    left.reset();
    right.reset();
    // Stored before params_changed, which compares against it. Degrees become cycles: 180 / 360 =
    // 0.5.
    right_phase = values[par_stereo] / 360;
    left.reset_phase(0);
    right.reset_phase(right_phase);
    params_changed();
}

void phaser_audio_module::deactivate() {
    active = false;
}

void phaser_audio_module::set_sample_rate(unsigned int sr) {
    srate = sr;
    setup_stereo(left, right, sr);
}

void phaser_audio_module::apply_params() {
    const float fb = values[par_fb];
    const int stages = dsp::truncate_to_int(values[par_stages]);
    const int lfo = dsp::truncate_to_int(values[par_lfo]);
    for (dsp::simple_phaser* e : {&left, &right}) {
        e->set_dry(values[par_dryamount]);
        e->set_wet(values[par_amount]);
        e->set_rate(values[par_rate]);
        e->set_base_frq(values[par_freq]);
        e->set_mod_depth(values[par_depth]);
        e->set_fb(fb);
        e->set_stages(stages);
        e->set_lfo_active(lfo);
    }
    const float r = values[par_stereo] / 360;
    reset_pending = sync_stereo_lfos(left, right, r, values[par_reset] >= 0.5f, right_phase);
}

void phaser_audio_module::params_reset() {
    // Releases the button only after a restart was noted, so a Reset written since the last
    // params_changed is not lost.
    if (reset_pending) {
        values[par_reset] = 0;
        reset_pending = false;
    }
}

unsigned int phaser_audio_module::render(unsigned int offset, unsigned int numsamples,
                                         unsigned int, unsigned int outputs_mask) {
    process_stereo(left, right, ins.data(), outs.data(), offset, numsamples, values[par_on] > 0.5f,
                   values[par_level_in], values[par_level_out]);
    return outputs_mask;
}

}  // namespace effects
