#include "dsp/resample_n.h"

#include <algorithm>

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

double* resampleN::upsample(double sample) noexcept {
    tmp[0] = sample;
    if (factor > 1) {
        for (int k = 0; k < factor; ++k) {
            for (int i = 0; i < filters; ++i) {
                tmp[k] = filter[0][i].process(sample);
            }
        }
    }
    return tmp;
}

double resampleN::downsample(double* data) noexcept {
    if (factor < 2) {
        return data[0];
    }
    for (int k = 0; k < factor; ++k) {
        for (int i = 0; i < filters; ++i) {
            data[k] = filter[1][i].process(data[k]);
        }
    }
    return data[0];
}

}  // namespace dsp
