/*
 * Reduces a signal's amplitude resolution and its sample rate, and draws the quantiser's effect on
 * a sine. The quantiser's set_params derives the scales that waveshape reads for each sample;
 * get_graph calls the same waveshape, so the picture follows the settings. redraw_graph links the
 * two sides: set_params raises it, get_layers reports it and a finished get_graph pass clears it.
 * The sample-rate reducer is independent and carries its hold from call to call.
 */
#include "dsp/bitreduction.h"

#include "dsp/effects/host_interfaces.h"
#include "dsp/primitives.h"

#include <cmath>
#include <numbers>

namespace dsp {

namespace {

// The asymmetry factor in use: one that would divide by zero or flip the
// sign quantises symmetrically instead.
float usable_dc(float dc) noexcept { return dc > 0 ? dc : 1.f; }

}  // namespace

void bitreduction::set_params(float bits, float morph_, bool bypass_, unsigned int mode_, float dc_,
                              float aa_) noexcept {
    morph = 1 - morph_;
    bypass = bypass_;
    mode = mode_;
    dc = dc_;
    aa = aa_;
    // Under one bit there would be no step at all (0 or fewer divide by
    // zero); past 32 the steps outnumber what a sample can tell apart and
    // soon overflow.
    coeff = std::pow(2.f, within(bits, 1.f, 32.f)) - 1;
    // With this scale full level lands at sqr * sqr = coeff / 2 on the logarithmic axis: 4 bits
    // give coeff 15 and position 7.5.
    sqr = std::sqrt(coeff / 2);
    aa1 = (1 - aa) / 2;
    redraw_graph = true;
}

float bitreduction::add_dc(float s, float dc_) const noexcept {
    const float d = usable_dc(dc_);
    return s > 0 ? s * d : s / d;
}

float bitreduction::remove_dc(float s, float dc_) const noexcept {
    const float d = usable_dc(dc_);
    return s > 0 ? s / d : s * d;
}

double bitreduction::transition(double y, double k) const noexcept {
    // Rounding keeps the distance at 0.5 or less, where the curve reaches exactly one half, so the
    // zones of neighbouring levels meet without a jump. With aa 0, aa1 is 0.5 and the callers
    // never get here, which avoids the division by zero.
    return (std::sin(std::numbers::pi * (std::fabs(y - k) - aa1) / aa - std::numbers::pi / 2) + 1) / 2;
}

double bitreduction::quantise_linear(double x) const noexcept {
    const double c = coeff;
    const double y = x * c;
    const double k = std::round(y);
    // With coeff 3 and aa 0.5, x = 0.45 gives y = 1.35 and k = 1; that is past 1.25, so the result
    // moves about 0.095 of the way from 1/3 to 2/3.
    if (y > k + aa1) {
        return k / c + ((k + 1) / c - k / c) * transition(y, k);
    }
    if (y < k - aa1) {
        return k / c - (k / c - (k - 1) / c) * transition(y, k);
    }
    return k / c;
}

double bitreduction::quantise_logarithmic(double x) const noexcept {
    // Zero has no finite logarithm, and no level of this mode is zero.
    if (x == 0) {
        return 0;
    }
    const auto y = static_cast<double>(sqr * std::log(static_cast<float>(std::fabs(x))) + sqr * sqr);
    const double k = std::round(y);
    const double s = sqr;
    const auto level = [s](double n) { return std::exp(n / s - s); };
    double v = level(k);
    if (y > k + aa1) {
        v += (level(k + 1) - level(k)) * transition(y, k);
    } else if (y < k - aa1) {
        v -= (level(k) - level(k - 1)) * transition(y, k);
    }
    return std::copysign(v, x);
}

float bitreduction::waveshape(float in) const noexcept {
    const double x = add_dc(in, dc);
    double v = mode == mode_logarithmic ? quantise_logarithmic(x) : quantise_linear(x);
    // Blended before remove_dc because x already carries the asymmetry; at morph 1 the two DC
    // steps cancel and the input comes back.
    v += (x - v) * morph;
    return remove_dc(static_cast<float>(v), dc);
}

bool bitreduction::get_graph(int subindex, int, float* data, int points, effects::cairo_iface* context,
                             int*) const noexcept {
    if (subindex >= 2) {
        redraw_graph = false;
        return false;
    }
    if (subindex < 0) {
        return false;
    }
    const bool quantised = subindex == 1 && !bypass;
    if (!quantised && context != nullptr) {
        context->set_source_rgba(0.15f, 0.2f, 0.f, 0.15f);
        context->set_line_width(1);
    }
    for (int i = 0; i < points; ++i) {
        const auto x = static_cast<float>(std::sin(2 * std::numbers::pi * i / points));
        data[i] = quantised ? waveshape(x) : x;
    }
    return true;
}

bool bitreduction::get_gridline(int subindex, int phase, float& pos, bool& vertical, std::string&,
                                effects::cairo_iface*) const noexcept {
    if (subindex != 0 || phase != 0) {
        return false;
    }
    pos = 0;
    vertical = false;
    return true;
}

bool bitreduction::get_layers(int, int generation, unsigned int& layers) const noexcept {
    // Generation 0 gets its layers even when no setting has changed.
    layers = redraw_graph || generation == 0 ? 5u : 0u;
    return layers != 0;
}

void samplereduction::set_params(float amount_) noexcept {
    amount = amount_;
    // A plain conversion of a negative, NaN or huge amount would be
    // undefined; a billion samples is a hold of hours.
    round = static_cast<unsigned int>(std::round(within(amount_, 0.f, 1e9f)));
}

double samplereduction::process(double in) noexcept {
    ++samples;
    if (static_cast<unsigned int>(samples) >= round) {
        // With amount 2.5, round is 3: the third call makes target 2.5 and real 3, and 5 >= 4
        // takes that input. Until the first take the output is the initial 0.
        target += amount;
        real += static_cast<float>(round);
        if (target + amount >= real + 1) {
            last = in;
            target = real = 0;
        }
        samples = 0;
    }
    return last;
}

}  // namespace dsp
