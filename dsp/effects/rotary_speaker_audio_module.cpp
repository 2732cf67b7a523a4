/*
 * Simulates a rotary speaker by reading a saturated mono signal back from a short delay line at
 * positions that two rotor angles move. Parameter and MIDI changes end in set_vibrato, which picks
 * the mode and the target speed; render then turns the angles by fixed increments for one call and
 * ramps the speeds at its end. The increments come from the normalised speeds, or from the motor
 * speeds in Manual mode. Both depend on the sample rate, so a rate change has to reach them as
 * well as the filters.
 */
#include "dsp/effects/rotary_speaker_audio_module.h"

#include "dsp/primitives.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace effects {

namespace {

// The numbers are the values of "Speed Mode". set_vibrato also calculates with them: Chorale and
// Tremolo minus 1 give the speeds 0 and 1.
enum speed_mode : int { mode_off, mode_chorale, mode_tremolo, mode_hold_pedal, mode_mod_wheel, mode_manual };

constexpr int controller_mod_wheel = 1;
constexpr int controller_sustain = 64;

}  // namespace

// The signed angle makes the second half turn negative, and the cubic is 0 at both ends, so the
// wrap has no step. Angle 0 gives 32768, a quarter turn (x = 0.5) gives 64693 and a quarter turn
// back gives 842.
int pseudo_sine_scl(int phase) noexcept {
    const double x = phase * (1.0 / 2147483648.0);
    return static_cast<int>(32768 + 32768 * (x - x * x * x) * 2.5980774227071963);
}

// The values must be filled before set_vibrato reads the mode. The default mode is Manual, so the
// increments stay 0 until the first call that is not bypassed ramps the motors up from 0 rpm.
rotary_speaker_audio_module::rotary_speaker_audio_module() {
    defaults();
    bind_params(values);
    activate();
    // So that processing before the first params_changed turns the rotors
    // at the speeds the defaults ask for.
    set_vibrato();
}

void rotary_speaker_audio_module::defaults() noexcept {
    copy_defaults(values, par_speed, par_level_in);
    values[par_level_out] = 1;
}

// render does not redesign the bass pair, so this has to run again whenever srate changes. The
// right filters take over the coefficients and keep their own signal history.
void rotary_speaker_audio_module::setup() noexcept {
    const auto sr = static_cast<float>(srate);
    bass_filter_l.set_lp_rbj(800, 0.7f, sr, 1);
    bass_filter_r.copy_coeffs(bass_filter_l);
    treble_filter_l.set_hp_rbj(800, 0.7f, sr, 1);
    treble_filter_r.copy_coeffs(treble_filter_l);
}

// The normalised speeds and the increments are left as they are, so outside Manual mode the rotors
// start from angle 0 at the speed they had.
void rotary_speaker_audio_module::activate() {
    bass_phase = treble_phase = 0;
    manual_bass_rpm = manual_treble_rpm = 0;
    setup();
}

void rotary_speaker_audio_module::deactivate() {}

void rotary_speaker_audio_module::set_sample_rate(unsigned int sr) {
    srate = sr;
    setup();
    meters.init_stereo(params, par_meter_inL, par_clip_inL, srate);
    // The increments are per sample: keep the rotors turning at their speeds.
    if (vibrato_mode != mode_manual) {
        // In Manual mode this would replace the motors' increments with those of the normalised
        // speeds; there the next render call that is not bypassed recomputes them.
        update_speed();
    }
}

// The other settings need no step here, since render reads them from values on each call.
void rotary_speaker_audio_module::apply_params() {
    set_vibrato();
}

// A controller is stored just while its own mode is in force, and the stored position is used
// again when that mode returns. Half way falls between 63 (0.496, slow) and 64 (0.504, fast).
void rotary_speaker_audio_module::control_change(int, int controller, int value) {
    const float x = static_cast<float>(value) / 127;
    if (vibrato_mode == mode_hold_pedal && controller == controller_sustain) {
        hold_pedal = x;
        set_vibrato();
    } else if (vibrato_mode == mode_mod_wheel && controller == controller_mod_wheel) {
        mod_wheel = x;
        set_vibrato();
    }
}

void rotary_speaker_audio_module::set_vibrato() noexcept {
    // Held to the table's range before it is rounded, like every other
    // setting: a huge or infinite value would not fit the mode arithmetic.
    const float speed = values[par_speed];
    vibrato_mode = dsp::fastf2i_drm(std::isnan(speed) ? param_props[par_speed].default_value
                                                      : within_range(par_speed, speed));
    if (vibrato_mode == mode_manual) {
        return;
    }
    if (vibrato_mode == mode_off) {
        target_speed = -1;
    } else {
        float s = static_cast<float>(vibrato_mode - 1);
        if (vibrato_mode == mode_hold_pedal) {
            s = hold_pedal;
        } else if (vibrato_mode == mode_mod_wheel) {
            s = mod_wheel;
        }
        target_speed = s < 0.5f ? 0.f : 1.f;
    }
    // This works from the current speeds, not the target, so switching between two modes other
    // than Manual causes no jump; render does the ramping. On leaving Manual the increments change
    // at once to the normalised speeds.
    update_speed();
}

void rotary_speaker_audio_module::update_speed() noexcept {
    // Off, slow and fast: 0, 48 and 400 rpm treble; 0, 40 and 342 rpm bass.
    const float treble_rpm =
        treble_speed_now >= 0 ? 48 + 352 * treble_speed_now : 48 * (1 + treble_speed_now);
    // Both pieces meet at 40 rpm for speed 0. Half way to a stop (-0.5) gives 20 rpm, half way to
    // fast (0.5) gives 191 rpm.
    const float bass_rpm = bass_speed_now >= 0 ? 40 + 302 * bass_speed_now : 40 * (1 + bass_speed_now);
    treble_dphase = rpm2dphase(treble_rpm);
    bass_dphase = rpm2dphase(bass_rpm);
}

void rotary_speaker_audio_module::update_speed_manual(float delta) noexcept {
    const float step = 200 * delta;
    incr_towards(manual_treble_rpm, values[par_treblespeed], step, step);
    incr_towards(manual_bass_rpm, values[par_bassspeed], step, step);
    treble_dphase = rpm2dphase(manual_treble_rpm);
    bass_dphase = rpm2dphase(manual_bass_rpm);
}

std::uint32_t rotary_speaker_audio_module::rpm2dphase(float rpm) const noexcept {
    // A quarter of the increment in double, truncated, then times 4.
    const double quarter = (rpm / (60.0 * srate)) * 1073741824.0;
    // At 48000 Hz, 400 rpm is 1/7200 turn per sample: the quarter is 149130 and the increment
    // 596520. The upper bound keeps the product at 4294967292, just inside 32 bits and just under
    // one turn per sample.
    return static_cast<std::uint32_t>(dsp::within(quarter, 0.0, 1073741823.0)) * 4;
}

bool rotary_speaker_audio_module::incr_towards(float& value, float target, float down_step,
                                               float up_step) noexcept {
    // The step is cut off at the target, so the value lands on it exactly and a later call returns
    // false instead of swinging around it.
    if (value < target) {
        value = std::min(value + up_step, target);
        return true;
    }
    if (value > target) {
        value = std::max(value - down_step, target);
        return true;
    }
    return false;
}

unsigned int rotary_speaker_audio_module::render(unsigned int offset, unsigned int numsamples,
                                                 unsigned int, unsigned int outputs_mask) {
    if (!all_ports_bound()) {
        return 0;
    }
    const float* const in_l = ins[0] + offset;
    const float* const in_r = ins[1] + offset;
    float* const out_l = outs[0] + offset;
    float* const out_r = outs[1] + offset;
    const bool bypassed = bypass.update(values[par_bypass] > 0.5f, numsamples);
    if (bypassed) {
        // While bypassed, the delay line, the rotor angles and the speed ramps stand still, and
        // the meters are fed zeros. The input is copied without the input gain.
        vumeters::stereo_feed metered(meters);
        for (unsigned int i = 0; i < numsamples; ++i) {
            out_l[i] = in_l[i];
            out_r[i] = in_r[i];
            metered.add(0, 0, 0, 0);
        }
    } else {
        const auto sr = static_cast<double>(srate);
        treble_filter_l.set_bp_rbj(2000, 0.7, sr, 1);
        treble_filter_r.copy_coeffs(treble_filter_l);
        // "Test" moves the centre in octaves: 0 gives 1000 Hz, 0.5 gives 2000 Hz and 1 gives 4000
        // Hz.
        treble_damper_l.set_bp_rbj(1000 * std::pow(4.0, values[par_test]), 0.7, sr, 1);
        treble_damper_r.copy_coeffs(treble_damper_l);
        // Tap positions in 16.16 samples, formed in 64 bits and taken modulo
        // the line.
        const std::int64_t base = dsp::truncate_to_int(values[par_shift] * 300000);
        const std::int64_t spacing = dsp::truncate_to_int(values[par_spacing] * 300000);
        // A rotor position reaches 65536, one sample in 16.16, so md is the treble sweep in
        // samples: 60 at the default depth of 0.6. The farthest tap, with the settings at 1, is
        // about 4.6 + 100 + 9.2 = 114 samples, well inside the line.
        const std::int64_t md = dsp::truncate_to_int(values[par_moddepth] * 100);
        const auto tap = [this](std::int64_t at) {
            return static_cast<double>(delay.get_interp_1616(static_cast<unsigned int>(at)));
        };
        const float mix = (1 - values[par_micdistance]) * 0.5f;
        const double r = values[par_reflection];
        const double r2 = r * r;
        const double am = values[par_am_depth];
        const float level_in = values[par_level_in];
        const float level_out = values[par_level_out];
        // Blended sample by sample: run in place, the input is gone once the
        // output is written.
        const dsp::bypass::fade fade = bypass.slice_fade(numsamples);
        vumeters::stereo_feed metered(meters);
        for (unsigned int i = 0; i < numsamples; ++i) {
            const float dry_l = in_l[i];
            const float dry_r = in_r[i];
            const float l = dry_l * level_in;
            const float rr = dry_r * level_in;
            const float m = std::atan((l + rr) * 0.5f);
            // The second position of each rotor is a quarter turn ahead.
            const int xl = pseudo_sine_scl(static_cast<int>(bass_phase));
            const int yl = pseudo_sine_scl(static_cast<int>(bass_phase + 0x40000000u));
            const int xh = pseudo_sine_scl(static_cast<int>(treble_phase));
            const int yh = pseudo_sine_scl(static_cast<int>(treble_phase + 0x40000000u));
            bass_rotor_pos = xl;
            treble_rotor_pos = xh;

            // The direct tap has weight 1 and the two reflections -r and r squared, at the default
            // 1, -0.3 and 0.09. Subtracting a position from the full sweep makes a tap move the
            // opposite way without going below base.
            const double fm_l = tap(base + md * xh) - r * tap(base + md * 65536 + spacing - md * yh) +
                                r2 * tap(base + md * 65536 + 2 * spacing - md * xh);
            const double fm_r = tap(base + md * 65536 - md * yh) - r * tap(base + spacing + md * xh) +
                                r2 * tap(base + 2 * spacing + md * yh);
            // The depth widens the blend of direct and delayed sound around one half: 0 holds it
            // at 0.5, the default 0.6 swings it between 0.2 and 0.8.
            const double hi_l = dsp::lerp<double>(m, treble_damper_l.process(fm_l),
                                                  dsp::lerp(0.5, xh / 65536.0, am));
            const double hi_r = dsp::lerp<double>(m, treble_damper_r.process(fm_r),
                                                  dsp::lerp(0.5, yh / 65536.0, am));
            // The shift by 2 gives the bass a quarter of the treble sweep, 15 samples at the
            // default depth.
            const double lo_l = dsp::lerp<double>(m, tap(base + ((md * xl) >> 2)),
                                                  dsp::lerp(0.5, yl / 65536.0, am));
            const double lo_r = dsp::lerp<double>(m, tap(base + ((md * yl) >> 2)),
                                                  dsp::lerp(0.5, xl / 65536.0, am));
            const double left = treble_filter_l.process(hi_l) + bass_filter_l.process(lo_l);
            const double right = treble_filter_r.process(hi_r) + bass_filter_r.process(lo_r);
            // At the default microphone distance of 0.7, mix is 0.15, so an output keeps 0.85 of
            // its own side and takes 0.15 of the other.
            const auto wet_l = static_cast<float>((left + mix * (right - left)) * level_out);
            const auto wet_r = static_cast<float>((right + mix * (left - right)) * level_out);
            out_l[i] = fade(wet_l, dry_l, i);
            out_r[i] = fade(wet_r, dry_r, i);

            // Written after the taps are read, so they see earlier samples; the present one enters
            // through the blends above. The angles below wrap at 2^32, which is one full turn.
            delay.put(m);
            bass_phase += bass_dphase;
            treble_phase += treble_dphase;
            metered.add(l, rr, wet_l, wet_r);
        }
        for (dsp::biquad_d2* f : {&bass_filter_l, &bass_filter_r, &treble_filter_l, &treble_filter_r,
                                  &treble_damper_l, &treble_damper_r}) {
            f->sanitize();
        }
        // The speed ramps run once per call: bass up by 0.14 and down by 0.2
        // per second, treble by 0.5 and 1.
        const float delta = static_cast<float>(numsamples) / static_cast<float>(srate);
        // The increments stay constant within a call, and a new speed is heard from the next one.
        // From slow to fast the treble takes 2 seconds and the bass about 7; back down they take 1
        // and 5.
        if (vibrato_mode == mode_manual) {
            update_speed_manual(delta);
        } else {
            const bool bass_moved = incr_towards(bass_speed_now, target_speed, 0.2f * delta, 0.14f * delta);
            const bool treble_moved = incr_towards(treble_speed_now, target_speed, delta, 0.5f * delta);
            if (bass_moved || treble_moved) {
                set_vibrato();
            }
        }
    }
    meters.fall(numsamples);
    values[par_meter_l] = static_cast<float>(bass_rotor_pos) / 65536;
    values[par_meter_h] = static_cast<float>(treble_rotor_pos) / 65536;
    return outputs_mask;
}

}  // namespace effects
