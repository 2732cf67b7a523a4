// The effects beside other products' nearest effects, measured the same way
// in one process: 512-frame stereo blocks of noise at 48 kHz, fresh input
// on every call into output buffers of their own, CPU time per stereo frame.
// The peers are LADSPA plug-ins from Debian's swh-plugins and tap-plugins,
// loaded when installed, chosen by what they do; a mono plug-in runs once
// per channel, one with a stereo input or output once. Yardsticks only.
//
//   ours            swh-plugins                tap-plugins
//   flanger         flanger (Flanger)          tap_chorusflanger (Chorus/Flanger)
//   phaser          lfoPhaser (LFO Phaser)     -
//   ring modulator  ringmod_1i1o1l (with LFO)  -
//   rotary speaker  -                          tap_rotspeak (Rotary Speaker)
//   pulsator        -                          tap_autopan (AutoPanner)
//   reverb          plate (Plate reverb)       tap_reverb (Reverberator)
//   distortion      valve (Valve saturation)   tap_tubewarmth (TubeWarmth)
//   limiter         fastLookaheadLimiter       tap_limiter (Scaling Limiter)
//
// Settings: ours at their defaults (the reverb, distortion and limiter
// cores, which have no defaults of their own, as noted below); a peer at
// its defaults but where they would leave it idle or far from ours: the
// flangers and the phaser at our rates, delays and feedback, the ring
// modulator at full ring modulation of 1 kHz (ours), the rotary speaker's
// rotors at our motors' 30 and 36 rpm, the auto-panner at our pulsator's
// 2 Hz and full depth, the valve at half level and character, every
// limiter 12 dB below the noise's peaks so that it works all the time.
//
// The runs are repeated and interleaved in random order; the table at the
// end gives the medians and the ratios ours / peer (below 1: ours costs
// less). Google Benchmark's own flags override the defaults.
#include "bench/frame_counters.h"
#include "bench/interleaved_medians.h"
#include "bench/ladspa_peer.h"
#include "dsp/effects/flanger_audio_module.h"
#include "dsp/effects/phaser_audio_module.h"
#include "dsp/effects/pulsator_audio_module.h"
#include "dsp/effects/ringmodulator_audio_module.h"
#include "dsp/effects/rotary_speaker_audio_module.h"
#include "dsp/lookahead_limiter.h"
#include "dsp/tap_distortion.h"
#include "tests/dsp/reverb_setup.h"
#include "tests/dsp/signals.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using zov::bench::countFrames;
using zov::bench::kRate;
using zov::bench::PortSetting;

constexpr int kBlock = 512;

// The block of noise every run reads, and the buffers it writes.
struct StereoBlock {
    std::vector<float> in_l = zov::test::makeNoise(kBlock, 1);
    std::vector<float> in_r = zov::test::makeNoise(kBlock, 2);
    std::vector<float> out_l = std::vector<float>(kBlock);
    std::vector<float> out_r = std::vector<float>(kBlock);
};

// A module as a host prepares it (rate set, activated, its defaults).
template <class Module>
void runModule(benchmark::State& state) {
    auto m = std::make_unique<Module>();
    m->set_sample_rate(kRate);
    m->activate();
    m->params_changed();
    StereoBlock b;
    m->ins = {b.in_l.data(), b.in_r.data()};
    m->outs = {b.out_l.data(), b.out_r.data()};
    for (auto _ : state) {
        m->process(0, kBlock, ~0u, ~0u);
        benchmark::DoNotOptimize(b.out_l.data());
        benchmark::DoNotOptimize(b.out_r.data());
    }
    countFrames(state, kBlock);
}

// A core that takes one stereo frame in place.
template <class Frame>
void runFrames(benchmark::State& state, Frame&& frame) {
    StereoBlock b;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            float l = b.in_l[static_cast<std::size_t>(i)];
            float r = b.in_r[static_cast<std::size_t>(i)];
            frame(l, r);
            b.out_l[static_cast<std::size_t>(i)] = l;
            b.out_r[static_cast<std::size_t>(i)] = r;
        }
        benchmark::DoNotOptimize(b.out_l.data());
        benchmark::DoNotOptimize(b.out_r.data());
    }
    countFrames(state, kBlock);
}

void runReverb(benchmark::State& state) {
    auto r = zov::test::makeReverb();
    runFrames(state, [&r](float& l, float& rr) { r->process(l, rr); });
}

// One distortion per channel at the TubeWarmth's defaults (drive 2.575,
// blend 10), oversampled twice at 48 kHz.
void runDistortion(benchmark::State& state) {
    dsp::tap_distortion d[2];
    for (auto& c : d) {
        c.set_sample_rate(kRate);
        c.activate();
        c.set_params(10, 2.575f);
    }
    runFrames(state, [&d](float& l, float& r) {
        l = d[0].process(l);
        r = d[1].process(r);
    });
}

// Limit 12 dB below full scale, 5 ms look-ahead, 50 ms release.
void runLimiter(benchmark::State& state) {
    auto limiter = std::make_unique<dsp::lookahead_limiter>();
    limiter->set_params(0.25f, 5, 50, 1, false, 1, false);
    limiter->set_sample_rate(kRate);
    limiter->activate();
    runFrames(state, [&limiter](float& l, float& r) { limiter->process(l, r, nullptr); });
}

struct PeerSpec {
    const char* file;
    const char* label;
    std::vector<PortSetting> settings;
};

struct Row {
    const char* effect;
    void (*ours)(benchmark::State&);
    PeerSpec swh;  // file null: none
    PeerSpec tap;
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Row> rows = {
        {"flanger",
         runModule<effects::flanger_audio_module>,
         {"flanger_1191.so",
          "flanger",
          {{"Delay base (ms)", 0.5f}, {"Max slowdown (ms)", 2}, {"LFO frequency (Hz)", 0.1f}, {"Feedback", 0.8f}}},
         {"tap_chorusflanger.so", "tap_chorusflanger", {{"Frequency [Hz]", 0.1f}, {"Delay [ms]", 2.5f}}}},
        {"phaser",
         runModule<effects::phaser_audio_module>,
         {"phasers_1217.so", "lfoPhaser", {{"LFO rate (Hz)", 0.1f}, {"Feedback", 0.5f}}},
         {}},
        {"ring modulator",
         runModule<effects::ringmodulator_audio_module>,
         {"ringmod_1188.so",
          "ringmod_1i1o1l",
          {{"Modulation depth (0=none, 1=AM, 2=RM)", 2}, {"Frequency (Hz)", 1000}}},
         {}},
        {"rotary speaker",
         runModule<effects::rotary_speaker_audio_module>,
         {},
         {"tap_rotspeak.so", "tap_rotspeak", {{"Rotor Frequency [Hz]", 0.5f}, {"Horn Frequency [Hz]", 0.6f}}}},
        {"pulsator",
         runModule<effects::pulsator_audio_module>,
         {},
         {"tap_autopan.so", "tap_autopan", {{"Frequency [Hz]", 2}, {"Depth [%]", 100}}}},
        {"reverb", runReverb, {"plate_1423.so", "plate", {}}, {"tap_reverb.so", "tap_reverb", {}}},
        {"distortion",
         runDistortion,
         {"valve_1209.so", "valve", {{"Distortion level", 0.5f}, {"Distortion character", 0.5f}}},
         {"tap_tubewarmth.so", "tap_tubewarmth", {}}},
        {"limiter",
         runLimiter,
         {"fast_lookahead_limiter_1913.so", "fastLookaheadLimiter", {{"Limit (dB)", -12}}},
         {"tap_limiter.so", "tap_limiter", {{"Limit Level [dB]", -12}}}},
    };
    const auto name = [](const Row& row, const char* who) { return std::string(row.effect) + "/" + who; };
    for (const Row& row : rows) {
        benchmark::RegisterBenchmark(name(row, "ours").c_str(), row.ours);
        for (const PeerSpec* peer : {&row.swh, &row.tap}) {
            const LADSPA_Descriptor* d = peer->file != nullptr ? zov::bench::findLadspa(peer->file, peer->label) : nullptr;
            if (d != nullptr) {
                benchmark::RegisterBenchmark(name(row, peer->label).c_str(), zov::bench::runLadspaPeer, d,
                                             peer->settings, kBlock);
            }
        }
    }
    const auto medians = zov::bench::runInterleavedMedians(argc, argv);

    // The table: what a missing peer or a filtered-out run leaves is "-".
    using zov::bench::printCell;
    using zov::bench::ratioOf;
    std::printf("\nns per stereo frame, median; ratio = ours / peer\n");
    std::printf("%-16s%8s  %-22s%8s%8s  %-19s%8s%8s\n", "effect", "ours", "swh", "ns", "ratio", "tap", "ns",
                "ratio");
    for (const Row& row : rows) {
        const double ours = zov::bench::medianOf(medians, name(row, "ours"));
        std::printf("%-16s", row.effect);
        printCell(ours, 8, 1);
        for (const auto& [peer, width] : {std::pair{&row.swh, 22}, std::pair{&row.tap, 19}}) {
            const double ns = peer->label != nullptr ? zov::bench::medianOf(medians, name(row, peer->label)) : -1;
            std::printf("  %-*s", width, peer->label != nullptr ? peer->label : "-");
            printCell(ns, 8, 1);
            printCell(ratioOf(ours, ns), 8, 2);
        }
        std::printf("\n");
    }
}
