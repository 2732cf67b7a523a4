#include "dsp/effects/multichorus_audio_module.h"
#include "tests/dsp/chorus_reference.h"
#include "tests/dsp/effects/module_render.h"
#include "tests/dsp/effects/param_record.h"
#include "tests/dsp/signals.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using effects::multichorus_audio_module;
using module_type = multichorus_audio_module;
using zov::test::makeImpulse;
using zov::test::makeNoise;

constexpr unsigned int kModuleRate = 48000;

// A module prepared as the kernel prepares it: rate set, then activated.
std::unique_ptr<module_type> makeModule(unsigned int rate = kModuleRate) {
    auto m = std::make_unique<module_type>();
    m->set_sample_rate(rate);
    m->activate();
    return m;
}

// A prepared module with parameter `index` written as `value` and applied.
std::unique_ptr<module_type> makeModuleWith(int index, float value) {
    auto m = makeModule();
    *m->params[index] = value;
    m->params_changed();
    return m;
}

using zov::test::Stereo;

// Processes copies of the inputs in place, in calls of `slice` frames.
Stereo render(module_type& m, const std::vector<float>& left, const std::vector<float>& right,
              int slice = 1 << 30) {
    Stereo out{left, right};
    const int n = static_cast<int>(left.size());
    for (int at = 0; at < n; at += slice) {
        m.process(out.left.data() + at, out.right.data() + at, std::min(slice, n - at));
    }
    return out;
}

TEST(MultichorusModule, Metadata) {
    const module_type m;
    EXPECT_STREQ(m.get_name(), "multichorus");
    EXPECT_STREQ(m.get_id(), "multichorus");
    EXPECT_STREQ(m.get_label(), "Multi Chorus");
    EXPECT_EQ(m.get_param_count(), 24);
    EXPECT_EQ(m.get_input_count(), 2);
    EXPECT_EQ(m.get_output_count(), 2);
    EXPECT_EQ(m.get_param_port_offset(), 4);
    EXPECT_FALSE(m.get_inputs_optional());
    EXPECT_FALSE(m.get_outputs_optional());
    EXPECT_TRUE(m.is_rt_capable());
    EXPECT_FALSE(m.get_midi());
    EXPECT_FALSE(m.requires_midi());
    EXPECT_FALSE(m.requires_instance_access());
    EXPECT_TRUE(m.get_simulate_stereo_input());
    EXPECT_TRUE(m.sends_live_updates());
    EXPECT_EQ(m.get_commands(), nullptr);
    EXPECT_EQ(m.get_line_graph_iface(), nullptr);
    EXPECT_TRUE(m.is_cv(23));
    EXPECT_FALSE(m.is_noisy(0));
    const char* const* ports = m.get_port_names();
    EXPECT_STREQ(ports[0], "In L");
    EXPECT_STREQ(ports[3], "Out R");
    const effects::plugin_info_record& info = m.get_plugin_info();
    EXPECT_EQ(info.id, 34049u);
    EXPECT_STREQ(info.label, "MultiChorus");
    EXPECT_STREQ(info.plugin_type, "ModulatorPlugin");
    EXPECT_EQ(m.get_param_props(24), nullptr);
}

TEST(MultichorusModule, ParameterTable) {
    const zov::test::ParamRecord table[] = {
        {"min_delay", "Min Delay", 5, 0.1f, 10, 0, 0x5100120},
        {"mod_depth", "Mod Depth", 6, 0.1f, 10, 0, 0x5100120},
        {"mod_rate", "Mod Rate", 0.1f, 0.01f, 20, 0, 0x3100120},
        {"stereo", "Stereo Phase", 180, 0, 360, 91, 0x9000110},
        {"voices", "Voices", 4, 1, 8, 8, 0x211},
        {"vphase", "Inter-Voice Phase", 64, 0, 360, 91, 0x9000110},
        {"amount", "Amount", 0.5f, 0, 4, 0, 0x2010130},
        {"dry", "Dry Amount", 0.5f, 0, 4, 0, 0x2010130},
        {"freq", "Center Frq 1", 100, 10, 20000, 0, 0x3100120},
        {"freq2", "Center Frq 2", 5000, 10, 20000, 0, 0x3100120},
        {"q", "Q", 0.125f, 0.125f, 8, 0, 0x2000120},
        {"overlap", "Overlap", 0.75f, 0, 1, 0, 0x140},
        {"on", "Active", 1, 0, 1, 0, 0x302},
        {"level_in", "Input Gain", 1, 0.015625f, 64, 0, 0x1010130},
        {"level_out", "Output Gain", 1, 0.015625f, 64, 0, 0x1010130},
        {"meter_inL", "Meter-InL", 0, 0, 1, 0, 0x1284730},
        {"meter_inR", "Meter-InR", 0, 0, 1, 0, 0x1284730},
        {"meter_outL", "Meter-OutL", 0, 0, 1, 0, 0x1284730},
        {"meter_outR", "Meter-OutR", 0, 0, 1, 0, 0x1284730},
        {"clip_inL", "0dB-InL", 0, 0, 1, 0, 0x280800},
        {"clip_inR", "0dB-InR", 0, 0, 1, 0, 0x280800},
        {"clip_outL", "0dB-OutL", 0, 0, 1, 0, 0x280800},
        {"clip_outR", "0dB-OutR", 0, 0, 1, 0, 0x280800},
        {"lfo", "LFO", 1, 0, 1, 0, 0x302},
    };
    const module_type m;
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        zov::test::expectRecord(m.get_param_props(i), table[i]);
        EXPECT_EQ(m.get_param_props(i)->choices, nullptr);
    }
}

TEST(MultichorusModule, StartsWithTheTableDefaultsAndBoundPointers) {
    const module_type m;
    const float expected[24] = {5, 6, 0.1f, 180, 4, 64, 0.5f, 0.5f, 100, 5000, 0.125f, 0.75f, 1,
                                1, 1, 0, 0,    0,   0, 0,  0,    0,    0,   1};
    for (int i = 0; i < 24; ++i) {
        ASSERT_NE(m.params[i], nullptr) << i;
        EXPECT_EQ(*m.params[i], expected[i]) << i;
    }
    EXPECT_TRUE(m.is_active());
    EXPECT_EQ(m.sample_rate(), 48000u);
    EXPECT_EQ(m.left_engine().get_lfo_active(), 1);  // the LFO runs from the start
}

TEST(MultichorusModule, ActivationPushesTheSettingsIntoBothEngines) {
    auto m = makeModule();
    for (const auto* e : {&m->left_engine(), &m->right_engine()}) {
        EXPECT_EQ(e->get_dphase().get(), 8947u);  // 0.1 Hz at 48 kHz
        EXPECT_EQ(e->lfo.dphase.get(), 8947u);
        EXPECT_EQ(e->get_min_delay_samples(), 15728639);
        EXPECT_EQ(e->get_mod_depth_samples(), 9216);
        EXPECT_EQ(e->lfo.get_voices(), 4u);
        EXPECT_EQ(e->lfo.voice_offset, 18724);
        EXPECT_EQ(e->lfo.voice_depth, 613566784u);
        // 64 degrees over three gaps: 0.17777778 * 1365 table units apiece.
        EXPECT_EQ(e->lfo.vphase.get(), 254454448u);
        EXPECT_EQ(e->get_wet_smoother().target, 0.5f);
        EXPECT_EQ(e->get_dry_smoother().target, 0.5f);
    }
    EXPECT_EQ(m->right_engine().lfo.phase.get() - m->left_engine().lfo.phase.get(), 1u << 31);  // 180 degrees
    dsp::biquad_d2 expected;
    expected.set_bp_rbj(5000, 0.125, 48000, 1);
    EXPECT_EQ(m->left_engine().post.f2.a0, expected.a0);
    EXPECT_EQ(m->right_engine().post.f2.b1, expected.b1);
}

TEST(MultichorusModule, MatchesTheAlgorithmOnBothChannels) {
    // Two engines configured by hand from the algorithm's steps, rendered
    // one sample at a time, against the module in place.
    auto m = makeModule();
    zov::test::chorus_engine left;
    zov::test::chorus_engine right;
    for (auto* e : {&left, &right}) {
        e->setup(48000);
        e->set_dry(0.5f);
        e->set_wet(0.5f);
        e->set_rate(0.1f);
        e->set_min_delay(static_cast<float>(5 / 1000.0));
        e->set_mod_depth(static_cast<float>(6 / 1000.0));
        e->set_lfo_active(1);
        e->lfo.set_voices(4);
        e->lfo.set_overlap(0.75f);
        e->lfo.vphase.set(254454448u);
        e->post.f1.set_bp_rbj(100, 0.125, 48000, 1);
        e->post.f2.set_bp_rbj(5000, 0.125, 48000, 1);
    }
    right.lfo.phase.set(1u << 31);

    const std::vector<float> in_l = makeNoise(6000, 1);
    const std::vector<float> in_r = makeNoise(6000, 2);
    const Stereo out = render(*m, in_l, in_r, 500);
    std::vector<float> ref_l(in_l.size());
    std::vector<float> ref_r(in_r.size());
    zov::test::chorus_reference(left).process(ref_l.data(), in_l.data(), 6000, true, 1.f, 1.f);
    zov::test::chorus_reference(right).process(ref_r.data(), in_r.data(), 6000, true, 1.f, 1.f);
    EXPECT_EQ(out.left, ref_l);
    EXPECT_EQ(out.right, ref_r);
}

TEST(MultichorusModule, BlocksMatchSingleSamplesThroughParameterChanges) {
    // Two modules receive the same values, settings, params_changed and rate
    // changes; one renders whole blocks of odd sizes, the other one sample
    // per call, which the engine computes without its block arrangement
    // (checked against the written-out algorithm on its own). Settings change
    // between almost every block: raw values inside their table ranges, and
    // normalised settings the way the host sends them, out of range too.
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const auto uniform = [&next](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(next()) / static_cast<float>(1 << 24);
    };
    const unsigned int rates[] = {22050, 44100, 48000, 96000, 192000, 352800, 768000};
    const int inputs[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 23};

    for (int run = 0; run < 7; ++run) {
        SCOPED_TRACE(run);
        auto blocks = makeModule(rates[run % 7]);
        auto samples = makeModule(rates[run % 7]);
        for (int block = 0; block < 120; ++block) {
            if (next() % 3 != 0) {
                for (unsigned int k = 1 + next() % 3; k > 0; --k) {
                    const int index = inputs[next() % 16];
                    const effects::param_props_entry& p = module_type::param_props[index];
                    float value = uniform(p.min, p.max);
                    if (index == module_type::par_voices || index == module_type::par_lfo) {
                        value = std::floor(value + 0.5f);
                    }
                    *blocks->params[index] = value;
                    *samples->params[index] = value;
                }
                blocks->params_changed();
                samples->params_changed();
            }
            if (next() % 4 == 0) {
                const int index = static_cast<int>(next() % 16);
                const float value = uniform(-0.25f, 1.25f);
                blocks->setParameter(index, value);
                samples->setParameter(index, value);
            }
            if (next() % 40 == 0) {
                const unsigned int rate = rates[next() % 7];
                for (auto* m : {blocks.get(), samples.get()}) {
                    m->set_sample_rate(rate);
                    m->activate();
                }
            }
            const int n = static_cast<int>(next() % 700);
            const std::vector<float> l = makeNoise(static_cast<std::size_t>(n) + 1, next());
            const std::vector<float> r = makeNoise(static_cast<std::size_t>(n) + 1, next());
            const Stereo whole = render(*blocks, l, r);
            const Stereo single = render(*samples, l, r, 1);
            ASSERT_EQ(whole.left, single.left) << "block " << block;
            ASSERT_EQ(whole.right, single.right) << "block " << block;
        }
    }
}

TEST(MultichorusModule, OutputDoesNotDependOnSlicing) {
    const std::vector<float> in_l = makeNoise(5000, 3);
    const std::vector<float> in_r = makeNoise(5000, 4);
    auto whole = makeModule();
    const Stereo expected = render(*whole, in_l, in_r);
    for (const int slice : {1, 31, 64, 256, 1000}) {
        SCOPED_TRACE(slice);
        auto sliced = makeModule();
        const Stereo out = render(*sliced, in_l, in_r, slice);
        EXPECT_EQ(out.left, expected.left);
        EXPECT_EQ(out.right, expected.right);
    }
    // The framework's slicing with separate output buffers gives the same.
    auto framed = makeModule();
    std::vector<float> l = in_l;
    std::vector<float> r = in_r;
    std::vector<float> out_l(l.size());
    std::vector<float> out_r(r.size());
    framed->ins = {l.data(), r.data()};
    framed->outs = {out_l.data(), out_r.data()};
    EXPECT_EQ(framed->process_slice(0, 5000), ~0u);
    EXPECT_EQ(out_l, expected.left);
    EXPECT_EQ(out_r, expected.right);
}

TEST(MultichorusModule, StereoPhase) {
    const std::vector<float> in = makeNoise(4000, 5);
    auto wide = makeModule();
    const Stereo w = render(*wide, in, in);
    EXPECT_NE(w.left, w.right);

    auto mono = std::make_unique<module_type>();
    *mono->params[multichorus_audio_module::par_stereo] = 0;
    mono->set_sample_rate(kModuleRate);
    mono->activate();
    const Stereo s = render(*mono, in, in);
    EXPECT_EQ(s.left, s.right);
}

TEST(MultichorusModule, StereoPhaseResynchronisesOnlyWhenItChanges) {
    auto m = makeModule();
    const auto distance = [&m] {
        return m->right_engine().lfo.phase.get() - m->left_engine().lfo.phase.get();
    };
    // Move the right LFO away from the left one plus the stereo phase.
    *m->params[multichorus_audio_module::par_rate] = 7;
    m->params_changed();
    render(*m, makeNoise(100), makeNoise(100));
    m->setParameter(3, 0.25f);  // 90 degrees
    const std::uint32_t left_now = m->left_engine().lfo.phase.get();
    EXPECT_EQ(m->right_engine().lfo.phase.get(), left_now + (1u << 30));

    render(*m, makeNoise(100), makeNoise(100));
    const std::uint32_t before = distance();
    m->params_changed();  // the same stereo setting: both LFOs keep running
    EXPECT_EQ(distance(), before);
    *m->params[multichorus_audio_module::par_stereo] = 90.01f;  // under 0.0001 cycle
    m->params_changed();
    EXPECT_EQ(distance(), before);
    *m->params[multichorus_audio_module::par_stereo] = 180;
    m->params_changed();
    EXPECT_EQ(distance(), 1u << 31);
}

TEST(MultichorusModule, ANewCentreRedesignsBothChannelsBandPass) {
    auto m = makeModule();
    *m->params[multichorus_audio_module::par_freq] = 250;
    m->params_changed();
    dsp::biquad_d2 f1;
    dsp::biquad_d2 f2;
    f1.set_bp_rbj(250, 0.125, 48000, 1);
    f2.set_bp_rbj(5000, 0.125, 48000, 1);
    for (const auto* e : {&m->left_engine(), &m->right_engine()}) {
        EXPECT_EQ(e->post.f1.a0, f1.a0);
        EXPECT_EQ(e->post.f1.b1, f1.b1);
        EXPECT_EQ(e->post.f2.a0, f2.a0);
    }
}

// A reset silences what both engines hold, wherever their lines stand and
// however much was written since the last one, and touches nothing else:
// the LFOs and the levels carry on.
TEST(MultichorusModule, ResetSilencesWhatTheEnginesHoldAndNothingElse) {
    // Frames rendered before each reset: within one pass, across passes,
    // a whole line and more, and runs that wrap around the line's end.
    const std::vector<std::vector<int>> cases = {{1}, {64, 65}, {4000, 200}, {4096}, {10000, 3, 4093}, {4095, 1, 4097}};
    for (const auto& runs : cases) {
        SCOPED_TRACE(::testing::PrintToString(runs));
        auto m = makeModule();
        m->setParameter(8, 1.f);  // the highest Q: the filters ring long
        std::uint32_t seed = 1;
        for (const int frames : runs) {
            render(*m, makeNoise(static_cast<std::size_t>(frames), seed), makeNoise(static_cast<std::size_t>(frames), seed + 1));
            seed += 2;
            const auto phase = m->left_engine().lfo.phase.get();
            const float wet = m->left_engine().get_wet_smoother().get_last();
            m->reset();
            for (const auto* e : {&m->left_engine(), &m->right_engine()}) {
                for (int d = 0; d < 4096; ++d) {
                    float tap = 1.f;
                    e->delay_line().get_interp(tap, d, 0.f);
                    ASSERT_EQ(tap, 0.f) << "slot " << d;
                }
                EXPECT_EQ(e->post.f1.w1, 0.0);
                EXPECT_EQ(e->post.f1.w2, 0.0);
                EXPECT_EQ(e->post.f2.w1, 0.0);
                EXPECT_EQ(e->post.f2.w2, 0.0);
            }
            EXPECT_EQ(m->left_engine().lfo.phase.get(), phase);
            EXPECT_EQ(m->left_engine().get_wet_smoother().get_last(), wet);
        }
        const std::vector<float> silence(3000, 0.f);
        const Stereo out = render(*m, silence, silence);
        EXPECT_EQ(out.left, silence);
        EXPECT_EQ(out.right, silence);
    }
}

// After a new sample rate the module plays as a new one made at that rate
// does, sample for sample: nothing of what it played before sounds on, also
// where a rate above 192 kHz follows one (the same, another, a lower one).
TEST(MultichorusModule, ANewSampleRateStartsAsANewModule) {
    auto used = makeModule();
    for (const unsigned int rate : {48000u, 96000u, 192000u, 22050u, 768000u, 768000u, 352800u, 48000u}) {
        SCOPED_TRACE(rate);
        auto fresh = std::make_unique<module_type>();
        for (module_type* m : {used.get(), fresh.get()}) {
            m->setParameter(6, 0.f);  // the lowest centre rings longest
            m->setParameter(8, 1.f);
        }
        render(*used, makeNoise(6000, 1), makeNoise(6000, 2));
        for (module_type* m : {used.get(), fresh.get()}) {
            m->set_sample_rate(rate);
            m->activate();
        }
        const std::vector<float> l = makeNoise(8000, 3);
        const std::vector<float> r = makeNoise(8000, 4);
        const Stereo a = render(*used, l, r);
        const Stereo b = render(*fresh, l, r);
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
    }
}

// A rate whose delay lines cannot be had (above 192 kHz, where they are
// longer than the ones the engines hold in themselves) is refused with
// std::bad_alloc, whichever allocation fails, and the module plays on as it
// was, at its rate, sample for sample.
TEST(MultichorusModule, ARateWhoseLinesCannotBeHadChangesNothing) {
    const std::vector<float> l = makeNoise(3000, 5);
    const std::vector<float> r = makeNoise(3000, 6);
    std::uint64_t nth = 0;
    for (bool met = true; met; ++nth) {
        SCOPED_TRACE(nth);
        auto m = makeModule();
        auto untouched = makeModule();
        render(*m, l, r);
        render(*untouched, l, r);
        bool refused = false;
        {
            const zov::test::FailingAllocation failing(nth);
            try {
                m->set_sample_rate(768000);
            } catch (const std::bad_alloc&) {
                refused = true;
            }
            met = failing.met();
        }
        EXPECT_EQ(refused, met);
        if (met) {
            EXPECT_EQ(m->sample_rate(), kModuleRate);
            EXPECT_EQ(m->left_engine().delay_line().length(), 4096);
            EXPECT_EQ(m->right_engine().delay_line().length(), 4096);
            const Stereo a = render(*m, l, r);
            const Stereo b = render(*untouched, l, r);
            EXPECT_EQ(a.left, b.left);
            EXPECT_EQ(a.right, b.right);
        }
    }
    // One line for each channel.
    EXPECT_EQ(nth, 3u);
}

TEST(MultichorusModule, NewSampleRateRedesignsTheBandPass) {
    auto m = makeModule();
    m->set_sample_rate(96000);
    m->activate();
    dsp::biquad_d2 expected;
    expected.set_bp_rbj(100, 0.125, 96000, 1);
    EXPECT_EQ(m->left_engine().post.f1.a0, expected.a0);
    EXPECT_EQ(m->right_engine().post.f1.b2, expected.b2);
    EXPECT_EQ(m->left_engine().get_dphase().get(), static_cast<unsigned int>(0.1f / 96000.f * 4096 * 1048576.0));
}

TEST(MultichorusModule, BandPassCentresStayBelowNyquist) {
    // A centre at or above half the rate would design a section that runs
    // away; it is designed at 0.45 of the rate instead. Centres below half
    // the rate are stable and designed exactly as set, even close to it.
    struct Case {
        unsigned int rate;
        float centre;
        double designed;
    };
    const Case cases[] = {
        {44100, 20000, 20000},  // the top of the range at a common rate
        {32000, 15999, 15999},
        {32000, 16000, 14400},
        {22050, 20000, 0.45 * 22050},
        {10000, 5000, 4500},    // the default second centre at 10 kHz
    };
    const std::vector<float> in = makeNoise(50000, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre << " Hz at " << c.rate);
        auto m = makeModule(c.rate);
        *m->params[multichorus_audio_module::par_freq2] = c.centre;
        m->params_changed();
        dsp::biquad_d2 expected;
        expected.set_bp_rbj(c.designed, 0.125, c.rate, 1);
        EXPECT_EQ(m->left_engine().post.f2.a0, expected.a0);
        EXPECT_EQ(m->right_engine().post.f2.b1, expected.b1);
        const Stereo out = render(*m, in, in);
        for (const float v : out.left) {
            ASSERT_TRUE(std::isfinite(v));
            ASSERT_LT(std::fabs(v), 10.f);
        }
    }
}

TEST(MultichorusModule, ActiveSwitchAboveOneHalf) {
    for (const float on : {0.5f, 0.51f}) {
        SCOPED_TRACE(on);
        auto m = makeModule();
        *m->params[multichorus_audio_module::par_on] = on;
        *m->params[multichorus_audio_module::par_level_out] = 2;
        const std::vector<float> in = makeNoise(2000, 7);
        const Stereo out = render(*m, in, in);
        bool dry_only = true;
        for (std::size_t i = 64; i < in.size(); ++i) {
            dry_only = dry_only && out.left[i] == (in[i] * 0.5f + 0.f) * 2.f;
        }
        EXPECT_EQ(dry_only, on == 0.5f);
    }
}

TEST(MultichorusModule, SingleVoiceSpacingQuotient) {
    auto m = makeModule();
    *m->params[multichorus_audio_module::par_voices] = 1;
    *m->params[multichorus_audio_module::par_vphase] = 90;
    m->params_changed();
    using phase = dsp::fixed_point<unsigned int, 20>;
    const phase expected(static_cast<double>(90 * (1.f / 360) * 4096.f));
    EXPECT_EQ(m->left_engine().lfo.vphase, expected);
    EXPECT_EQ(m->left_engine().lfo.get_scale(), 1.f);
}

TEST(MultichorusModule, LfoSwitch) {
    auto m = makeModule();
    *m->params[multichorus_audio_module::par_lfo] = 0;
    m->params_changed();
    const auto phase = m->left_engine().lfo.phase;
    render(*m, makeNoise(1000), makeNoise(1000));
    EXPECT_EQ(m->left_engine().lfo.phase, phase);  // a static multi-tap sound
    *m->params[multichorus_audio_module::par_lfo] = 1.9f;  // the integer part counts
    m->params_changed();
    render(*m, makeNoise(10), makeNoise(10));
    EXPECT_EQ(m->left_engine().lfo.phase.get(), phase.get() + 10 * 8947u);
}

TEST(MultichorusModule, ProcessReturnsItsOutputMask) {
    auto m = makeModule();
    std::vector<float> l(32, 0.1f);
    std::vector<float> r(32, 0.2f);
    m->ins = {l.data(), r.data()};
    m->outs = {l.data(), r.data()};
    for (const unsigned int mask : {0u, 1u, 3u, 0xFFFFFFFFu, 0x80000000u}) {
        EXPECT_EQ(m->process(0, 32, 0, mask), mask);
    }
    m->outs = {nullptr, r.data()};  // a channel without buffers is skipped
    m->process(0, 32, 3, 3);
    m->process(nullptr, nullptr, 0);
    m->process(l.data(), r.data(), -5);
}

TEST(MultichorusModule, SilenceInGivesExactSilenceOut) {
    auto m = makeModule();
    std::vector<float> l = makeImpulse(48000);
    std::vector<float> r = makeImpulse(48000);
    m->process(l.data(), r.data(), 48000);
    // Half a second after the impulse everything has run out to exact zero:
    // no denormal tail keeps the filters busy.
    for (std::size_t i = 24000; i < l.size(); ++i) {
        ASSERT_EQ(l[i], 0.f) << i;
        ASSERT_EQ(r[i], 0.f) << i;
    }
    EXPECT_EQ(m->left_engine().post.f1.w1, 0.0);
    EXPECT_EQ(m->right_engine().post.f2.w2, 0.0);
    std::vector<float> zeros(4096, 0.f);
    auto fresh = makeModule();
    fresh->process(zeros.data(), zeros.data(), 4096);
    for (const float v : zeros) {
        ASSERT_EQ(v, 0.f);
    }
}

TEST(MultichorusModule, DelaysAndBandPassSettingsAreAppliedWithinTheirTableRanges) {
    // Beyond its range a setting is held at the nearer end, NaN at its
    // default, and applied so.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int index;
        float value;
        float applied;
    };
    const Case cases[] = {
        {module_type::par_delay, 1000, 10},     {module_type::par_delay, -5, 0.1f},
        {module_type::par_depth, nan, 6},       {module_type::par_depth, 11, 10},
        {module_type::par_freq, 1e6f, 20000},   {module_type::par_freq, 3, 10},
        {module_type::par_freq2, nan, 5000},    {module_type::par_q, 100, 8},
        {module_type::par_q, 0, 0.125f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " = " << c.value);
        const auto expected = makeModuleWith(c.index, c.applied);
        const auto m = makeModuleWith(c.index, c.value);
        EXPECT_EQ(*m->params[c.index], c.applied);
        for (const bool right : {false, true}) {
            const module_type::engine& e = right ? m->right_engine() : m->left_engine();
            const module_type::engine& r = right ? expected->right_engine() : expected->left_engine();
            EXPECT_EQ(e.get_min_delay_samples(), r.get_min_delay_samples());
            EXPECT_EQ(e.get_mod_depth_samples(), r.get_mod_depth_samples());
            EXPECT_EQ(e.post.f1.a0, r.post.f1.a0);
            EXPECT_EQ(e.post.f1.b1, r.post.f1.b1);
            EXPECT_EQ(e.post.f2.a0, r.post.f2.a0);
            EXPECT_EQ(e.post.f2.b2, r.post.f2.b2);
        }
    }
}

TEST(MultichorusModule, OutOfRangeValuesGiveFiniteOutput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int index;
        float value;
    };
    const Case cases[] = {
        {module_type::par_voices, 0},     {module_type::par_voices, -3},
        {module_type::par_voices, 100},   {module_type::par_voices, nan},
        {module_type::par_delay, 1000},   {module_type::par_delay, -5},
        {module_type::par_depth, 1e9f},   {module_type::par_depth, nan},
        {module_type::par_overlap, -1},   {module_type::par_overlap, 5},
        {module_type::par_freq, 0},       {module_type::par_freq, -100},
        {module_type::par_freq2, 1e6f},   {module_type::par_freq2, nan},
        {module_type::par_q, 0},          {module_type::par_q, -1},
        {module_type::par_q, inf},        {module_type::par_rate, 1e9f},
        {module_type::par_rate, -1},      {module_type::par_lfo, 1e20f},
        {module_type::par_stereo, nan},   {module_type::par_vphase, -1e9f},
    };
    const std::vector<float> in = makeNoise(20000, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " = " << c.value);
        for (const unsigned int rate : {8000u, 48000u, 192000u}) {
            auto m = makeModule(rate);
            *m->params[c.index] = c.value;
            m->params_changed();
            const Stereo out = render(*m, in, in, 333);
            for (std::size_t i = 0; i < in.size(); ++i) {
                ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
                ASSERT_LT(std::fabs(out.left[i]), 20.f) << i;
            }
        }
    }
}

// Output gain 1e6 once turned noise at 0.5 into 6.1e5, and an infinite or
// NaN level or gain made every output sample NaN.
TEST(MultichorusModule, LevelsAndGainsAreAppliedWithinTheirRanges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int index;
        float value;
        float applied;
    };
    const Case cases[] = {
        {module_type::par_level_out, 1e6f, 64}, {module_type::par_level_out, inf, 64},
        {module_type::par_level_out, -1, 0},    {module_type::par_level_out, nan, 1},
        {module_type::par_level_in, 1e6f, 64},  {module_type::par_level_in, -inf, 0},
        {module_type::par_amount, 1e30f, 4},    {module_type::par_amount, nan, 0.5f},
        {module_type::par_dryamount, -1e30f, 0}, {module_type::par_dryamount, inf, 4},
    };
    std::vector<float> in = makeNoise(6000, 9);
    for (float& x : in) {
        x *= 0.5f;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " = " << c.value);
        const auto expected = makeModuleWith(c.index, c.applied);
        const auto m = makeModuleWith(c.index, c.value);
        const Stereo out = render(*m, in, in, 256);
        EXPECT_EQ(out.left, render(*expected, in, in, 256).left);
        EXPECT_TRUE(zov::test::allFinite(out));
    }
    // The host's route sets a gain of 0, below the table's lowest, for
    // silence: it stays silence.
    const Stereo out = render(*makeModuleWith(module_type::par_level_out, 0), in, in, 256);
    EXPECT_EQ(out.left, std::vector<float>(in.size(), 0.f));
}

TEST(MultichorusModule, MetersAreBoundToTheOutputParameters) {
    auto m = makeModule();
    const effects::vumeters& meters = m->level_meters();
    ASSERT_EQ(meters.meters.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(meters.meters[static_cast<std::size_t>(i)].level_index, module_type::par_meter_inL + i);
        EXPECT_EQ(meters.meters[static_cast<std::size_t>(i)].clip_index, module_type::par_clip_inL + i);
    }
}

// Noise at full scale on both channels, rendered in place in blocks of 512
// frames, `before(k)` run ahead of block k; returns the peak of the output.
float peakThrough(module_type& m, int frames, std::uint32_t seed, const std::function<void(int)>& before = {}) {
    std::vector<float> l = makeNoise(static_cast<std::size_t>(frames), seed);
    std::vector<float> r = makeNoise(static_cast<std::size_t>(frames), seed + 1);
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = l[i] < 0 ? -1.f : 1.f;
        r[i] = r[i] < 0 ? -1.f : 1.f;
    }
    float peak = 0;
    for (int at = 0, k = 0; at < frames; at += 512, ++k) {
        if (before) {
            before(k);
        }
        const int n = std::min(512, frames - at);
        m.process(&l[static_cast<std::size_t>(at)], &r[static_cast<std::size_t>(at)], n);
        for (int i = at; i < at + n; ++i) {
            peak = std::max({peak, std::fabs(l[static_cast<std::size_t>(i)]), std::fabs(r[static_cast<std::size_t>(i)])});
        }
    }
    return peak;
}

// A prepared module with the dry path off and the wet one at full level, so
// that the band-passes are what sounds.
std::unique_ptr<module_type> makeWetModule(unsigned int rate) {
    auto m = makeModule(rate);
    m->setParameter(11, 0.f);   // dry 0
    m->setParameter(12, 0.25f);  // wet 1
    return m;
}

// A centre or the Q set once a 512-frame cycle to values inside its range,
// as an automation lane, a controller or the editor sets it, once burst to
// hundreds of times what the same values give held: the filters' state was
// read through the new design. Now the wet sound goes on.
TEST(MultichorusModule, RetuningTheBandPassesStaysNearTheLevelOfTheSameSettingsHeld) {
    struct Case {
        unsigned int rate;
        int index;    // the bridge's: 6 and 7 the centres, 8 the Q
        bool levels;  // 41 levels spread over the range, else anywhere in it
    };
    const Case cases[] = {
        {48000, 6, false}, {48000, 6, true}, {44100, 7, false}, {44100, 7, true},
        {8000, 6, true},   {96000, 7, true}, {48000, 8, false}, {8000, 8, false},
    };
    constexpr int kCycles = 24;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "setting " << c.index << " at " << c.rate << (c.levels ? ", levels" : ""));
        std::uint32_t state = c.rate + static_cast<std::uint32_t>(c.index);
        std::vector<float> values;
        for (int k = 0; k < kCycles; ++k) {
            state = state * 1664525u + 1013904223u;
            values.push_back(c.levels ? static_cast<float>((state >> 8) % 41) / 40
                                      : static_cast<float>(state >> 8) / static_cast<float>(1 << 24));
        }
        float held = 0;
        for (const float v : values) {
            auto m = makeWetModule(c.rate);
            m->setParameter(c.index, v);
            held = std::max(held, peakThrough(*m, 1024, 5));
        }
        auto m = makeWetModule(c.rate);
        const float retuned = peakThrough(*m, kCycles * 512, 5, [&](int k) {
            m->setParameter(c.index, values[static_cast<std::size_t>(k)]);
        });
        EXPECT_LT(retuned, 2 * held) << "held " << held;
    }
}

// A new sample rate redesigns the band-passes for it; read through the new
// design, the state the old one left once burst to several times the level.
TEST(MultichorusModule, ANewSampleRateGoesOnAtTheLevelItGivesHeld) {
    const struct {
        unsigned int from, to;
    } changes[] = {{384000, 22050}, {96000, 8000}, {22050, 384000}};
    for (const auto& change : changes) {
        for (const float centre : {0.f, 0.005f, 0.05f}) {  // 10, 110 and 1010 Hz
            SCOPED_TRACE(testing::Message() << change.from << " to " << change.to << ", centre " << centre);
            auto m = makeWetModule(change.from);
            m->setParameter(6, centre);
            peakThrough(*m, static_cast<int>(change.from / 4), 3);
            m->set_sample_rate(change.to);
            m->activate();
            const float after = peakThrough(*m, static_cast<int>(change.to / 4), 4);
            auto held = makeWetModule(change.to);
            held->setParameter(6, centre);
            EXPECT_LT(after, 1.5f * peakThrough(*held, static_cast<int>(change.to / 4), 4));
        }
    }
}

// Settings made before the first frame take effect at once, the band-pass
// design included, with no glide from the defaults: the sound is the
// algorithm's, sample for sample, up to the first redesign in mid-stream.
TEST(MultichorusModule, SettingsBeforeTheFirstFrameApplyAtOnceUntilTheFirstRedesign) {
    auto m = makeModule(44100);
    const float settings[16] = {0.3f, 0.4f, 0.2f, 0.25f, 0.5f, 0.7f, 0.02f, 0.6f,
                                0.3f, 0.5f, 1.f,  0.3f,  0.4f, 1.f,  0.9f, 0.8f};
    for (int i = 0; i < 16; ++i) {
        m->setParameter(i, settings[i]);
    }
    // The designs the mapped values call for: 409.8 Hz, 12004 Hz, Q 2.45.
    const float freq = 10 + (20000 * 0.02f - 10);
    const float freq2 = 10 + (20000 * 0.6f - 10);
    const float q = 0.125f + (8 * 0.3f - 0.125f);
    dsp::biquad_coeffs f1;
    dsp::biquad_coeffs f2;
    f1.set_bp_rbj(freq, q, 44100, 1);
    f2.set_bp_rbj(freq2, q, 44100, 1);
    for (const auto* e : {&m->left_engine(), &m->right_engine()}) {
        EXPECT_EQ(e->post.f1.a0, f1.a0);
        EXPECT_EQ(e->post.f1.b1, f1.b1);
        EXPECT_EQ(e->post.f2.b2, f2.b2);
    }
    zov::test::chorus_reference left(m->left_engine());
    zov::test::chorus_reference right(m->right_engine());
    const std::vector<float> in_l = makeNoise(8000, 6);
    const std::vector<float> in_r = makeNoise(8000, 7);
    Stereo out{in_l, in_r};
    m->process(out.left.data(), out.right.data(), 3000);
    m->setParameter(6, 0.5f);  // the first redesign
    m->process(out.left.data() + 3000, out.right.data() + 3000, 5000);
    std::vector<float> ref_l(in_l.size());
    std::vector<float> ref_r(in_r.size());
    left.process(ref_l.data(), in_l.data(), 8000, true, 0.9f, 0.8f);
    right.process(ref_r.data(), in_r.data(), 8000, true, 0.9f, 0.8f);
    for (std::size_t i = 0; i < 3000; ++i) {
        ASSERT_EQ(out.left[i], ref_l[i]) << i;
        ASSERT_EQ(out.right[i], ref_r[i]) << i;
    }
    EXPECT_NE(out.left[3100], ref_l[3100]);
}

}  // namespace
