#include "dsp/lookahead_limiter.h"

#include "dsp/primitives.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dsp {

void lookahead_limiter::set_sample_rate(unsigned int sr) {
    srate = sr;
    // 100 ms of look-ahead, plus one sample.
    buffer_size = static_cast<unsigned int>(sr * 0.1 * channels) + channels;
    buffer.assign(buffer_size, 0.f);
    next_delta.assign(buffer_size, 0.f);
    next_pos.assign(buffer_size, -1);
    pos = 0;
    reset();
}

void lookahead_limiter::set_params(float limit_, float attack_ms, float release_ms, float weight_,
                                   bool auto_release_, float asc_coeff_, bool debug_) noexcept {
    // Held to their ranges, NaN to the values a new limiter has: below 0
    // the gain a peak needs turns negative, and the ramps towards it then
    // amplify.
    // A NaN attack, release or ASC strength would make the gain NaN, and a
    // NaN gain never comes back.
    limit = std::isnan(limit_) ? 1.f : within(limit_, 0.f, std::numeric_limits<float>::max());
    attack = (std::isnan(attack_ms) ? 5.f : attack_ms) / 1000;
    release = (std::isnan(release_ms) ? 50.f : release_ms) / 1000;
    weight = std::isnan(weight_) ? 1.f : within(weight_, 0.f, 1.f);
    auto_release = auto_release_;
    asc_coeff = std::isnan(asc_coeff_) ? 1.f : asc_coeff_;
    debug = debug_;
}

void lookahead_limiter::reset() noexcept {
    const int samples = truncate_to_int(static_cast<float>(srate) * attack * channels) / channels;
    // The look-ahead is at least one sample and at most what the ring holds;
    // an unprepared limiter has no ring and stays silent.
    const int longest = static_cast<int>(buffer_size) - channels;
    delay = longest >= channels ? std::clamp(samples * channels, channels, longest) : 0;
    sanitize_pending = true;
    pos = 0;
    if (!next_pos.empty()) {
        next_pos[0] = -1;
    }
    next_len = next_iter = 0;
    delta = 0.f;
    att = 1.f;
    reset_asc();
}

void lookahead_limiter::reset_asc() noexcept {
    asc_sum = 0.f;
    asc_count = 0;
    asc_pos = pos;
    asc_active = true;
}

void lookahead_limiter::activate() noexcept {
    active = true;
    // The schedule names ring positions: moving the write position alone
    // would leave it pointing at other samples than the peaks it was made
    // for, and those would leave unlimited. Ring and schedule start afresh
    // together.
    reset();
}

float lookahead_limiter::get_attenuation() noexcept {
    const float lowest = att_max;
    att_max = 1.f;
    return lowest;
}

bool lookahead_limiter::get_asc() noexcept {
    const bool changed = asc_changed;
    asc_changed = false;
    return changed;
}

float lookahead_limiter::get_rdelta(float, float, float att_, bool asc) noexcept {
    float r = (1 - att_) / release_samples();
    if (asc && auto_release && asc_count >= 1 && asc_coeff > 0 && asc_sum > 0) {
        // The gain that would bring the mean over-limit peak to the limit.
        const float a = limit * weight / (asc_coeff * asc_sum) * static_cast<float>(asc_count);
        if (a > att_) {
            const float d = (a - att_) / release_samples();
            const float m = std::max(d, r / 10);
            if (m < r) {
                asc_changed = true;
                r = m;
            }
        }
    }
    return r;
}

void lookahead_limiter::denormal(volatile float* f) noexcept {
    *f = *f + 1e-18f;
    *f = *f - 1e-18f;
}

// The slope from the gain that scheduled entry `entry` needs to `gain`, the
// gain the sample just written needs, over the samples between them.
float lookahead_limiter::slope_from(int entry, float gain, const float* multi_buffer) const noexcept {
    const int p = next_pos[entry % delay];
    const int samples = ((delay - p + pos) % delay) / channels;
    return (gain - needed_gain(multi_buffer, p)) / static_cast<float>(samples);
}

// The sample just written at pos needs the gain lim / peak by the time it
// leaves the ring.
//
// The scheduled gains form a convex chain: each entry's slope is the chord
// to the entry after it, and a peak joins behind the first entry whose slope
// is steeper than the chord to the peak, dropping the entries after that
// one. On a convex chain the entries that qualify are a run at the end of
// the schedule (the last entry aside, whose slope is a release), so walking
// back from the end finds the first of them while touching only entries it
// then drops: constant time per sample on average, however long the window,
// where a walk from the front would pass the whole schedule for every peak
// of a slow, steady rise.
void lookahead_limiter::schedule(float lim, const float* multi_buffer) noexcept {
    const float gain = lim / peak;
    const float r = get_rdelta(peak, lim, std::min(gain, 1.f), false);
    const float d = (gain - att) / static_cast<float>(delay) * channels;
    if (d < delta) {
        // Steeper than the ramp in force: this peak alone decides the ramp.
        next_pos[0] = pos;
        next_pos[1] = -1;
        next_delta[0] = r;
        next_len = 1;
        next_iter = 0;
        delta = d;
        return;
    }
    if (next_len == 0) {
        return;
    }
    const int last = next_iter + next_len - 1;
    int found = -1;
    float found_slope = 0.f;
    for (int j = last - 1; j >= next_iter; --j) {
        const float dj = slope_from(j, gain, multi_buffer);
        if (!(dj < next_delta[j % delay])) {
            break;
        }
        found = j;
        found_slope = dj;
    }
    if (found < 0) {
        const float dj = slope_from(last, gain, multi_buffer);
        if (!(dj < next_delta[last % delay])) {
            return;  // the ramp already reaches this peak's gain in time
        }
        found = last;
        found_slope = dj;
    }
    next_delta[found % delay] = found_slope;
    next_len = found - next_iter + 1;
    const int at = (next_iter + next_len) % delay;
    next_pos[at] = pos;
    next_delta[at] = r;
    next_pos[next_ring_pos(at, 1)] = -1;
    ++next_len;
}

void lookahead_limiter::process(float& left, float& right, float* multi_buffer) noexcept {
    if (delay == 0) {
        left = right = 0.f;
        return;
    }
    const int out = next_ring_pos(pos, channels);  // the oldest sample in the ring

    // A sample that is not finite enters as silence: no gain brings it
    // under the limit, and an infinite one would make the gain 0 and the
    // sample times it NaN.
    buffer[pos] = sanitize_pending || !std::isfinite(left) ? 0.f : left;
    buffer[pos + 1] = sanitize_pending || !std::isfinite(right) ? 0.f : right;
    const float lim = limit * weight_at(multi_buffer, pos) * weight;
    // Measured on what the ring holds, so that nothing is scheduled for the
    // zeros of a flush.
    peak = amplitude_at(pos);
    if (auto_release && peak > lim) {
        asc_sum += peak;
        ++asc_count;
    }
    if ((peak > lim || weight_at(multi_buffer, pos) < 1) && peak > 0) {
        schedule(lim, multi_buffer);
    }

    left = buffer[out];
    right = buffer[out + 1];
    const float o = amplitude_at(out);
    const float mo = weight_at(multi_buffer, out);

    if (pos == asc_pos && !asc_active) {
        asc_pos = -1;  // from here on every sample leaving the window is accounted
    }
    if (auto_release && asc_pos == -1 && o > limit * weight * mo) {
        asc_sum -= o;
        --asc_count;
    }

    att += delta;

    if (out == next_pos[next_iter]) {
        // A scheduled peak is leaving.
        if (auto_release) {
            delta = get_rdelta(o, limit * weight * mo, att, true);
            if (next_len > 1) {
                const int p = next_pos[(next_iter + 1) % delay];
                const int samples = ((delay + p - out) % delay) / channels;
                const float d = (needed_gain(multi_buffer, p) - att) / static_cast<float>(samples);
                if (d < delta) {
                    delta = d;
                }
            }
        } else {
            delta = next_delta[next_iter];
            att = limit * weight * mo / o;  // exactly what the peak needed
        }
        --next_len;
        next_pos[next_iter] = -1;
        next_iter = next_ring_pos(next_iter, 1);
    }

    // The ramps are summed one single-precision step at a time and arrive a
    // little off the gain they aim at: after a long look-ahead, off by more
    // than the whole of a tiny gain. The sample leaving is therefore given at
    // most the gain it needs; the ramp itself runs on untouched.
    const float ceiling = limit * weight * mo;
    float gain = att;
    if (o * std::fabs(gain) > ceiling && o > 0) {
        gain = ceiling / o;
    }
    left *= gain;
    right *= gain;

    if (att > 1) {
        // Release complete.
        att = 1.f;
        delta = 0.f;
        next_iter = next_len = 0;
        next_pos[0] = -1;
    }
    if (sanitize_pending) {
        left = right = 0.f;
    }
    if (att <= 0) {
        att = 1e-13f;
        delta = (1 - att) / release_samples();
    }
    if (att != 1 && 1 - att < 1e-13f) {
        att = 1.f;
    }
    if (delta != 0 && std::fabs(delta) < 1e-14f) {
        delta = 0.f;
    }
    denormal(&left);
    denormal(&right);
    att_max = std::min(att, att_max);
    pos = next_ring_pos(pos, channels);
    if (sanitize_pending && pos == 0) {
        sanitize_pending = false;  // the ring has been flushed once
    }
    asc_active = false;
}

}  // namespace dsp
