#include "dsp/transients.h"

#include "dsp/effects/transient_designer_props.h"

#include <algorithm>
#include <cmath>

namespace dsp {

transients::transients() : lookbuf(ring_frames, 0.f) {}

void transients::set_channels(int n) {
    channels = std::max(1, n);
    lookbuf.assign(static_cast<std::size_t>(ring_frames) * static_cast<std::size_t>(channels), 0.f);
    lookpos = 0;
}

void transients::set_sample_rate(unsigned int sample_rate) noexcept {
    srate = sample_rate;
    const double per_ms = 0.001 * sample_rate;
    att_coef = std::exp(std::log(0.01) / per_ms);
    rel_coef = std::exp(std::log(0.01) / (0.2 * sample_rate));
    maxdelta = std::pow(4.0, 1 / per_ms);
    calc_relfac();
}

void transients::calc_relfac() noexcept { relfac = std::pow(0.5, 1 / (0.001 * rel_time * srate)); }

void transients::set_params(float at, float aa, float rt, float ra, float st, int la) noexcept {
    // An amount far beyond 1 weighs the distances so heavily that the gain,
    // rising by its largest step every frame, overflows, and an infinite
    // gain stays infinite; a negative release time makes the release
    // follower grow without end. The table's ranges keep every setting
    // clear of both, except that the times reach down to 0: a follower
    // with no time follows at once, which harms nothing and is how the
    // shaper has always taken a time of 0 (or less).
    using namespace effects;
    const auto held = [](int row, float v) { return held_value(transient_designer_param_props[row], v); };
    const auto time = [](int row, float v) {
        const param_props_entry& p = transient_designer_param_props[row];
        return std::isnan(v) ? p.default_value : std::clamp(v, 0.f, p.max);
    };
    at = time(transient_designer_attack_time, at);
    aa = held(transient_designer_attack_boost, aa);
    rt = time(transient_designer_release_time, rt);
    ra = held(transient_designer_release_boost, ra);
    st = held(transient_designer_sustain_threshold, st);
    lookahead = std::clamp(la, 0, max_lookahead);
    sust_thres = st;
    att_time = at;
    rel_time = rt;
    att_level = aa > 0 ? 0.25f * (8 * aa) * (8 * aa) : -0.25f * (4 * aa) * (4 * aa);
    rel_level = ra > 0 ? 0.5f * (8 * ra) * (8 * ra) : -0.25f * (4 * ra) * (4 * ra);
    calc_relfac();
}

void transients::process(float* frame, float detect) noexcept {
    if (srate == 0) {
        std::fill(frame, frame + channels, 0.f);
        return;
    }
    // A sample that is not finite is taken as silence: in the followers it
    // would stay for good (and their guards would then hold the gain at 1),
    // and the look-ahead would hand it on.
    if (!std::isfinite(detect)) {
        detect = 0.f;
    }
    for (int c = 0; c < channels; ++c) {
        if (!std::isfinite(frame[c])) {
            frame[c] = 0.f;
        }
    }
    const double s = std::fabs(detect) + 1e-10 * (noise_() / 2147483648.0);
    std::copy(frame, frame + channels, lookbuf.begin() + lookpos);

    envelope = s + (s > envelope ? att_coef : rel_coef) * (envelope - s);
    if (sustain_ended && envelope / attack - 1 > 0.2) {
        sustain_ended = false;  // a new attack
    }
    // With no attack time the follower has no lag; the slope formula would
    // divide by zero.
    if (att_time > 0) {
        const double d = (envelope - attack) * 0.707 / (srate * att_time * 0.001);
        attack = std::min(envelope, attack + d);
    } else {
        attack = envelope;
    }
    if (envelope / release - sust_thres < 0 && !sustain_ended) {
        sustain_ended = true;
    }
    release = std::max(envelope, release * (sustain_ended ? relfac : 1));

    const double a = attack > 0 ? std::log(envelope / attack) : 0;
    const double r = envelope > 0 ? std::log(release / envelope) : 0;
    double g = a * att_level + r * rel_level;
    if (g < 0) {
        g = std::max(std::exp(g) - 1, -0.999999999999999);
    }
    old_return = new_return;
    new_return = 1 + g;
    if (new_return / old_return > maxdelta) {
        new_return = old_return * maxdelta;
    } else if (new_return / old_return < 1 / maxdelta) {
        new_return = old_return / maxdelta;
    }

    const int ring = ring_frames * channels;
    const int from = (lookpos + ring - lookahead * channels) % ring;
    for (int c = 0; c < channels; ++c) {
        frame[c] = static_cast<float>(lookbuf[static_cast<std::size_t>(from + c)] * new_return);
    }
    lookpos = (lookpos + channels) % ring;
}

}  // namespace dsp
