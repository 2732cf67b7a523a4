#pragma once

#include <benchmark/benchmark.h>
#include <ladspa.h>

#include <vector>

namespace zov::bench {

// A control port given a value of the bench's choice instead of its default.
struct PortSetting {
    const char* port;  // the port's name, exactly
    LADSPA_Data value;
};

// The plug-in `label` of /usr/lib/ladspa/<file>; null when that library is
// not installed (the peers are yardsticks, and the bench runs without them).
const LADSPA_Descriptor* findLadspa(const char* file, const char* label);

// One loaded LADSPA plug-in set up for stereo: one instance when it has two
// audio inputs or two audio outputs, else one per channel. Each audio input
// reads a block of noise of its own (a different stream per input, the same
// on every run, as a host's buffers bring fresh audio every cycle), each
// output writes a buffer of its own; control ports hold their defaults but
// for the settings named.
class LadspaPeer {
public:
    LadspaPeer(const LADSPA_Descriptor* descriptor, const std::vector<PortSetting>& settings, int frames);
    ~LadspaPeer();
    LadspaPeer(const LadspaPeer&) = delete;
    LadspaPeer& operator=(const LadspaPeer&) = delete;

    // Every instance over the block.
    void run() noexcept;

private:
    const LADSPA_Descriptor* d_;
    unsigned long frames_;
    std::vector<LADSPA_Handle> instances_;
    std::vector<LADSPA_Data> controls_;
    std::vector<std::vector<float>> audio_;
};

// A benchmark of `descriptor` set up as LadspaPeer sets it up, `frames`
// stereo frames per iteration, with countFrames' counters.
void runLadspaPeer(benchmark::State& state, const LADSPA_Descriptor* descriptor,
                   const std::vector<PortSetting>& settings, int frames);

}  // namespace zov::bench
