#pragma once

#include "dsp/chorus_base.h"
#include "dsp/sanitize.h"
#include "dsp/simple_delay.h"

#include <algorithm>
#include <cstdint>

namespace dsp {

// The mono flanger engine, one per channel of the flanger module: each input
// sample goes into a MaxDelay-sample line that is read back through one
// linearly interpolated tap (16.16 fixed point), swept by a sine LFO between
// min_delay + 2 and min_delay + mod_depth + 2 samples, and the tap is fed
// back into the line. Whenever the sweep would jump (a new delay or depth,
// a phase reset), the tap glides there linearly over 1024 samples instead,
// so the read position never jumps.
//
// Whatever the settings, the tap stays inside the line: when the sweep would
// reach past it, the depth is kept and the minimum delay gives way (10 ms of
// depth fit at every rate up to 192 kHz).
//
// Thread use: setters, setup and reset between render calls; process on the
// render thread. Nothing here allocates or locks.
template <class T, int MaxDelay>
class simple_flanger : public chorus_base {
public:
    // A glide from the old to the new tap position takes this many samples.
    static constexpr int glide_length = 1024;

    simple_delay<MaxDelay, T> delay;
    float fb = 0.f;               // feedback from the tap into the line
    int last_tap = 0;             // 16.16: the tap computed after the last sample
    int last_used_tap = 0;        // 16.16: the tap the last sample was read at
    int glide_step = glide_length;  // progress of the glide; glide_length: none
    int glide_from = 0;           // 16.16: where the current glide started

    // Rate 0.1 Hz, wet 0.5, dry 1, minimum delay 0.5 ms, depth 2 ms, no
    // feedback, set up for 44100 Hz. The smoothers are not told the levels:
    // the steady sweep is silent until set_wet and set_dry run.
    simple_flanger() noexcept {
        rate = 0.1f;
        dry = 1.f;
        wet = 0.5f;
        min_delay = 0.0005f;
        mod_depth = 0.002f;
        setup(44100);
    }

    simple_flanger(const simple_flanger&) = delete;
    simple_flanger& operator=(const simple_flanger&) = delete;

    // Clears the line and forgets the tap positions: the next call glides
    // from the start of the line to the sweep.
    void reset() noexcept {
        delay.reset();
        glide_from = last_used_tap = last_tap = 0;
        glide_step = glide_length;
    }

    // Takes the rate, clears the line, restarts the LFO at phase 0 and
    // re-applies the rate and minimum delay. Unlike modulation_effect::setup
    // it leaves the LFO switch and the depth alone: the owner applies both
    // again after a rate change.
    void setup(int sr) override {
        sample_rate = sr;
        inverse_sample_rate = static_cast<float>(1.0 / sr);
        delay.reset();
        phase = 0;
        set_rate(get_rate());
        set_min_delay(get_min_delay());
    }

    // Feedback factor, applied from the next sample on.
    void set_fb(float f) noexcept { fb = f; }

    // Renders nsamples samples; out may equal in. With active false only the
    // dry part reaches the output; the line, the feedback and the sweep run
    // on as when active. After a call whose output is not all finite (a NaN
    // or infinite input sample) the line is cleared.
    void process(T* out, const T* in, int nsamples, bool active, float level_in,
                 float level_out) noexcept {
        if (nsamples <= 0) {
            return;
        }
        const sweep s = current_sweep();
        int tap = tap_at(s);
        if (tap != last_tap) {
            // The sweep would jump: glide from where the previous call
            // actually read.
            glide_from = last_used_tap;
            glide_step = 0;
        }
        int i = 0;
        if (glide_step < glide_length) {
            // Samples of the glide mix at the plain levels.
            const int n = std::min(nsamples, glide_length - glide_step);
            std::int64_t pos = glide_from;
            for (; i < n; ++i) {
                const T x = in[i] * level_in;
                pos = (static_cast<std::int64_t>(glide_from) * (glide_length - glide_step) +
                       static_cast<std::int64_t>(tap) * glide_step) >>
                      10;
                ++glide_step;
                T y = delay.get_interp_1616(static_cast<unsigned int>(pos));
                sanitize(y);
                out[i] = (x * dry + (active ? y * wet : T(0))) * level_out;
                delay.put(x + fb * y);
                step_lfo();
                tap = tap_at(s);
            }
            last_used_tap = static_cast<int>(pos);
            // Let the smoothers keep time with the glide, so that the steady
            // sweep continues at the levels the glide used instead of
            // ramping up again from where the smoothers stood.
            dry_smoother.step_many(static_cast<unsigned int>(n));
            wet_smoother.step_many(static_cast<unsigned int>(n));
        }
        if (i < nsamples) {
            // The steady sweep, for the rest of the call: a glide that ends
            // within a call continues exactly as if the call had been split
            // there.
            for (; i < nsamples; ++i) {
                const T x = in[i] * level_in;
                T y = delay.get_interp_1616(static_cast<unsigned int>(tap));
                sanitize(y);
                const T d = x * dry_smoother.get();
                const T w = y * wet_smoother.get();
                out[i] = (d + (active ? w : T(0))) * level_out;
                delay.put(x + fb * y);
                step_lfo();
                tap = tap_at(s);
            }
            // Where the next sample would read: while the sweep runs on, the
            // next call starts there without a glide.
            last_used_tap = tap;
        }
        last_tap = tap;
        // A sample that is not finite would circulate in the line for good:
        // even without feedback, fb x NaN goes back in. It shows in the
        // output of this call, and the line starts over empty after it.
        if (!all_finite(out, static_cast<std::size_t>(nsamples))) {
            delay.reset();
        }
    }

    // Centre of the sweep (16.16) and its depth (1/32 samples) for the next
    // process call: a tap sits at mds + ((mdepth * lfo value) >> 6), the LFO
    // value within +-65536.
    struct sweep {
        int mds;
        int mdepth;
    };

    sweep current_sweep() const noexcept {
        std::int64_t min = min_delay_samples;
        std::int64_t depth = mod_depth_samples;
        // A tap reads delay tap >> 16 and the sample one older, read before
        // the next input goes in: tap >> 16 stays at or below MaxDelay - 1.
        // The sweep reaches min + depth * 2048 + 2 samples.
        constexpr std::int64_t room = std::int64_t{MaxDelay} * 65536 - 1 - 131072;
        depth = std::min(depth, room / 2048);
        min = std::min(min, room - depth * 2048);
        return {static_cast<int>(min + depth * 1024 + 131072), static_cast<int>(depth)};
    }

private:
    // The tap for the current LFO phase; the depth product is formed in 64
    // bits, as it exceeds 32 bits for depths above 1024 samples.
    int tap_at(const sweep& s) const noexcept {
        const unsigned int i = phase.ipart();
        const int l = phase.lerp_by_fract_int<int, 14, int>(sine.data[i], sine.data[i + 1]);
        return s.mds + static_cast<int>((static_cast<std::int64_t>(s.mdepth) * l) >> 6);
    }

    void step_lfo() noexcept {
        if (lfo_active != 0) {
            phase += dphase;
        }
    }
};

}  // namespace dsp
