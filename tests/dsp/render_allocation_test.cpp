/*
 * Runs the DSP cores and effect modules under an allocation counter and expects the count to stay
 * at zero. Each test does its set-up first, then creates the counter, then mixes processing with
 * parameter changes, and reads the count last. That order is the point of the test: whatever
 * allocates between the counter and the final check fails it, the test's own code included. Four
 * effect modules share one helper that takes a callback for the values of each cycle, while the
 * chorus module has a loop of its own. The rendered samples themselves are not compared with
 * anything here.
 */
#include "dsp/biquad_d2.h"
#include "dsp/bitreduction.h"
#include "dsp/bypass.h"
#include "dsp/crossover.h"
#include "dsp/effects/vumeters.h"
#include "dsp/filter_sum.h"
#include "dsp/effects/flanger_audio_module.h"
#include "dsp/effects/multichorus_audio_module.h"
#include "dsp/effects/phaser_audio_module.h"
#include "dsp/effects/pulsator_audio_module.h"
#include "dsp/effects/ringmodulator_audio_module.h"
#include "dsp/effects/rotary_speaker_audio_module.h"
#include "dsp/gain_smoothing.h"
#include "dsp/lookahead_limiter.h"
#include "dsp/oscillators/modulator.h"
#include "dsp/reverb.h"
#include "dsp/simple_delay.h"
#include "dsp/tap_distortion.h"
#include "dsp/transients.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/noise.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

// Everything the render thread calls must run from memory set up earlier.
TEST(RenderAllocation, PrimitivesProcessWithoutAllocating) {
    dsp::simple_delay<4096, float> line;
    dsp::filter_sum<dsp::biquad_d2, dsp::biquad_d2> post;
    post.f1.set_bp_rbj(100, 0.125, 48000);
    post.f2.set_bp_rbj(5000, 0.125, 48000);
    dsp::gain_smoothing wet;
    dsp::bypass bypass;
    std::array<float, 4> values{};
    std::array<float*, 4> pointers{&values[0], &values[1], &values[2], &values[3]};
    effects::vumeters meters;
    const int levels[] = {0, 1};
    const int clips[] = {2, 3};
    meters.init(pointers, levels, clips, 2, 48000);
    std::array<float, 256> buffer{};
    float* channels[] = {buffer.data()};

    const zov::test::AllocationCounter counter;
    // Called with the counter already running, so a new gain target has to be taken without
    // allocating too.
    wet.set_inertia(0.5f);
    for (int block = 0; block < 16; ++block) {
        // Blocks 0 to 3 and 8 to 11 ask for bypass and the rest do not, so the state flips at
        // blocks 4, 8 and 12, in both directions.
        bypass.update(block % 8 < 4, 256);
        for (float& s : buffer) {
            // The buffer starts as zeros, and without the added 0.5 the line and the filters would
            // only ever see silence.
            line.put(s + 0.5f);
            // In 16.16 the tap is 0x12 = 18 samples plus 0x3456 / 65536, about 18.2: inside the
            // 4096-sample line and between two samples, so the interpolation has work to do.
            s = static_cast<float>(post.process(line.get_interp_1616(0x123456u))) * wet.get();
        }
        post.sanitize();
        // The same channel list is both source and destination, so the crossfade runs in place.
        bypass.crossfade(channels, channels, 1, 0, 256);
        meters.process(std::array<float, 2>{buffer[0], buffer[1]});
        meters.fall(256);
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST(RenderAllocation, ChorusEngineProcessesWithoutAllocating) {
    using engine = effects::multichorus_audio_module::engine;
    auto e = std::make_unique<engine>();
    e->setup(48000);
    e->set_wet(0.5f);
    e->set_dry(0.5f);
    const dsp::Modulator modulator;
    std::array<float, 300> buffer{};
    buffer[0] = 1.f;

    const zov::test::AllocationCounter counter;
    for (unsigned int voices = 1; voices <= 8; ++voices) {
        // The voice count changes on a live engine between two process calls, which must not
        // resize anything.
        e->lfo.set_voices(voices);
        e->lfo.set_overlap(0.5f);
        // The flag is true for even voice counts, so it flips on every call.
        e->process(buffer.data(), buffer.data(), 300, voices % 2 == 0, 1.f, 1.f);
        buffer[0] = dsp::Modulator::getValueFrequencyScaled(buffer[1]);
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST(RenderAllocation, ChorusModuleProcessesWithoutAllocating) {
    // Above 192 kHz too, where the delay lines were allocated beforehand.
    for (const unsigned int rate : {48000u, 768000u}) {
        // Building the trace message can allocate, so it has to come before the counter.
        SCOPED_TRACE(rate);
        auto m = std::make_unique<effects::multichorus_audio_module>();
        m->set_sample_rate(rate);
        m->activate();
        std::array<float, 1024> left{};
        std::array<float, 1024> right{};
        // The impulses sit at different samples so that the two channels do not carry the same
        // signal.
        left[3] = right[5] = 1.f;

        // A fresh counter for each rate: building the module for the second rate allocates and
        // must not be charged to the first run.
        const zov::test::AllocationCounter counter;
        // Over the 32 cycles the voices go through 1 to 8 four times, the frequency climbs from
        // 100 to 131 and the delay wraps through 0 to 10. The longest process call is 1 + 31 * 31
        // = 962 samples, which fits the 1024-sample arrays.
        for (int cycle = 0; cycle < 32; ++cycle) {
            // Parameter changes between render calls, as the kernel applies them.
            *m->params[effects::multichorus_audio_module::par_voices] = static_cast<float>(1 + cycle % 8);
            *m->params[effects::multichorus_audio_module::par_freq] = static_cast<float>(100 + cycle);
            *m->params[effects::multichorus_audio_module::par_delay] = static_cast<float>(cycle % 11);
            m->params_changed();
            m->process(left.data(), right.data(), 1 + cycle * 31);
            m->process_slice(0, 1024);
            // A reset in mid-run, with sound in the module, falls under the same rule as
            // rendering.
            if (cycle == 16) {
                m->reset();
            }
        }
        EXPECT_EQ(counter.count(), 0u);
    }
}

// Renders a module through process_slice with parameter changes between
// calls, as a host drives it, counting allocations after set-up. `change`
// writes the values of each cycle.
template <class Module, class Change>
void expectModuleProcessesWithoutAllocating(Change change) {
    auto m = std::make_unique<Module>();
    m->set_sample_rate(48000);
    m->activate();
    std::array<float, 1024> left{};
    std::array<float, 1024> right{};
    left[3] = right[5] = 1.f;
    // process_slice is given no buffers and works through these pointers. Inputs and outputs are
    // the same arrays, so each cycle renders what the one before left there.
    m->ins = {left.data(), right.data()};
    m->outs = {left.data(), right.data()};

    const zov::test::AllocationCounter counter;
    for (int cycle = 0; cycle < 32; ++cycle) {
        // The values must be written before params_changed, which is the call that makes the
        // module take them up.
        change(*m, cycle);
        m->params_changed();
        m->params_reset();
        // Slice lengths grow from 1 to 962 samples in steps of 31, so odd and even lengths both
        // occur and none passes the end of the arrays.
        m->process_slice(0, static_cast<unsigned int>(1 + cycle * 31));
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST(RenderAllocation, EffectModulesProcessWithoutAllocating) {
    // Delays, frequencies and stage counts; Reset buttons; speed modes, the
    // sustain pedal and bypass; timing units; sweeps.
    const auto first_and_reset = [](auto& m, int cycle) {
        // Doubles the first value on even cycles and halves it on odd ones, so it swings between
        // two settings instead of drifting away.
        m.values[0] *= cycle % 2 == 0 ? 2.f : 0.5f;
        // The button is down on cycles 0, 3, 6 and so on, and released in between. As m is a
        // reference, decltype(m) is a reference type, which cannot stand before :: until the
        // reference is removed.
        m.values[std::remove_reference_t<decltype(m)>::par_reset] = static_cast<float>(cycle % 3 == 0);
    };
    expectModuleProcessesWithoutAllocating<effects::flanger_audio_module>(first_and_reset);
    expectModuleProcessesWithoutAllocating<effects::phaser_audio_module>(first_and_reset);
    expectModuleProcessesWithoutAllocating<effects::rotary_speaker_audio_module>([](auto& m, int cycle) {
        m.values[effects::rotary_speaker_audio_module::par_speed] = static_cast<float>(cycle % 6);
        m.values[effects::rotary_speaker_audio_module::par_bypass] = static_cast<float>(cycle % 5 == 4);
        // Controller 64 is the MIDI sustain pedal. Its value climbs in steps of 8 and wraps after
        // 120, so it reaches 64, where MIDI counts the pedal as down, on cycles 8 and 24.
        m.control_change(0, 64, cycle * 8 % 128);
    });
    expectModuleProcessesWithoutAllocating<effects::pulsator_audio_module>([](auto& m, int cycle) {
        // The periods 4, 3 and 5 share no factor, so timing, reset and bypass meet in changing
        // combinations.
        m.values[effects::pulsator_audio_module::par_timing] = static_cast<float>(cycle % 4);
        m.values[effects::pulsator_audio_module::par_reset] = static_cast<float>(cycle % 3 == 0);
        m.values[effects::pulsator_audio_module::par_bypass] = static_cast<float>(cycle % 5 == 4);
    });
    expectModuleProcessesWithoutAllocating<effects::ringmodulator_audio_module>([](auto& m, int cycle) {
        using rm = effects::ringmodulator_audio_module;
        m.values[rm::par_lfo1_mod_freq_active] = static_cast<float>(cycle % 2);
        m.values[rm::par_lfo2_mod_amount_active] = static_cast<float>(cycle % 3 == 1);
        m.values[rm::par_lfo1_reset] = static_cast<float>(cycle % 4 == 0);
        m.values[rm::par_bypass] = static_cast<float>(cycle % 5 == 4);
    });
}

// The dynamics and lo-fi cores: memory is sized when the rate is set, never
// while processing.
TEST(RenderAllocation, DynamicsCoresProcessWithoutAllocating) {
    auto reverb = std::make_unique<dsp::reverb>();
    reverb->fb = 0.5f;
    reverb->dphase.set(44739);
    auto limiter = std::make_unique<dsp::lookahead_limiter>();
    limiter->set_params(0.5f, 5, 50, 1, true, 1, false);
    limiter->set_sample_rate(48000);
    // Has to follow set_sample_rate, because the length is read from the limiter's own
    // buffer_size.
    std::vector<float> weights(limiter->buffer_size, 0.8f);
    auto xover = std::make_unique<dsp::crossover>();
    xover->init(2, 4, 48000);
    xover->set_mode(dsp::crossover::mode_lr4);
    auto distortion = std::make_unique<dsp::tap_distortion>();
    distortion->set_sample_rate(48000);
    distortion->activate();
    auto crusher = std::make_unique<dsp::bitreduction>();
    crusher->set_params(6, 0.8f, false, 0, 1.5f, 0.4f);
    // One hold per channel, since each keeps state from sample to sample.
    dsp::samplereduction hold[2];
    auto shaper = std::make_unique<dsp::transients>();
    shaper->set_channels(2);
    shaper->set_sample_rate(48000);

    const zov::test::AllocationCounter counter;
    for (int i = 0; i < 20000; ++i) {
        // The first 500 samples of every 3000 are twenty times louder than the rest, so the
        // limiter and the transient shaper meet both sudden rises and falls.
        float left = zov::test::noiseAt(1, static_cast<std::uint64_t>(i)) * (i % 3000 < 500 ? 4.f : 0.2f);
        float right = -left;
        reverb->process(left, right);
        // Set on every sample but changing only once, at sample 10001.
        limiter->set_multi(i > 10000);
        limiter->process(left, right, weights.data());
        const float pair[2] = {left, right};
        xover->process(pair);
        // Only the left sample is replaced by the distorted crossover output; the right one goes
        // on as the limiter left it.
        left = distortion->process(xover->get_value(0, 1));
        float frame[2] = {crusher->process(left), crusher->process(right)};
        frame[0] = static_cast<float>(hold[0].process(frame[0]));
        frame[1] = static_cast<float>(hold[1].process(frame[1]));
        shaper->process(frame, frame[0]);
        // Happens at samples 0, 5000, 10000 and 15000. The crossover mode takes 0, 1, 2, 0, its
        // filter 500 to 650, the crusher's first setting 2 to 5 and the holds 0, 2.5, 5, 7.5.
        if (i % 5000 == 0) {
            xover->set_mode(i / 5000 % 3);
            xover->set_filter(0, 500.f + static_cast<float>(i) / 100);
            distortion->set_params(static_cast<float>(i) / 5000, 4);
            crusher->set_params(static_cast<float>(2 + i / 5000), 1, false, static_cast<unsigned int>(i / 5000 % 2),
                                1, 0.2f);
            hold[0].set_params(static_cast<float>(i) / 2000);
            hold[1].set_params(static_cast<float>(i) / 2000);
            shaper->set_params(10, 1, 300, -0.5f, 0.5f, i / 200);
        }
        // Comes after the changes above in the same pass. The type is set before update_times,
        // which works out the comb delays from it, and the reset then clears lines that still hold
        // sound.
        if (i == 15000) {
            limiter->set_params(0.5f, 20, 50, 1, false, 1, false);
            limiter->reset();
            reverb->type = 3;
            reverb->update_times();
            reverb->reset();
        }
    }
    EXPECT_EQ(counter.count(), 0u);
}

}  // namespace
