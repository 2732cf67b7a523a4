#include "dsp/resample_n.h"

#include <algorithm>
#include <iterator>

namespace dsp {

void resampleN::set_params(unsigned int sample_rate, int factor_, int filters_) noexcept {
    srate = std::max(2u, sample_rate);
    factor = std::clamp(factor_, 1, max_factor);
    filters = std::clamp(filters_, 1, max_filters);
    const float rate = static_cast<float>(srate) * static_cast<float>(factor);
    const auto cutoff = static_cast<float>(std::max(25000u, srate / 2));
    filter[0][0].set_lp_rbj(biquad_coeffs::stable_freq(cutoff, rate), 0.8f, rate);
    for (int i = 1; i < filters; ++i) {
        filter[0][i].copy_coeffs(filter[0][0]);
    }
    for (int i = 0; i < filters; ++i) {
        filter[1][i].copy_coeffs(filter[0][0]);
    }
}

void resampleN::reset() noexcept {
    for (auto& row : filter) {
        for (biquad_d2& f : row) {
            f.reset();
        }
    }
    std::fill(std::begin(tmp), std::end(tmp), 0.0);
}

// Section by section, each one's state held in a local copy over the slots:
// every section meets the same values in the same order as slot by slot,
// without its state going through memory between two slots.
double* resampleN::upsample(double sample) noexcept {
    tmp[0] = sample;
    if (factor > 1) {
        // Each section is fed the held input and only the last one's output
        // stays, so only the last one runs: the others' states feed nothing.
        biquad_d2 f = filter[0][filters - 1];
        for (int k = 0; k < factor; ++k) {
            tmp[k] = f.process(sample);
        }
        filter[0][filters - 1] = f;
    }
    return tmp;
}

double resampleN::downsample(double* data) noexcept {
    if (factor < 2) {
        return data[0];
    }
    for (int i = 0; i < filters; ++i) {
        biquad_d2 f = filter[1][i];
        for (int k = 0; k < factor; ++k) {
            data[k] = f.process(data[k]);
        }
        filter[1][i] = f;
    }
    return data[0];
}

}  // namespace dsp
