#pragma once

#include <random>
#include <vector>

namespace dsp {

// A transient shaper: sharpens or softens the attack and lengthens or
// shortens the sustain of a sound, independently. A fast envelope follows
// the level of a detection signal; an attack follower lags behind it on
// rising edges and a release follower holds its peak until the sustain has
// fallen below a threshold, then lets go at its own pace. The logarithms of
// envelope / attack and release / envelope, weighted by the attack and
// release amounts, give a gain that may change by a factor of at most 4 per
// millisecond, applied after a look-ahead of up to 100 samples to every
// channel alike.
//
// Thread use: set_channels allocates and belongs outside rendering, as do
// set_sample_rate and set_params (between frames); process runs on the
// render thread and neither allocates nor locks.
class transients {
public:
    static constexpr int max_lookahead = 100;    // samples
    static constexpr int ring_frames = max_lookahead + 1;

    double att_coef = 0;        // envelope rise per sample: 1 % left after 1 ms
    double rel_coef = 0;        // envelope fall per sample: 1 % left after 200 ms
    double envelope = 0;        // fast level follower
    double attack = 0;          // follows rising edges slowly
    double release = 0;         // holds the peak, decays once the sustain has ended
    bool sustain_ended = false; // the level fell below the sustain threshold
    double old_return = 1;      // gain of the previous frame
    double new_return = 1;      // and of this one
    double maxdelta = 0;        // largest gain ratio between two frames; 0 until a rate is set
    double relfac = 0;          // release follower's decay per sample once the sustain has ended
    float att_time = 0;         // ms
    float att_level = 0;        // weight of the attack distance
    float rel_time = 0;         // ms: the release follower halves in this time
    float rel_level = 0;        // weight of the release distance
    float sust_thres = 1;       // envelope / release ratio below which the sustain has ended
    int lookahead = 0;          // frames, 0..100
    int lookpos = 0;            // where the next frame goes in the ring
    std::vector<float> lookbuf; // the look-ahead ring: ring_frames frames of `channels` samples
    int channels = 1;
    unsigned int srate = 0;

    // Allocates the ring for one channel.
    transients();
    transients(const transients&) = delete;
    transients& operator=(const transients&) = delete;

    // At least 1 channel. Allocates an empty ring for them.
    void set_channels(int channels);
    void set_sample_rate(unsigned int sample_rate) noexcept;

    // att_time ms (0..500; 0 or less follows at once); att_amount -1..1:
    // negative softens attacks, positive sharpens them; rel_time ms
    // (0..5000; 0 or less lets go at once); rel_amount -1..1: negative
    // shortens the sustain, positive lengthens it; sust_thres 2^-10..1;
    // lookahead frames (0..100). Each is held to the range the transient
    // designer's table gives it (the times from 0), NaN to that table's
    // default.
    void set_params(float att_time, float att_amount, float rel_time, float rel_amount, float sust_thres,
                    int lookahead) noexcept;

    // One frame of `channels` samples in place, shaped by the level of
    // `detect` (for instance the frame's loudest sample, or a filtered one).
    // Samples and a detection level that are not finite count as 0. Until a
    // sample rate is set the output is silent.
    void process(float* frame, float detect) noexcept;

    void calc_relfac() noexcept;

private:
    // A trace of noise, at most 1e-10, keeps the followers off zero and
    // out of denormals on silence. Each instance draws from its own
    // generator, so instances do not disturb one another or anyone else.
    std::minstd_rand noise_{1};
};

}  // namespace dsp
