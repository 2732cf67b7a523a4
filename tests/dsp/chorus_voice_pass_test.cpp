// Every voice loop and band-pass pass the processor can run renders the
// same bits as the scalar loops, for random settings, sample rates and block
// sizes.
#include "dsp/chorus_voice_pass.h"
#include "dsp/effects/multichorus_audio_module.h"
#include "dsp/sine_multi_lfo.h"
#include "tests/dsp/signals.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using dsp::simd_level;
using effects::multichorus_audio_module;

TEST(ChorusVoicePass, EveryLevelTheProcessorHasRendersTheScalarBits) {
    std::vector<simd_level> levels;
    for (const simd_level level : {simd_level::sse2, simd_level::avx2, simd_level::avx512}) {
        if (dsp::simd_level_supported(level)) {
            levels.push_back(level);
        }
    }
    // The vector levels are x86's, and SSE2 is x86-64's baseline; elsewhere
    // the scalar loop is the one the chorus renders with.
#if defined(__x86_64__)
    ASSERT_FALSE(levels.empty()) << "an x86-64 processor has SSE2 at least";
#elif !defined(__i386__)
    ASSERT_TRUE(levels.empty());
    EXPECT_EQ(dsp::best_simd_level(), simd_level::scalar);
#endif
    std::uint32_t state = 2024;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const auto uniform = [&next] { return static_cast<float>(next()) / static_cast<float>(1 << 24); };
    const unsigned int rates[] = {8000, 22050, 44100, 48000, 96000, 192000, 384000, 768000};
    for (int run = 0; run < 24; ++run) {
        SCOPED_TRACE(run);
        const unsigned int rate = rates[run % 8];
        std::vector<std::unique_ptr<multichorus_audio_module>> modules;
        for (std::size_t m = 0; m <= levels.size(); ++m) {
            auto module = std::make_unique<multichorus_audio_module>();
            module->set_sample_rate(rate);
            module->activate();
            ASSERT_TRUE(module->use_simd_level(m == 0 ? simd_level::scalar : levels[m - 1]));
            modules.push_back(std::move(module));
        }
        for (int block = 0; block < 40; ++block) {
            if (next() % 2 == 0) {
                // Settings as the host sends them, now and then out of range;
                // fast rates make the table indexes and delays differ lane
                // by lane, slow ones keep them alike.
                const int index = static_cast<int>(next() % 16);
                const float value = uniform() * 1.2f - 0.1f;
                for (auto& m : modules) {
                    m->setParameter(index, value);
                }
            }
            // Now and then silence, into which the filters ring out.
            const auto n = static_cast<std::size_t>(next() % 1100);
            const bool silent = next() % 4 == 0;
            const std::vector<float> l = silent ? std::vector<float>(n) : zov::test::makeNoise(n, next());
            const std::vector<float> r = silent ? std::vector<float>(n) : zov::test::makeNoise(n, next());
            std::vector<float> scalar_l = l;
            std::vector<float> scalar_r = r;
            modules[0]->process(scalar_l.data(), scalar_r.data(), static_cast<int>(n));
            for (std::size_t m = 1; m < modules.size(); ++m) {
                SCOPED_TRACE(dsp::simd_level_name(levels[m - 1]));
                std::vector<float> out_l = l;
                std::vector<float> out_r = r;
                modules[m]->process(out_l.data(), out_r.data(), static_cast<int>(n));
                ASSERT_EQ(out_l, scalar_l) << "block " << block;
                ASSERT_EQ(out_r, scalar_r) << "block " << block;
            }
        }
    }
}

// One pass against the engine's scalar arithmetic, tap by tap, where a
// vector loop has edges: every line position next to the ring's end (and a
// spread of others), sine phases that run off the table's end and wrap,
// LFOs from stopped to far faster than any rate (lanes many table entries
// and whole samples apart), delays from steady to sweeping.
TEST(ChorusVoicePass, EveryLevelAddsTheScalarTapsAtTheEdgesOfLineAndTable) {
    using lfo = dsp::sine_multi_lfo<float, 8>;
    constexpr int kLength = 4096;
    const std::vector<float> line = zov::test::makeNoise(kLength, 7);
    const std::vector<float> before = zov::test::makeNoise(64, 8);
    std::vector<int> positions;
    for (int pos = 0; pos < kLength; pos += pos < 80 || pos > kLength - 80 ? 1 : 61) {
        positions.push_back(pos);
    }
    const auto scalarTap = [&](const dsp::chorus_voice_pass_args& a, int i) {
        dsp::fixed_point<unsigned int, 20> p;
        p.set(a.phases[i] + a.voice_phase);
        const int l = lfo::value_at(p, a.base, a.depth_scale);
        const auto dv = static_cast<unsigned int>(a.mds + dsp::shr(a.mdepth * l, a.shift));
        const int newer = (a.pos + i + 1 - static_cast<int>(dv >> 16)) & a.mask;
        const int older = (newer - 1) & a.mask;
        return dsp::lerp(line[static_cast<std::size_t>(newer)], line[static_cast<std::size_t>(older)],
                         dsp::fract16(dv));
    };
    for (const simd_level level : {simd_level::sse2, simd_level::avx2, simd_level::avx512}) {
        const dsp::chorus_voice_pass pass = dsp::chorus_voice_pass_for(level);
        if (!dsp::simd_level_supported(level)) {
            EXPECT_EQ(pass, nullptr);
            continue;
        }
        ASSERT_NE(pass, nullptr);
        SCOPED_TRACE(dsp::simd_level_name(level));
        // Phase steps per sample: stopped, 0.1 Hz, 2 Hz and 20 Hz at 48 kHz,
        // and 32 table entries.
        for (const std::uint32_t step : {0u, 8948u, 178957u, 1789570u, 1u << 25}) {
            for (const std::uint32_t start : {0xFFF00000u - 40u * step, 0x7FFFFFFFu}) {
                std::uint32_t phases[64];
                for (std::uint32_t i = 0; i < 64; ++i) {
                    phases[i] = start + i * step;
                }
                // Depths from none to a sweep of about 125 samples either way,
                // and one whose product is shifted less, as on a longer line.
                struct Depth {
                    int mdepth;
                    int shift;
                };
                for (const auto [mdepth, shift] : {Depth{0, 4}, Depth{3000, 4}, Depth{32000, 4}, Depth{3000, 1}}) {
                    for (const int n : {64, 61}) {
                        for (const int pos : positions) {
                            std::vector<float> sum = before;
                            const bool first = pos % 2 == 0;
                            const dsp::chorus_voice_pass_args a{sum.data(), first, phases, n, line.data(), pos,
                                                                kLength - 1, (200 << 16) + 12345, mdepth, shift,
                                                                0x12345678u, -65535, 8192, lfo::sine_type::data};
                            const int done = pass(a);
                            ASSERT_GE(done, n - 3);
                            for (int i = 0; i < done; ++i) {
                                const float tap = scalarTap(a, i);
                                const float expected = first ? 0.f + tap : before[static_cast<std::size_t>(i)] + tap;
                                ASSERT_EQ(sum[static_cast<std::size_t>(i)], expected)
                                    << "step " << step << " start " << start << " depth " << mdepth << " shift "
                                    << shift << " pos " << pos
                                    << " sample " << i;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(ChorusVoicePass, LevelsTheProcessorLacksAreRefused) {
    multichorus_audio_module m;
    EXPECT_TRUE(m.use_simd_level(simd_level::scalar));
    EXPECT_TRUE(m.use_simd_level(dsp::best_simd_level()));
    for (const simd_level level : {simd_level::sse2, simd_level::avx2, simd_level::avx512}) {
        EXPECT_EQ(m.use_simd_level(level), dsp::simd_level_supported(level)) << dsp::simd_level_name(level);
    }
}

}  // namespace
