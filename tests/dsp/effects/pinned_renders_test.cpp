// The effects' sound, pinned: a hash (64-bit FNV-1a, a word at a time) of
// the bits of every output sample of fixed renders. Work that only makes an
// effect cheaper must leave these as they are; a change of sound changes
// them on purpose, and the new hashes come with it.
#include "dsp/effects/phaser_audio_module.h"
#include "dsp/effects/pulsator_audio_module.h"
#include "dsp/effects/ringmodulator_audio_module.h"
#include "dsp/effects/rotary_speaker_audio_module.h"
#include "dsp/lookahead_limiter.h"
#include "dsp/reverb.h"
#include "dsp/tap_distortion.h"
#include "tests/dsp/effects/module_render.h"
#include "tests/dsp/reverb_setup.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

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

// A module prepared at `rate`, then for each setting in turn: the setting
// applied, then 4000 frames of noise rendered in slices of 300 (into
// separate buffers, or in place). The meters' values are hashed too.
template <class Module>
std::uint64_t renderModule(const std::vector<std::function<void(Module&)>>& settings, bool in_place,
                           unsigned int rate = 48000) {
    auto m = zov::test::makePreparedModule<Module>(rate);
    Hash hash;
    std::uint32_t seed = 1;
    for (const auto& set : settings) {
        set(*m);
        m->params_changed();
        const Stereo in{zov::test::makeNoise(4000, seed), zov::test::makeNoise(4000, seed + 1)};
        seed += 2;
        hash.add(zov::test::renderModule(*m, in, 300, in_place));
        hash.add(std::vector<float>(std::begin(m->values), std::end(m->values)));
    }
    return hash.value;
}

template <class Module>
std::function<void(Module&)> set(int index, float value) {
    return [index, value](Module& m) { m.values[index] = value; };
}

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
        {"phaser defaults", [] { return renderModule<phaser>({[](phaser&) {}}, false); }, 5484478991233766039ull},
        {"phaser stages, fast sweep",
         [] {
             return renderModule<phaser>({set<phaser>(phaser::par_stages, 1), set<phaser>(phaser::par_stages, 12),
                                          set<phaser>(phaser::par_rate, 20), set<phaser>(phaser::par_fb, -0.9f)},
                                         true);
         },
         17948815796969078685ull},
        {"reverb, recovering from a sample that is not a number", [] { return reverb(); }, 15999802424270994241ull},
        {"pulsator defaults", [] { return renderModule<pulsator>({[](pulsator&) {}}, false); }, 767710532045295469ull},
        {"pulsator waveforms, widths, mono, bypass in place",
         [] {
             return renderModule<pulsator>(
                 {set<pulsator>(pulsator::par_mode, 1), set<pulsator>(pulsator::par_pwidth, 0),
                  set<pulsator>(pulsator::par_mode, 2), set<pulsator>(pulsator::par_pwidth, 4),
                  set<pulsator>(pulsator::par_mode, 3), set<pulsator>(pulsator::par_mono, 1),
                  set<pulsator>(pulsator::par_mode, 4), set<pulsator>(pulsator::par_bypass, 1),
                  set<pulsator>(pulsator::par_bypass, 0), set<pulsator>(pulsator::par_amount, 0.3f)},
                 true);
         },
         4519513443136365647ull},
        {"ring modulator defaults", [] { return renderModule<ringmod>({[](ringmod&) {}}, false); },
         18224103725500353278ull},
        {"ring modulator every sweep, bypass in place",
         [] {
             return renderModule<ringmod>(
                 {set<ringmod>(ringmod::par_lfo1_mod_freq_active, 1),
                  set<ringmod>(ringmod::par_lfo1_mod_detune_active, 1),
                  set<ringmod>(ringmod::par_lfo2_lfo1_freq_active, 1),
                  set<ringmod>(ringmod::par_lfo2_mod_amount_active, 1), set<ringmod>(ringmod::par_mod_mode, 3),
                  set<ringmod>(ringmod::par_bypass, 1), set<ringmod>(ringmod::par_bypass, 0),
                  set<ringmod>(ringmod::par_mod_listen, 1)},
                 true);
         },
         17854547126324182561ull},
        {"rotary speaker defaults", [] { return renderModule<rotary>({[](rotary&) {}}, false); },
         14990948735127185253ull},
        {"rotary speaker speeds, bypass in place",
         [] {
             return renderModule<rotary>({set<rotary>(rotary::par_speed, 2), set<rotary>(rotary::par_speed, 1),
                                          set<rotary>(rotary::par_speed, 0), set<rotary>(rotary::par_bypass, 1),
                                          set<rotary>(rotary::par_bypass, 0), set<rotary>(rotary::par_speed, 2)},
                                         true);
         },
         4985126730351155244ull},
        {"rotary speaker at 44.1 kHz", [] { return renderModule<rotary>({[](rotary&) {}}, false, 44100); },
         15684018496021280414ull},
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

}  // namespace
