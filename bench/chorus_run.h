#pragma once

#include "dsp/effects/multichorus_audio_module.h"
#include "tests/dsp/effects/module_render.h"
#include "tests/dsp/signals.h"

#include <memory>
#include <vector>

namespace zov::bench {

// The chorus module as a host prepares it (rate set, activated, the table
// defaults) with `voices` voices, rendering `frames` stereo frames of noise
// per call. Every call gets the same fresh noise, as a host's buffers bring
// new audio every cycle: the outputs are buffers of their own, because
// rendering in place call after call would feed the chorus its own output
// until only a fading residue was left.
class chorus_run {
public:
    chorus_run(unsigned int voices, int frames, unsigned int rate = 48000)
        : module_(zov::test::makePreparedModule<effects::multichorus_audio_module>(rate)),
          frames_(static_cast<unsigned int>(frames)),
          in_l_(zov::test::makeNoise(frames_, 1)),
          in_r_(zov::test::makeNoise(frames_, 2)),
          out_l_(frames_),
          out_r_(frames_) {
        *module_->params[effects::multichorus_audio_module::par_voices] = static_cast<float>(voices);
        module_->params_changed();
        module_->ins = {in_l_.data(), in_r_.data()};
        module_->outs = {out_l_.data(), out_r_.data()};
    }

    // One render call over every frame.
    void operator()() noexcept { module_->process(0, frames_, 0, 0); }

    // Renders the frames in calls of `slice` frames, as the kernel splits
    // a cycle at parameter events.
    void in_slices(unsigned int slice) noexcept {
        for (unsigned int at = 0; at < frames_; at += slice) {
            module_->process(at, std::min(slice, frames_ - at), 0, 0);
        }
    }

    effects::multichorus_audio_module& module() noexcept { return *module_; }
    const float* output() const noexcept { return out_l_.data(); }

private:
    std::unique_ptr<effects::multichorus_audio_module> module_;
    unsigned int frames_;
    std::vector<float> in_l_, in_r_, out_l_, out_r_;
};

}  // namespace zov::bench
