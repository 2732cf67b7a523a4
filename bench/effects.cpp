// The effect modules side by side at 48 kHz, each at its defaults and
// rendering 256-frame blocks of noise in place through its process.
#include "bench/frame_counters.h"
#include "dsp/biquad_filter_module.h"
#include "dsp/bitreduction.h"
#include "dsp/crossover.h"
#include "dsp/effects/flanger_audio_module.h"
#include "dsp/effects/multichorus_audio_module.h"
#include "dsp/effects/phaser_audio_module.h"
#include "dsp/effects/pulsator_audio_module.h"
#include "dsp/effects/ringmodulator_audio_module.h"
#include "dsp/effects/rotary_speaker_audio_module.h"
#include "dsp/lookahead_limiter.h"
#include "dsp/reverb.h"
#include "dsp/tap_distortion.h"
#include "dsp/transients.h"
#include "tests/dsp/reverb_setup.h"
#include "tests/dsp/signals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using zov::bench::countFrames;
using zov::bench::kRate;

constexpr int kBlock = 256;

// A module prepared as a host prepares it, with `configure` applied to its
// values; it renders kBlock frames per iteration.
template <class Module, class Configure>
void renderModule(benchmark::State& state, Configure configure) {
    auto m = std::make_unique<Module>();
    m->set_sample_rate(kRate);
    m->activate();
    configure(*m);
    m->params_changed();
    std::vector<float> l = zov::test::makeNoise(kBlock, 1);
    std::vector<float> r = zov::test::makeNoise(kBlock, 2);
    m->ins = {l.data(), r.data()};
    m->outs = {l.data(), r.data()};
    for (auto _ : state) {
        m->process(0, kBlock, ~0u, ~0u);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    countFrames(state, kBlock);
}

// The chorus at the product's defaults (four voices).
void BM_Chorus(benchmark::State& state) {
    renderModule<effects::multichorus_audio_module>(state, [](auto&) {});
}
BENCHMARK(BM_Chorus);

void BM_Flanger(benchmark::State& state) {
    renderModule<effects::flanger_audio_module>(state, [](auto&) {});
}
BENCHMARK(BM_Flanger);

// The argument is the number of all-pass stages.
void BM_Phaser(benchmark::State& state) {
    renderModule<effects::phaser_audio_module>(state, [&state](auto& m) {
        m.values[effects::phaser_audio_module::par_stages] = static_cast<float>(state.range(0));
    });
}
BENCHMARK(BM_Phaser)->Arg(1)->Arg(6)->Arg(12);

// The dynamics and lo-fi cores, one stereo frame at a time as their process
// takes it.

// Large room, half feedback through 6 kHz damping, LFO at 0.5 Hz.
void BM_Reverb(benchmark::State& state) {
    auto r = zov::test::makeReverb();
    std::vector<float> l = zov::test::makeNoise(kBlock, 1);
    std::vector<float> rr = zov::test::makeNoise(kBlock, 2);
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            r->process(l[i], rr[i]);
        }
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(rr.data());
    }
    countFrames(state, kBlock);
}
BENCHMARK(BM_Reverb);

// The limiter's worst case: every sample a peak over the limit, rising ever
// slower through a second, so that each new peak joins the schedule behind
// all the others. The argument is the look-ahead in ms; the time per frame
// should not grow with it.
void BM_LookaheadLimiter(benchmark::State& state) {
    dsp::lookahead_limiter limiter;
    limiter.set_params(1, static_cast<float>(state.range(0)), 50, 1, false, 1, false);
    limiter.set_sample_rate(kRate);
    std::vector<float> rise(kRate);
    for (std::size_t i = 0; i < rise.size(); ++i) {
        rise[i] = (i % 2 ? -1.f : 1.f) * (1.f + 4.f * std::sqrt(static_cast<float>(i) / kRate));
    }
    std::size_t at = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i, at = (at + 1) % rise.size()) {
            float left = rise[at], right = 0.5f * rise[at];
            limiter.process(left, right, nullptr);
            benchmark::DoNotOptimize(left);
            benchmark::DoNotOptimize(right);
        }
    }
    countFrames(state, kBlock);
}
BENCHMARK(BM_LookaheadLimiter)->Arg(1)->Arg(5)->Arg(20)->Arg(100);

// The crossover in LR8 (four sections per slope). Arguments: channels and
// bands; one frame is one sample of every channel.
void BM_Crossover(benchmark::State& state) {
    const auto channels = static_cast<int>(state.range(0));
    const auto bands = static_cast<int>(state.range(1));
    auto x = std::make_unique<dsp::crossover>();
    x->init(channels, bands, kRate);
    x->set_mode(dsp::crossover::mode_lr8);
    for (int b = bands - 2; b >= 0; --b) {
        x->set_filter(b, 60.f * std::pow(2.f, 1.4f * static_cast<float>(b)));
    }
    std::vector<float> noise = zov::test::makeNoise(static_cast<std::size_t>(kBlock * channels), 3);
    float sum = 0.f;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            x->process(&noise[static_cast<std::size_t>(i * channels)]);
            sum += x->get_value(0, bands - 1);
        }
        benchmark::DoNotOptimize(sum);
    }
    countFrames(state, kBlock);
}
BENCHMARK(BM_Crossover)->Args({2, 4})->Args({8, 8});

// Two channels at 48 kHz, so oversampled twice.
void BM_TapDistortion(benchmark::State& state) {
    dsp::tap_distortion d[2];
    for (auto& c : d) {
        c.set_sample_rate(kRate);
        c.activate();
        c.set_params(5, 6);
    }
    std::vector<float> l = zov::test::makeNoise(kBlock, 1);
    std::vector<float> r = zov::test::makeNoise(kBlock, 2);
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            l[i] = d[0].process(l[i]) * 0.5f;
            r[i] = d[1].process(r[i]) * 0.5f;
        }
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    countFrames(state, kBlock);
}
BENCHMARK(BM_TapDistortion);

// Eight bits with smoothed steps, held for 4 samples; the argument is the
// mode: 0 linear, 1 logarithmic (a logarithm and exponentials per sample).
void BM_BitAndSampleReduction(benchmark::State& state) {
    dsp::bitreduction crusher;
    crusher.set_sample_rate(kRate);
    crusher.set_params(8, 1, false, static_cast<unsigned int>(state.range(0)), 1.2f, 0.5f);
    dsp::samplereduction hold[2];
    for (auto& h : hold) {
        h.set_params(4);
    }
    const std::vector<float> l = zov::test::makeNoise(kBlock, 1);
    const std::vector<float> r = zov::test::makeNoise(kBlock, 2);
    std::vector<float> out(2 * kBlock);
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            out[2 * i] = static_cast<float>(hold[0].process(crusher.process(l[i])));
            out[2 * i + 1] = static_cast<float>(hold[1].process(crusher.process(r[i])));
        }
        benchmark::DoNotOptimize(out.data());
    }
    countFrames(state, kBlock);
}
BENCHMARK(BM_BitAndSampleReduction)->Arg(0)->Arg(1);

// Stereo, attack boosted and sustain shortened, with the longest look-ahead;
// bursts of noise so the followers keep moving.
void BM_TransientShaper(benchmark::State& state) {
    auto t = std::make_unique<dsp::transients>();
    t->set_channels(2);
    t->set_sample_rate(kRate);
    t->set_params(10, 0.8f, 200, -0.5f, 0.5f, dsp::transients::max_lookahead);
    std::vector<float> in = zov::test::makeNoise(2 * kBlock, 4);
    for (int i = kBlock; i < 2 * kBlock; ++i) {
        in[static_cast<std::size_t>(i)] *= 0.01f;
    }
    std::vector<float> out(2 * kBlock);
    for (auto _ : state) {
        for (int i = 0; i < 2 * kBlock; i += 2) {
            float* frame = &out[static_cast<std::size_t>(i)];
            frame[0] = in[static_cast<std::size_t>(i)];
            frame[1] = in[static_cast<std::size_t>(i) + 1];
            t->process(frame, std::max(std::fabs(frame[0]), std::fabs(frame[1])));
        }
        benchmark::DoNotOptimize(out.data());
    }
    countFrames(state, kBlock);
}
BENCHMARK(BM_TransientShaper);

// At its defaults the rotary speaker is in Manual mode; Tremolo turns the
// rotors fast.
void BM_RotarySpeaker(benchmark::State& state) {
    renderModule<effects::rotary_speaker_audio_module>(state, [](auto& m) {
        m.values[effects::rotary_speaker_audio_module::par_speed] = 2;
    });
}
BENCHMARK(BM_RotarySpeaker);

void BM_Pulsator(benchmark::State& state) {
    renderModule<effects::pulsator_audio_module>(state, [](auto&) {});
}
BENCHMARK(BM_Pulsator);

// The argument switches all four sweeps on.
void BM_RingModulator(benchmark::State& state) {
    renderModule<effects::ringmodulator_audio_module>(state, [&state](auto& m) {
        using rm = effects::ringmodulator_audio_module;
        for (const int i : {rm::par_lfo1_mod_freq_active, rm::par_lfo1_mod_detune_active,
                            rm::par_lfo2_lfo1_freq_active, rm::par_lfo2_mod_amount_active}) {
            m.values[i] = static_cast<float>(state.range(0));
        }
    });
}
BENCHMARK(BM_RingModulator)->Arg(0)->Arg(1);

// The stereo filter block, both channels, 24 dB/oct low-pass at 1 kHz.
void BM_BiquadFilter(benchmark::State& state) {
    dsp::biquad_filter_module f;
    f.srate = kRate;
    f.calculate_filter(1000, 0.707f, 1);
    std::vector<float> l = zov::test::makeNoise(kBlock, 1);
    std::vector<float> r = zov::test::makeNoise(kBlock, 2);
    for (auto _ : state) {
        f.process_channel(0, l.data(), l.data(), kBlock, 1, 1, 1);
        f.process_channel(1, r.data(), r.data(), kBlock, 2, 1, 1);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    countFrames(state, kBlock);
}
BENCHMARK(BM_BiquadFilter);

}  // namespace
