#pragma once

#include "dsp/biquad_d2.h"
#include "dsp/chorus_base.h"
#include "dsp/chorus_voice_pass.h"
#include "dsp/filter_sum.h"
#include "dsp/filter_sum_pair.h"
#include "dsp/resizable_delay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace dsp {

// The mono multi-voice chorus engine, one per channel of the chorus module.
// Each input sample is written into a line of MaxDelay samples up to
// line_rate, and as much longer above it as the rate is; up to eight
// voices read it back through linearly interpolated taps whose delays (16.16
// fixed point) are swept by the multi-voice LFO, each voice in its own lane of
// the sweep and at its own phase. The voice sum is scaled by sqrt(1 / voices),
// shaped by the post-processor (two band-passes in parallel in the product)
// and mixed with the dry signal through the smoothed wet and dry levels.
//
// The sweep runs from min_delay * rate + 1 to (min_delay + mod_depth) * rate
// + 1 samples of age. Whatever the settings, process keeps every tap inside
// the line: when the sweep would reach past it, the depth is kept and the
// minimum delay gives way (never within 10 ms each, at any rate up to
// 1.6 MHz).
//
// Thread use: setters and setup between render calls; process on the render
// thread. Only setup allocates, at a rate above line_rate (a longer line,
// unless it has one as long); nothing here locks.
template <class T, class MultiLfo, class Postprocessor, int MaxDelay>
class multichorus : public chorus_base {
public:
    // The owner sets the voice count, the lanes' overlap and the voices'
    // phase distance on the LFO, and designs the filters.
    MultiLfo lfo;        // its dphase mirrors the base's dphase
    Postprocessor post;  // coefficients are set by the owner

    using line_type = resizable_delay<MaxDelay, T>;

    // The highest rate the line of MaxDelay samples serves: it leaves the
    // sweep 21 ms there (see block_size). Up to this rate the engine keeps
    // its line in itself and renders as it always has.
    static constexpr int line_rate = 192000;
    // 16.16 delays, held in an int, reach no further.
    static constexpr int longest_line = 1 << 15;
    static_assert(MaxDelay <= longest_line);

    // Each doubling of the line beyond MaxDelay takes one of the 4 bits the
    // product of depth and LFO value is shifted by (see sweep).
    static_assert(longest_line / MaxDelay <= 16);

    // The line's length at rate sr: MaxDelay up to line_rate; above it
    // MaxDelay times the power of two at or above sr / line_rate, so that
    // the sweep has at least the time it has at line_rate, up to
    // longest_line (which leaves it 20 ms up to 1.6 MHz).
    static constexpr int line_length(int sr) noexcept {
        int length = MaxDelay;
        while (length < longest_line &&
               static_cast<std::int64_t>(length) * line_rate < static_cast<std::int64_t>(MaxDelay) * sr) {
            length *= 2;
        }
        return length;
    }

    // Rate 0.63 Hz, levels 0.5, minimum delay 5 ms, depth 2.5 ms, set up for
    // 44100 Hz. The smoothers are not told the levels: the engine is silent
    // until set_wet and set_dry run.
    multichorus() noexcept {
        rate = 0.63f;
        dry = 0.5f;
        wet = 0.5f;
        min_delay = 0.005f;
        mod_depth = 0.0025f;
        setup(44100, typename line_type::storage{});
    }

    multichorus(const multichorus&) = delete;
    multichorus& operator=(const multichorus&) = delete;

    // Clears the delay line, made as long as the rate needs, and restarts
    // voice 0 at phase 0; the delays follow the new rate, the filters keep
    // their state. Call set_rate afterwards: the LFO's increment is not
    // recomputed here. Throws std::bad_alloc, changing nothing, when a
    // longer line cannot be had.
    void setup(int sr) override { setup(sr, line_for(sr)); }

    // Control thread. The memory this engine's line takes at rate sr: none
    // up to line_rate, nor for the length it has. Throws std::bad_alloc
    // when it cannot be had.
    typename line_type::storage line_for(int sr) const { return delay.storage_for(line_length(sr)); }

    // The same as setup(sr) over the memory line_for(sr) gave, so that an
    // owner of several engines can have all their lines before it changes
    // any of them.
    void setup(int sr, typename line_type::storage line) noexcept {
        modulation_effect::setup(sr);
        delay.take(std::move(line));
        // Each doubling of the line takes a bit from the depth's precision,
        // so that the product of depth and LFO value, formed in 32 bits,
        // holds as much of the sweep as the line does.
        product_shift_ = 4;
        for (int length = delay.length(); length > MaxDelay; length /= 2) {
            --product_shift_;
        }
        written_ = 0;
        lfo.reset();
        set_min_delay(get_min_delay());
        set_mod_depth(get_mod_depth());
    }

    // Silences what the engine holds, so that silence in gives silence out
    // from the next sample: the delay line and the filters' state. The LFO,
    // the levels and every setting carry on. Only the slots written since
    // the last reset (or setup) are cleared, so resetting again and again
    // costs no more than the samples rendered in between, and at most one
    // line's worth. Between render calls, or on the render thread between
    // two process calls.
    void reset() noexcept {
        delay.clear_newest(written_);
        written_ = 0;
        post.reset();
    }

    // LFO rate in Hz, for the base phase and the voices' LFO.
    void set_rate(float hz) noexcept {
        modulation_effect::set_rate(hz);
        lfo.dphase = dphase;
    }

    // Renders nsamples samples; out may equal in. With active false only the
    // dry part reaches the output, but the wet path runs on exactly as when
    // active, so switching back continues without a jump.
    void process(T* buf_out, const T* buf_in, int nsamples, bool active, float level_in,
                 float level_out) noexcept {
        static constexpr auto settled = kernels_for<false>(voice_counts{});
        static constexpr auto ramping = kernels_for<true>(voice_counts{});
        if (nsamples > 0) {
            const auto& kernels = is_ramping() ? ramping : settled;
            (this->*kernels[voice_index()])(buf_out, buf_in, nsamples, active, level_in, level_out);
        }
        finish_post();
    }

    // Renders two engines (a stereo pair) over the same frames, with results
    // identical to a.process(...) followed by b.process(...). When both have
    // the same voice count and both levels are settled or both ramping, the
    // two channels share one loop (unless their buffers cross), so the
    // latency of one channel's filters overlaps the other's work.
    static void process_pair(multichorus& a, T* out_a, const T* in_a, multichorus& b, T* out_b,
                             const T* in_b, int nsamples, bool active, float level_in,
                             float level_out) noexcept {
        static constexpr auto settled = pair_kernels_for<false>(voice_counts{});
        static constexpr auto ramping = pair_kernels_for<true>(voice_counts{});
        const bool ramp = a.is_ramping();
        if (nsamples <= 0 || !independent(out_a, in_a, out_b, in_b, nsamples) ||
            a.voice_index() != b.voice_index() || ramp != b.is_ramping()) {
            a.process(out_a, in_a, nsamples, active, level_in, level_out);
            b.process(out_b, in_b, nsamples, active, level_in, level_out);
            return;
        }
        const auto kernel = (ramp ? ramping : settled)[a.voice_index()];
        kernel(a, out_a, in_a, b, out_b, in_b, nsamples, active, level_in, level_out);
        a.finish_post();
        b.finish_post();
    }

    // Centre and half-width of the sweep for the next process call, 16.16:
    // centre = min + depth * 1024 + 2 samples, half-width factor mdepth =
    // depth / 2^(6 - shift); a tap sits at centre + ((mdepth * lfo value)
    // >> shift). The shift is 4 on a line of MaxDelay samples, one less for
    // each doubling of a longer line.
    struct sweep {
        int mds;
        int mdepth;
        int shift;
    };

    sweep current_sweep() const noexcept {
        std::int64_t min = min_delay_samples;
        std::int64_t depth = mod_depth_samples;
        // The extreme LFO values a voice can take with the lanes as they are.
        const std::int64_t top_base = (static_cast<std::int64_t>(lfo.get_voices()) - 1) * lfo.voice_offset;
        const std::int64_t lane_max = (static_cast<std::int64_t>(lfo.voice_depth >> 17) * 131071) >> 13;
        const std::int64_t l_max = std::max<std::int64_t>(top_base, 0) - 65535 + lane_max;
        const std::int64_t l_min = std::min<std::int64_t>(top_base, 0) - 65535;
        const std::int64_t l_abs = std::max({l_max, -l_min, std::int64_t{65535}});
        // The product mdepth * l is formed in 32 bits: keep it there.
        const int shift = product_shift_;
        depth = std::min(depth, (((std::int64_t{1} << 31) - 1) / l_abs * 4) << (4 - shift));
        // A tap reads ages dv / 65536 - 1 and one sample older. The block's
        // inputs go into the line before its taps are read, so the oldest
        // age must leave block_size slots unwritten: dv / 65536 stays at or
        // below the line's length - block_size. Per unit of depth the sweep
        // reaches 1024 + l_max / 64 above the minimum delay.
        const std::int64_t per_depth = 1024 + (std::max<std::int64_t>(l_max, 0) + 63) / 64;
        const std::int64_t room =
            static_cast<std::int64_t>(delay.length() - block_size + 1) * 65536 - 1 - 131072;
        depth = std::min(depth, room / per_depth);
        min = std::min(min, room - depth * per_depth);
        return {static_cast<int>(min + depth * 1024 + 131072), static_cast<int>(depth >> (6 - shift)), shift};
    }

    // The instruction set of the voice loop and of the stereo pair's
    // band-pass filters: the widest the processor offers unless a caller
    // chose another. Every level renders the same bits.
    // Between render calls; false (nothing changes) for a level the
    // processor or this build lacks.
    bool use_simd_level(simd_level level) noexcept {
        chorus_voice_pass pass = vector_pass_fits ? chorus_voice_pass_for(level) : nullptr;
        if (level != simd_level::scalar && pass == nullptr) {
            return false;
        }
        simd_ = level;
        voice_pass_ = pass;
        band_pass_pair_ = filter_sum_pair_pass_for(level);
        return true;
    }
    simd_level voice_simd_level() const noexcept { return simd_; }

    // For inspection between render calls.
    const line_type& delay_line() const noexcept { return delay; }

    // Samples rendered per pass of the loop; the sweep keeps this much of
    // the line free (4032 samples, 21 ms at 192 kHz, remain for the sweep).
    static constexpr int block_size = 64;
    static_assert(MaxDelay > 2 * block_size);
    // Rooms of 16.16 delays, their centres included, stay within an int.
    static_assert(static_cast<std::int64_t>(longest_line - block_size + 1) * 65536 - 1 <=
                  std::numeric_limits<int>::max());

private:
    line_type delay;
    // How many of the line's newest slots may hold a sample (at most its
    // length): the rest are silent since the last reset or setup.
    int written_ = 0;
    // The shift of sweep (above) for the line in use.
    int product_shift_ = 4;

    // The vector passes work on float samples and an integer sine table
    // whose neighbouring entries fit the SSE2 pass's 16-bit products.
    static constexpr bool vector_pass_fits =
        std::is_same_v<T, float> && MultiLfo::neighbours_fit_16_bits &&
        std::is_same_v<std::remove_cvref_t<decltype(MultiLfo::sine_type::data[0])>, int>;

    simd_level simd_ = vector_pass_fits ? best_simd_level() : simd_level::scalar;
    chorus_voice_pass voice_pass_ = vector_pass_fits ? chorus_voice_pass_for(best_simd_level()) : nullptr;
    filter_sum_pair_pass band_pass_pair_ = filter_sum_pair_pass_for(simd_);

    using kernel = void (multichorus::*)(T*, const T*, int, bool, float, float) noexcept;
    using pair_kernel = void (*)(multichorus&, T*, const T*, multichorus&, T*, const T*, int, bool,
                                 float, float) noexcept;
    using voice_counts = std::make_integer_sequence<unsigned int, MultiLfo::max_voices>;

    template <bool Ramping, unsigned int... V>
    static constexpr std::array<kernel, sizeof...(V)> kernels_for(
        std::integer_sequence<unsigned int, V...>) noexcept {
        return {&multichorus::run<Ramping, V + 1>...};
    }

    template <bool Ramping, unsigned int... V>
    static constexpr std::array<pair_kernel, sizeof...(V)> pair_kernels_for(
        std::integer_sequence<unsigned int, V...>) noexcept {
        return {&multichorus::run_pair<Ramping, V + 1>...};
    }

    // Whether n samples from `x` and from `y` share memory.
    static bool overlap(const T* x, const T* y, int n) noexcept {
        const auto a = reinterpret_cast<std::uintptr_t>(x);
        const auto b = reinterpret_cast<std::uintptr_t>(y);
        const auto bytes = static_cast<std::uintptr_t>(n) * sizeof(T);
        return a < b + bytes && b < a + bytes;
    }

    // Whether the two channels may share one loop. Run in turn, the second
    // engine reads what the first one wrote, and its writes land after the
    // first one has read and written everything; interleaved, they would
    // not. So neither may write where the other reads, nor where the other
    // writes.
    static bool independent(const T* out_a, const T* in_a, const T* out_b, const T* in_b,
                            int n) noexcept {
        return !overlap(out_a, in_b, n) && !overlap(out_b, in_a, n) && !overlap(out_a, out_b, n);
    }

    bool is_ramping() const noexcept { return dry_smoother.active() || wet_smoother.active(); }

    unsigned int voice_index() const noexcept {
        return std::clamp(lfo.get_voices(), 1u, static_cast<unsigned int>(MultiLfo::max_voices)) - 1;
    }

    // What stays fixed for one call, and the running line position and phase.
    template <unsigned int Voices>
    struct call_state {
        sweep s;
        float scale;
        unsigned int depth_scale;
        std::uint32_t voice_phase[Voices];
        int voice_base[Voices];
        std::uint32_t step;  // 0 while the LFO is stopped
        float dry_gain;      // settled smoothers hand out their target
        float wet_gain;
        std::uint32_t phase_now;
        chorus_voice_pass pass;
    };

    template <unsigned int Voices>
    call_state<Voices> begin_call() noexcept {
        call_state<Voices> c;
        c.s = current_sweep();
        c.scale = lfo.get_scale();
        c.depth_scale = lfo.voice_depth >> 17;
        for (unsigned int v = 0; v < Voices; ++v) {
            c.voice_phase[v] = (lfo.vphase * static_cast<int>(v)).get();
            c.voice_base[v] = lfo.lane_base(v);
        }
        c.step = lfo_active != 0 ? lfo.dphase.get() : 0u;
        c.dry_gain = dry_smoother.target;
        c.wet_gain = wet_smoother.target;
        c.phase_now = lfo.phase.get();
        c.pass = voice_pass_;
        return c;
    }

    template <unsigned int Voices>
    void end_call(const call_state<Voices>& c) noexcept {
        lfo.phase.set(c.phase_now);
    }

    // One pass, first half: the pass's n inputs go into the line (x holds
    // them scaled), and sum receives 0 + every voice's tap for every sample.
    template <unsigned int Voices>
    void fill_pass(const call_state<Voices>& c, const T* in, int n, float level_in, T* x,
                   T* sum) noexcept {
        const int pos = delay.position();
        delay.put_run(n, [&](int i) { return x[i] = in[i] * level_in; });
        written_ = std::min(written_ + n, delay.length());
        std::uint32_t phases[block_size];
        for (int i = 0; i < n; ++i) {
            phases[i] = c.phase_now + static_cast<std::uint32_t>(i) * c.step;
        }
        for (unsigned int v = 0; v < Voices; ++v) {
            add_voice(sum, v == 0, phases, n, delay.ring(), delay.length() - 1, pos, c.s, c.voice_phase[v],
                      c.voice_base[v], c.depth_scale, c.pass);
        }
    }

    // One pass, second half, per sample: the filters and the mix.
    template <bool Ramping, unsigned int Voices>
    T mix(const call_state<Voices>& c, T x, T sum, bool active, float level_out) noexcept {
        return mix_filtered<Ramping>(c, x, static_cast<T>(post.process(sum)), active, level_out);
    }

    // The mix of a sample whose voice sum has been through the filters.
    template <bool Ramping, unsigned int Voices>
    T mix_filtered(const call_state<Voices>& c, T x, T wet_sum, bool active, float level_out) noexcept {
        const T d = x * (Ramping ? dry_smoother.get() : c.dry_gain);
        const T w = wet_sum * (Ramping ? wet_smoother.get() : c.wet_gain) * c.scale;
        return (d + (active ? w : T(0))) * level_out;
    }

    template <unsigned int Voices>
    static void advance(call_state<Voices>& c, int n) noexcept {
        c.phase_now += static_cast<std::uint32_t>(n) * c.step;
    }

    // Renders in passes of up to block_size samples, for a fixed voice count
    // and for settled or ramping levels. A pass puts its inputs into the line,
    // then adds the voices' taps for all its samples one voice at a time (so
    // every sample's sum is still 0 + tap 0 + tap 1 + ...), then runs the
    // filters and the mix sample by sample. The result equals the one-sample-
    // at-a-time order of the algorithm bit for bit: the taps read only slots
    // that the pass's later inputs do not overwrite (see current_sweep).
    template <bool Ramping, unsigned int Voices>
    void run(T* buf_out, const T* buf_in, int nsamples, bool active, float level_in,
             float level_out) noexcept {
        call_state<Voices> c = begin_call<Voices>();
        T x[block_size];
        T sum[block_size];
        for (int done = 0; done < nsamples; done += block_size) {
            const int n = std::min(block_size, nsamples - done);
            fill_pass(c, buf_in + done, n, level_in, x, sum);
            for (int i = 0; i < n; ++i) {
                buf_out[done + i] = mix<Ramping>(c, x[i], sum[i], active, level_out);
            }
            advance(c, n);
        }
        end_call(c);
    }

    // The same for two engines at once; their per-sample filter loops are
    // interleaved.
    template <bool Ramping, unsigned int Voices>
    static void run_pair(multichorus& a, T* out_a, const T* in_a, multichorus& b, T* out_b,
                         const T* in_b, int nsamples, bool active, float level_in,
                         float level_out) noexcept {
        call_state<Voices> ca = a.template begin_call<Voices>();
        call_state<Voices> cb = b.template begin_call<Voices>();
        T xa[block_size];
        T sa[block_size];
        T xb[block_size];
        T sb[block_size];
        for (int done = 0; done < nsamples; done += block_size) {
            const int n = std::min(block_size, nsamples - done);
            a.fill_pass(ca, in_a + done, n, level_in, xa, sa);
            b.fill_pass(cb, in_b + done, n, level_in, xb, sb);
            if constexpr (std::is_same_v<Postprocessor, filter_sum<biquad_d2, biquad_d2>> &&
                          std::is_same_v<T, float>) {
                T fa[block_size];
                T fb[block_size];
                a.band_pass_pair_(a.post, b.post, sa, sb, fa, fb, n);
                for (int i = 0; i < n; ++i) {
                    out_a[done + i] = a.template mix_filtered<Ramping>(ca, xa[i], fa[i], active, level_out);
                    out_b[done + i] = b.template mix_filtered<Ramping>(cb, xb[i], fb[i], active, level_out);
                }
            } else {
                for (int i = 0; i < n; ++i) {
                    out_a[done + i] = a.template mix<Ramping>(ca, xa[i], sa[i], active, level_out);
                    out_b[done + i] = b.template mix<Ramping>(cb, xb[i], sb[i], active, level_out);
                }
            }
            advance(ca, n);
            advance(cb, n);
        }
        a.end_call(ca);
        b.end_call(cb);
    }

    // After a call: a filter whose state ran away (or is not finite)
    // starts over silent, so that nothing a caller does to the filters can
    // leave the wet path dead for good; then tiny state values are flushed.
    // The filters were fed sums of the voices' taps, each tap at most the
    // loudest sample of the line; the line is looked over only for a state
    // large enough to need it, which the sound of any ordinary input never
    // is.
    void finish_post() noexcept {
        post.restart_if_ran_away([this] {
            return static_cast<double>(voice_index() + 1) * finite_peak(delay.ring(), delay.length());
        });
        post.sanitize();
    }

    // The largest magnitude among n samples, leaving out those that are not
    // finite: a voice sum holding one reaches the filters as silence.
    static double finite_peak(const T* s, int n) noexcept {
        double peak = 0;
        for (int i = 0; i < n; ++i) {
            const double m = std::fabs(static_cast<double>(s[i]));
            if (m > peak && m <= std::numeric_limits<double>::max()) {
                peak = m;
            }
        }
        return peak;
    }

    // Adds one voice's tap to the sums of a pass, the first voice's to 0
    // (so the sums need no clearing first). Sample i of the pass sees
    // the line as it stood right after its own input went in (newest slot
    // pos + i), exactly as simple_delay::get_interp_1616 reads it. The line
    // is mask + 1 samples long.
    static void add_voice(T* sum, bool first, const std::uint32_t* phases, int n, const T* line, int mask,
                          int pos, sweep s, std::uint32_t voice_phase, int voice_base,
                          unsigned int depth_scale, chorus_voice_pass pass) noexcept {
        int i = 0;
        if constexpr (vector_pass_fits) {
            if (pass != nullptr) {
                i = pass({sum, first, phases, n, line, pos, mask, s.mds, s.mdepth, s.shift, voice_phase,
                          voice_base, depth_scale, MultiLfo::sine_type::data});
            }
        }
        for (; i < n; ++i) {
            fixed_point<unsigned int, 20> p;
            p.set(phases[i] + voice_phase);
            const int l = MultiLfo::value_at(p, voice_base, depth_scale);
            const auto dv = static_cast<unsigned int>(s.mds + shr(s.mdepth * l, s.shift));
            const int newer = (pos + i + 1 - static_cast<int>(dv >> 16)) & mask;
            const int older = (newer - 1) & mask;
            sum[i] = (first ? T(0) : sum[i]) + lerp(line[newer], line[older], static_cast<T>(fract16(dv)));
        }
    }
};

}  // namespace dsp
