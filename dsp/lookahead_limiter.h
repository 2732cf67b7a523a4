#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace dsp {

// A stereo brick-wall limiter with look-ahead. Every sample waits in a ring
// for one attack time; a peak above the limit is seen when it enters, and
// the gain ramps down linearly so that it reaches exactly what the peak
// needs as the peak leaves. A schedule of the peaks still in the ring, each
// with the slope to follow once it has left, lets a later, larger peak
// steepen the ramp at once while smaller ones are served in turn. Release is
// linear over the release time, optionally shortened by an automatic release
// control (ASC) that follows the mean of the peaks that went over the limit.
// A weight per ring position lets several limiters share one limit across
// frequency bands.
//
// Thread use: set_sample_rate allocates and belongs outside rendering, as do
// set_params and reset; process runs on the render thread and neither
// allocates nor locks. get_attenuation and get_asc read and clear, so they
// belong to one thread (or to a reader that tolerates a lost update).
class lookahead_limiter {
public:
    static constexpr int channels = 2;  // the ring is interleaved left, right

    float limit = 1.f;          // linear level the output stays under
    float attack = 0.005f;      // look-ahead and attack, seconds
    float release = 0.05f;      // seconds from full gain reduction back to 1
    float weight = 1.f;         // scales the limit
    unsigned int srate = 0;
    float att = 1.f;            // gain now in force
    float att_max = 1.f;        // lowest gain since get_attenuation
    int pos = 0;                // ring position the next sample is written to
    int delay = 0;              // ring length in positions: look-ahead samples * channels
    unsigned int buffer_size = 0;
    bool active = false;
    bool debug = false;         // stored only
    bool auto_release = false;  // ASC on
    bool asc_changed = false;   // ASC shortened a release since get_asc
    std::vector<float> buffer;  // the ring
    float delta = 0.f;          // gain change per sample now in force
    float peak = 0.f;           // peak of the last sample written
    bool use_multi = false;     // read the weights passed to process
    bool sanitize_pending = false;  // the ring is being flushed with zeros after a reset
    int next_iter = 0;          // schedule index of the next peak to leave
    int next_len = 0;           // peaks scheduled
    std::vector<int> next_pos;      // ring position of each scheduled peak, -1 for none
    std::vector<float> next_delta;  // slope to follow once that peak has left
    int asc_count = 0;          // over-limit peaks in the window
    float asc_sum = 0.f;        // and their sum
    int asc_pos = -1;           // ring position where ASC accounting starts
    bool asc_active = false;    // set by reset_asc until the end of the next sample
    float asc_coeff = 1.f;      // ASC strength

    lookahead_limiter() = default;
    lookahead_limiter(const lookahead_limiter&) = delete;
    lookahead_limiter& operator=(const lookahead_limiter&) = delete;

    // Sizes the ring for 100 ms at sr, then reset(). Allocates.
    void set_sample_rate(unsigned int sr);

    // limit linear, 0 or more; attack_ms up to 100 (longer is held at the
    // ring's length); release_ms; weight scales the limit, 0..1. A limit or
    // weight outside its range is held to it; a NaN setting gives the value
    // a new limiter has (limit and weight 1, attack 5 ms, release 50 ms,
    // ASC strength 1). A new attack takes effect at the next reset().
    void set_params(float limit, float attack_ms, float release_ms, float weight, bool auto_release,
                    float asc_coeff, bool debug) noexcept;

    // Starts over with an empty schedule and full gain. The ring is flushed:
    // the next look-ahead window of output is silent.
    void reset() noexcept;
    void reset_asc() noexcept;
    // Marks the limiter active and starts it over as reset() does: the
    // next look-ahead window of output is silent.
    void activate() noexcept;
    void deactivate() noexcept { active = false; }
    void set_multi(bool set) noexcept { use_multi = set; }

    // One stereo sample in place. No output sample is above the limit
    // (times weight) by more than the rounding of one multiplication; an
    // input sample that is not finite is taken as silence. With
    // set_multi(true), multi_buffer holds a weight (0..1) per ring position,
    // at least `delay` floats, that scales the limit there. Until
    // set_sample_rate has run the output is silent.
    void process(float& left, float& right, float* multi_buffer) noexcept;

    // The lowest gain since the previous call; then starts over at 1.
    float get_attenuation() noexcept;
    // Whether ASC shortened a release since the previous call.
    bool get_asc() noexcept;

    // The release slope from gain att: back to 1 in one release time, or,
    // with asc and ASC on, towards the limit over the mean over-limit peak,
    // at most ten times slower.
    float get_rdelta(float peak, float lim, float att, bool asc) noexcept;

    // Flushes a denormal value to zero by adding and taking away 1e-18.
    static void denormal(volatile float* f) noexcept;

private:
    // (p + step) % delay for a position or schedule index p below delay and
    // a step of at most delay (delay is at least `channels` whenever there
    // is a ring), without the division: the write position is carried from
    // sample to sample through it.
    int next_ring_pos(int p, int step) const noexcept {
        const int q = p + step;
        return q >= delay ? q - delay : q;
    }
    float weight_at(const float* multi_buffer, int p) const noexcept {
        return use_multi && multi_buffer != nullptr ? multi_buffer[p] : 1.f;
    }
    float amplitude_at(int p) const noexcept {
        return std::max(std::fabs(buffer[p]), std::fabs(buffer[p + 1]));
    }
    // The gain the sample at ring position p needs to stay under the limit.
    float needed_gain(const float* multi_buffer, int p) const noexcept {
        return limit * weight_at(multi_buffer, p) * weight / amplitude_at(p);
    }
    // The release time in samples, at least one.
    float release_samples() const noexcept { return std::max(static_cast<float>(srate) * release, 1.f); }
    void schedule(float lim, const float* multi_buffer) noexcept;
    float slope_from(int entry, float gain, const float* multi_buffer) const noexcept;
};

}  // namespace dsp
