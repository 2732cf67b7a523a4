#pragma once

#include "dsp/vumeter.h"

#include <span>
#include <vector>

namespace effects {

// A set of peak meters bound to output parameters of a module by index: each
// meter writes its level, and optionally its clip light, into the module's
// parameter values. Index -1 means "none"; a level index below -1 marks a
// reversed meter whose parameter is the absolute value of the index.
class vumeters {
public:
    struct meter_data {
        int level_index = 0;
        int clip_index = 0;
        dsp::vumeter meter;
    };

    std::vector<meter_data> meters;
    // The owning module's parameter pointers; they belong to the module and
    // must outlive this set. Empty until init.
    std::span<float* const> params;

    // Replaces the whole set: one meter per entry of levels and clips (count
    // of each), 1 s fall time at sample_rate. Allocates, so call it from the
    // module's set_sample_rate, never while processing. An index outside the
    // parameter array behaves like -1.
    void init(std::span<float* const> params, const int* levels, const int* clips, int count,
              unsigned int sample_rate);

    // The set of a stereo effect: four meters (input left and right, output
    // left and right) writing levels at first_level .. first_level + 3 and
    // clip lights at first_clip .. first_clip + 3. Allocates, like init.
    void init_stereo(std::span<float* const> params, int first_level, int first_clip,
                     unsigned int sample_rate);

    // Feeds one value per meter (a slice's peaks) and writes levels and clip
    // lights into the bound parameters. Real-time safe.
    void process(std::span<const float> values) noexcept;

    // Decays every level meter by n samples. Real-time safe.
    void fall(unsigned int n) noexcept;

private:
    // The parameter a meter index addresses, or null for -1, an index outside
    // the parameter array, or a parameter with no value bound.
    float* param_at(int index) const noexcept;
};

}  // namespace effects
