#pragma once

#include "dsp/modulation_effect.h"

#include <algorithm>
#include <cmath>
#include <limits>

// What the modules with one LFO engine per channel (flanger, phaser) do
// alike with their pair of engines.
namespace effects {

// Sets both engines up for sr Hz; rates beyond the int range saturate.
// Control thread, between render calls.
template <class Engine>
void setup_stereo(Engine& left, Engine& right, unsigned int sr) {
    const int rate = static_cast<int>(std::min<unsigned int>(sr, std::numeric_limits<int>::max()));
    left.setup(rate);
    right.setup(rate);
}

// The stereo phase and Reset button. With Reset down both LFOs restart, the
// right one `r` cycles ahead of the left; otherwise, when the stereo phase
// `r` differs from `right_phase` (the distance last applied) by more than
// 0.0001 cycle, the right LFO moves to the left one's phase plus r, so the
// left LFO runs on undisturbed and an unchanged setting never makes the
// right one jump. Returns whether Reset was acted on. Control thread,
// between render calls.
inline bool sync_stereo_lfos(dsp::modulation_effect& left, dsp::modulation_effect& right, float r,
                             bool reset_down, float& right_phase) noexcept {
    if (reset_down) {
        left.reset_phase(0);
        right.reset_phase(r);
        return true;
    }
    if (std::fabs(r - right_phase) > 0.0001f) {
        right.phase = left.phase;
        right.inc_phase(r);
        right_phase = r;
    }
    return false;
}

// Runs `left` from input 0 into output 0 and `right` from input 1 into
// output 1, numsamples from offset; a channel without both buffers bound is
// skipped. An engine that can run two channels side by side does so when
// both are bound. Render thread.
template <class Engine>
void process_stereo(Engine& left, Engine& right, float* const* ins, float* const* outs,
                    unsigned int offset, unsigned int numsamples, bool active, float level_in,
                    float level_out) noexcept {
    const auto n = static_cast<int>(numsamples);
    if constexpr (requires { Engine::process_pair; }) {
        if (ins[0] && outs[0] && ins[1] && outs[1]) {
            Engine::process_pair(left, outs[0] + offset, ins[0] + offset, right, outs[1] + offset,
                                 ins[1] + offset, n, active, level_in, level_out);
            return;
        }
    }
    if (ins[0] && outs[0]) {
        left.process(outs[0] + offset, ins[0] + offset, n, active, level_in, level_out);
    }
    if (ins[1] && outs[1]) {
        right.process(outs[1] + offset, ins[1] + offset, n, active, level_in, level_out);
    }
}

}  // namespace effects
