#pragma once

#include "dsp/vumeter.h"

#include <array>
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
    // The same for n samples: meter i is fed values[i][0..n) in order, as n
    // calls of process(one value per meter) would feed it, and the bound
    // parameters are written once, at the end. Real-time safe.
    void process(std::span<const float* const> values, unsigned int n) noexcept;

    // For a loop that makes the four values of a stereo set (input left and
    // right, output left and right) one sample at a time: gathers them and
    // feeds the meters a run of samples at a time, which spares the loop
    // the parameter lookups of every sample. What is gathered reaches the
    // meters by the time the feed is gone.
    class stereo_feed {
    public:
        explicit stereo_feed(vumeters& meters) noexcept : meters_(meters) {}
        ~stereo_feed() { flush(); }
        stereo_feed(const stereo_feed&) = delete;
        stereo_feed& operator=(const stereo_feed&) = delete;

        void add(float in_l, float in_r, float out_l, float out_r) noexcept {
            values_[0][n_] = in_l;
            values_[1][n_] = in_r;
            values_[2][n_] = out_l;
            values_[3][n_] = out_r;
            if (++n_ == run) {
                flush();
            }
        }

    private:
        static constexpr unsigned int run = 64;
        void flush() noexcept {
            meters_.process(std::array<const float*, 4>{values_[0], values_[1], values_[2], values_[3]}, n_);
            n_ = 0;
        }
        vumeters& meters_;
        float values_[4][run];
        unsigned int n_ = 0;
    };

    // Decays every level meter by n samples. Real-time safe.
    void fall(unsigned int n) noexcept;

private:
    // Feeds values[0..n) to one meter and writes its parameters; a meter
    // with neither parameter bound is left alone.
    void feed(meter_data& m, const float* values, unsigned int n) noexcept;
    // The parameter a meter index addresses, or null for -1, an index outside
    // the parameter array, or a parameter with no value bound.
    float* param_at(int index) const noexcept;
};

}  // namespace effects
