// The effects' sound, pinned: a hash (64-bit FNV-1a, a word at a time) of
// the bits of every output sample of fixed renders. Work that only makes an
// effect cheaper must leave these as they are; a change of sound changes
// them on purpose, and the new hashes come with it.
#include "dsp/biquad_d2.h"
#include "dsp/effects/multichorus_audio_module.h"
#include "dsp/effects/phaser_audio_module.h"
#include "dsp/effects/pulsator_audio_module.h"
#include "dsp/effects/ringmodulator_audio_module.h"
#include "dsp/effects/rotary_speaker_audio_module.h"
#include "dsp/lookahead_limiter.h"
#include "dsp/reverb.h"
#include "dsp/simd_level.h"
#include "dsp/tap_distortion.h"
#include "tests/dsp/effects/module_render.h"
#include "tests/dsp/reverb_setup.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include <dlfcn.h>

namespace {

// While set, atanf (below) is the reference rather than the libm's.
bool pinnedReferenceAtan = false;
// How many of the libm's answers, while it is not, were not the reference's.
std::size_t libmAnswersOtherThanTheReference = 0;

}  // namespace

// The rotary speaker saturates every sample with atanf, which libms round
// differently: glibc's differs by a unit in the last place between x86-64
// and AArch64, whose build of it fuses multiplies and adds. The effect
// calls this program's own atanf, which is the libm's, or, while a render
// asks for it, a reference that is the same on every machine: atan in
// double precision rounded to float (within half a unit in the last place
// of the exact value wherever that does not lie within a double's rounding
// of halfway between two floats).
extern "C" float atanf(float x) noexcept {
    const auto reference = static_cast<float>(std::atan(static_cast<double>(x)));
    if (pinnedReferenceAtan) {
        return reference;
    }
    static const auto libm = reinterpret_cast<float (*)(float)>(::dlsym(RTLD_NEXT, "atanf"));
    const float answer = libm(x);
    if (std::bit_cast<std::uint32_t>(answer) != std::bit_cast<std::uint32_t>(reference)) {
        ++libmAnswersOtherThanTheReference;
    }
    return answer;
}

namespace {

using zov::test::Stereo;

struct Hash {
    std::uint64_t value = 14695981039346656037ull;
    void add(const std::vector<float>& samples) {
        for (const float s : samples) {
            value = (value ^ std::bit_cast<std::uint32_t>(s)) * 1099511628211ull;
        }
    }
    void add(const Stereo& s) {
        add(s.left);
        add(s.right);
    }
};

std::uint64_t hashOf(const std::vector<float>& samples) {
    Hash hash;
    hash.add(samples);
    return hash.value;
}

// A module prepared at `rate`, then for each setting in turn: the setting
// applied, then 4000 frames of noise rendered in slices of 300 (into
// separate buffers, or in place). What is pinned: each setting's left and
// right output and the meters' values after it, one after the other.
// `done`, where given, is shown the module once the last has rendered.
template <class Module>
std::vector<float> renderModule(const std::vector<std::function<void(Module&)>>& settings, bool in_place,
                                unsigned int rate = 48000, const std::function<void(const Module&)>& done = {}) {
    auto m = zov::test::makePreparedModule<Module>(rate);
    std::vector<float> rendered;
    std::uint32_t seed = 1;
    for (const auto& set : settings) {
        set(*m);
        m->params_changed();
        const Stereo in{zov::test::makeNoise(4000, seed), zov::test::makeNoise(4000, seed + 1)};
        seed += 2;
        const Stereo out = zov::test::renderModule(*m, in, 300, in_place);
        for (const auto* part : {&out.left, &out.right}) {
            rendered.insert(rendered.end(), part->begin(), part->end());
        }
        rendered.insert(rendered.end(), std::begin(m->values), std::end(m->values));
    }
    if (done) {
        done(*m);
    }
    return rendered;
}

template <class Module>
std::function<void(Module&)> set(int index, float value) {
    return [index, value](Module& m) { m.values[index] = value; };
}

using chorus = effects::multichorus_audio_module;
using phaser = effects::phaser_audio_module;
using pulsator = effects::pulsator_audio_module;
using ringmod = effects::ringmodulator_audio_module;
using rotary = effects::rotary_speaker_audio_module;

std::uint64_t distortion(float blend, float drive, unsigned int rate = 48000) {
    dsp::tap_distortion d[2];
    for (auto& c : d) {
        c.set_sample_rate(rate);
        c.activate();
        c.set_params(blend, drive);
    }
    Stereo s = zov::test::stereoNoise(20000);
    for (std::size_t i = 0; i < s.left.size(); ++i) {
        s.left[i] = d[0].process(s.left[i] * 2);
        s.right[i] = d[1].process(s.right[i] * 2);
    }
    Hash hash;
    hash.add(s);
    return hash.value;
}

// The reverb as the benchmarks set it up, one sample of its input not a
// number, from which it recovers.
std::uint64_t reverb() {
    auto r = zov::test::makeReverb();
    Stereo s = zov::test::stereoNoise(30000);
    s.left[12000] = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t i = 0; i < s.left.size(); ++i) {
        r->process(s.left[i], s.right[i]);
    }
    Hash hash;
    hash.add(s);
    return hash.value;
}

// Noise at 4 times the limit, every other stretch of it quiet, so that the
// gain falls, holds and recovers.
std::uint64_t limiter(float attack_ms, bool auto_release) {
    dsp::lookahead_limiter l;
    l.set_params(0.25f, attack_ms, 50, 1, auto_release, 1, false);
    l.set_sample_rate(48000);
    l.activate();
    Stereo s = zov::test::stereoNoise(30000);
    for (std::size_t i = 0; i < s.left.size(); ++i) {
        const float loud = (i / 5000) % 2 == 0 ? 1.f : 0.05f;
        s.left[i] *= loud;
        s.right[i] *= loud;
        l.process(s.left[i], s.right[i], nullptr);
    }
    Hash hash;
    hash.add(s);
    return hash.value;
}

TEST(PinnedRenders, EveryEffectSoundsAsItDid) {
    struct Case {
        const char* name;
        std::function<std::uint64_t()> render;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {"phaser defaults", [] { return hashOf(renderModule<phaser>({[](phaser&) {}}, false)); },
         5484478991233766039ull},
        {"phaser stages, fast sweep",
         [] {
             return hashOf(renderModule<phaser>({set<phaser>(phaser::par_stages, 1),
                                                 set<phaser>(phaser::par_stages, 12),
                                                 set<phaser>(phaser::par_rate, 20), set<phaser>(phaser::par_fb, -0.9f)},
                                                true));
         },
         17948815796969078685ull},
        {"reverb, recovering from a sample that is not a number", [] { return reverb(); }, 15999802424270994241ull},
        {"pulsator defaults", [] { return hashOf(renderModule<pulsator>({[](pulsator&) {}}, false)); },
         767710532045295469ull},
        {"pulsator waveforms, widths, mono, bypass in place",
         [] {
             return hashOf(renderModule<pulsator>(
                 {set<pulsator>(pulsator::par_mode, 1), set<pulsator>(pulsator::par_pwidth, 0),
                  set<pulsator>(pulsator::par_mode, 2), set<pulsator>(pulsator::par_pwidth, 4),
                  set<pulsator>(pulsator::par_mode, 3), set<pulsator>(pulsator::par_mono, 1),
                  set<pulsator>(pulsator::par_mode, 4), set<pulsator>(pulsator::par_bypass, 1),
                  set<pulsator>(pulsator::par_bypass, 0), set<pulsator>(pulsator::par_amount, 0.3f)},
                 true));
         },
         4519513443136365647ull},
        {"ring modulator defaults", [] { return hashOf(renderModule<ringmod>({[](ringmod&) {}}, false)); },
         18224103725500353278ull},
        {"ring modulator every sweep, bypass in place",
         [] {
             return hashOf(renderModule<ringmod>(
                 {set<ringmod>(ringmod::par_lfo1_mod_freq_active, 1),
                  set<ringmod>(ringmod::par_lfo1_mod_detune_active, 1),
                  set<ringmod>(ringmod::par_lfo2_lfo1_freq_active, 1),
                  set<ringmod>(ringmod::par_lfo2_mod_amount_active, 1), set<ringmod>(ringmod::par_mod_mode, 3),
                  set<ringmod>(ringmod::par_bypass, 1), set<ringmod>(ringmod::par_bypass, 0),
                  set<ringmod>(ringmod::par_mod_listen, 1)},
                 true));
         },
         17854547126324182561ull},
        {"distortion 48 kHz", [] { return distortion(10, 2.575f); }, 1237240468415908536ull},
        {"distortion 48 kHz, hard", [] { return distortion(-5, 9); }, 13271494150258985944ull},
        {"distortion 96 kHz", [] { return distortion(5, 6, 96000); }, 2206676080317258446ull},
        {"limiter 5 ms", [] { return limiter(5, false); }, 18209468903380039972ull},
        {"limiter 20 ms, automatic release", [] { return limiter(20, true); }, 10968780128648028142ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.render(), c.hash);
    }
}

// The chorus at rates up to 192 kHz, on every vector level the processor
// has: its defaults, Delay and Depth at their maxima with one voice and with
// eight, fast and stopped LFOs, band-passes near half the rate, the wet path
// off, and a reset between two settings. Every level renders the same bits,
// on any machine; the hashes, taken with x86-64's glibc (the band-pass
// design and the sine tables call its sin and cos), are checked there.
TEST(PinnedRenders, TheChorusSoundsAsItDidUpTo192kHz) {
    const std::vector<std::function<void(chorus&)>> settings = {
        [](chorus&) {},
        [](chorus& m) {
            *m.params[chorus::par_delay] = 10;
            *m.params[chorus::par_depth] = 10;
            *m.params[chorus::par_voices] = 1;
            *m.params[chorus::par_rate] = 10;
        },
        [](chorus& m) {
            *m.params[chorus::par_voices] = 8;
            *m.params[chorus::par_overlap] = 0;
            *m.params[chorus::par_vphase] = 360;
            *m.params[chorus::par_rate] = 20;
            *m.params[chorus::par_stereo] = 90;
        },
        [](chorus& m) {
            m.reset();
            *m.params[chorus::par_voices] = 3;
            *m.params[chorus::par_overlap] = 0.3f;
            *m.params[chorus::par_freq] = 19000;
            *m.params[chorus::par_freq2] = 20000;
            *m.params[chorus::par_q] = 8;
        },
        [](chorus& m) {
            *m.params[chorus::par_lfo] = 0;
            *m.params[chorus::par_delay] = 0.1f;
            *m.params[chorus::par_depth] = 0.1f;
            *m.params[chorus::par_amount] = 4;
            *m.params[chorus::par_dryamount] = 0;
        },
        [](chorus& m) {
            *m.params[chorus::par_lfo] = 1;
            *m.params[chorus::par_on] = 0;
            *m.params[chorus::par_level_in] = 2;
            *m.params[chorus::par_level_out] = 0.5f;
        },
    };
    struct Case {
        unsigned int rate;
        std::uint64_t hash;  // with x86-64's glibc
    };
    const Case cases[] = {
        {44100, 10784483622356947723ull},
        {48000, 16607526201349824515ull},
        {96000, 9868602966642580635ull},
        {192000, 8947401393893927034ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        std::vector<std::uint64_t> hashes;
        for (const dsp::simd_level level :
             {dsp::simd_level::scalar, dsp::simd_level::sse2, dsp::simd_level::avx2, dsp::simd_level::avx512}) {
            if (!dsp::simd_level_supported(level) && level != dsp::simd_level::scalar) {
                continue;
            }
            SCOPED_TRACE(dsp::simd_level_name(level));
            auto m = zov::test::makePreparedModule<chorus>(c.rate);
            ASSERT_TRUE(m->use_simd_level(level));
            Hash hash;
            std::uint32_t seed = 1;
            for (const auto& set : settings) {
                set(*m);
                m->params_changed();
                // An eighth of a second: more than a cycle of the LFO at 10 Hz.
                const std::size_t frames = c.rate / 8;
                const Stereo in{zov::test::makeNoise(frames, seed), zov::test::makeNoise(frames, seed + 1)};
                hash.add(zov::test::renderModule(*m, in, 300));
                seed += 2;
            }
            hashes.push_back(hash.value);
            EXPECT_EQ(hashes.back(), hashes.front());
#if defined(__x86_64__)
            EXPECT_EQ(hashes.back(), c.hash);
#endif
        }
    }
}

// The ℓ1 norm of a filter's impulse response (over a second, long after
// these have died away): the most a difference of one in each of its input
// samples moves an output sample.
double l1Norm(dsp::biquad_d2 filter, unsigned int rate) {
    filter.reset();
    double sum = 0;
    for (unsigned int i = 0; i < rate; ++i) {
        sum += std::fabs(filter.process(i == 0 ? 1.0 : 0.0));
    }
    return sum;
}

// How far the rotary speaker's wet outputs (before they are rounded to
// float) can move for a difference of one in each saturated value m: m goes
// into the line unfiltered, every tap interpolates two line values (weights
// summing to one), and the outputs are, per sample, with weights w in 0..1
// (the amplitude modulation) and mix in 0..0.5 (the microphone distance):
//   hi = (1 - w) m + w damper(tap - r tap + r^2 tap)
//   lo = (1 - w') m + w' tap
//   out = level_out ((1 - mix) (treble(hi) + bass(lo)) + mix (the other side's))
double rotaryGain(const rotary& m) {
    const double r = m.values[rotary::par_reflection];
    const double hi = std::max(1.0, l1Norm(m.treble_damper_l, m.srate) * (1 + std::fabs(r) + r * r));
    return m.values[rotary::par_level_out] *
           (l1Norm(m.treble_filter_l, m.srate) * hi + l1Norm(m.bass_filter_l, m.srate));
}

// The rotary speaker's sound, pinned on every machine: with the reference
// atanf (above) bit for bit everywhere; with the libm's, as the effect
// runs, bit for bit the reference's where the libm answered every call as
// the reference does (glibc from 2.41 rounds atanf correctly, as the
// reference does nearly always), and otherwise within what the libm's
// rounding can move a render. glibc gives atanf's error as at most one unit in the last place,
// so it and the reference differ by at most one unit: 2^-23 for values
// below pi/2. Through the effect that moves an output by at most
// rotaryGain() times as much, and each of the four roundings to float that
// follow (the wet sample's, and the bypass blend's subtraction, product and
// sum) by at most a unit in the last place of the largest value they
// round, below twice the output or input sample (with the default gains,
// about 1.4e-6 for a sample below 1).
TEST(PinnedRenders, TheRotarySpeakerSoundsAsItDidWithinWhatItsLibmRounds) {
    struct Case {
        const char* name;
        std::vector<std::function<void(rotary&)>> settings;
        bool in_place;
        unsigned int rate;
        std::uint64_t referenceHash;  // with the reference
    };
    const Case cases[] = {
        {"rotary speaker defaults", {[](rotary&) {}}, false, 48000, 7023614988068669681ull},
        {"rotary speaker speeds, bypass in place",
         {set<rotary>(rotary::par_speed, 2), set<rotary>(rotary::par_speed, 1), set<rotary>(rotary::par_speed, 0),
          set<rotary>(rotary::par_bypass, 1), set<rotary>(rotary::par_bypass, 0), set<rotary>(rotary::par_speed, 2)},
         true, 48000, 8580462609902553214ull},
        {"rotary speaker at 44.1 kHz", {[](rotary&) {}}, false, 44100, 13338547414047232227ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pinnedReferenceAtan = true;
        const std::vector<float> reference = renderModule<rotary>(c.settings, c.in_place, c.rate);
        pinnedReferenceAtan = false;
        libmAnswersOtherThanTheReference = 0;
        double gain = 0;
        const std::vector<float> own =
            renderModule<rotary>(c.settings, c.in_place, c.rate, [&gain](const rotary& m) { gain = rotaryGain(m); });
        EXPECT_EQ(hashOf(reference), c.referenceHash);
        if (libmAnswersOtherThanTheReference == 0) {
            EXPECT_EQ(hashOf(own), c.referenceHash) << "the libm answered as the reference does";
        }

        ASSERT_EQ(own.size(), reference.size());
        for (std::size_t i = 0; i < own.size(); ++i) {
            // The noise's samples are below 1.
            const float largest = 2 * std::max(1.f, std::fabs(reference[i]));
            const float unit = std::nextafter(largest, 2 * largest) - largest;
            ASSERT_NEAR(own[i], reference[i], gain * std::ldexp(1.0, -23) + 4.0 * unit) << "value " << i;
        }
    }
}

}  // namespace
