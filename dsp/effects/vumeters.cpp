/*
 * Carries peak levels and clip states from a set of meters into parameter values the owning module
 * holds. Initialisation sizes the set and keeps a view of the parameter pointers; after that, both
 * process overloads hand each meter's samples to one shared routine, which looks up the target
 * parameters, advances the meter and writes the results. Decay runs separately and changes only
 * the meters.
 */
#include "dsp/effects/vumeters.h"

#include <cstdint>

namespace effects {

void vumeters::init(std::span<float* const> new_params, const int* levels, const int* clips,
                    int count, unsigned int sample_rate) {
    meters.assign(count > 0 ? static_cast<std::size_t>(count) : 0, meter_data{});
    for (std::size_t i = 0; i < meters.size(); ++i) {
        meter_data& m = meters[i];
        m.level_index = levels[i];
        m.clip_index = clips[i];
        // A level index of -5 gives a reversed meter that writes parameter 5; since -1 means none,
        // parameter 1 cannot have a reversed meter.
        m.meter.set_reverse(levels[i] < -1);
        m.meter.set_falloff(1.0, sample_rate);
    }
    params = new_params;
}

void vumeters::init_stereo(std::span<float* const> new_params, int first_level, int first_clip,
                           unsigned int sample_rate) {
    const int levels[] = {first_level, first_level + 1, first_level + 2, first_level + 3};
    const int clips[] = {first_clip, first_clip + 1, first_clip + 2, first_clip + 3};
    init(new_params, levels, clips, 4, sample_rate);
}

float* vumeters::param_at(int index) const noexcept {
    if (index == -1) {
        return nullptr;
    }
    // Widened to 64 bits before negating, because the lowest int has no positive counterpart.
    const std::int64_t magnitude = index < 0 ? -static_cast<std::int64_t>(index) : index;
    if (magnitude >= static_cast<std::int64_t>(params.size())) {
        return nullptr;
    }
    return params[static_cast<std::size_t>(magnitude)];
}

void vumeters::process(std::span<const float> values) noexcept {
    const std::size_t count = values.size() < meters.size() ? values.size() : meters.size();
    for (std::size_t i = 0; i < count; ++i) {
        feed(meters[i], &values[i], 1);
    }
}

void vumeters::process(std::span<const float* const> values, unsigned int n) noexcept {
    const std::size_t count = values.size() < meters.size() ? values.size() : meters.size();
    for (std::size_t i = 0; i < count; ++i) {
        feed(meters[i], values[i], n);
    }
}

void vumeters::feed(meter_data& m, const float* values, unsigned int n) noexcept {
    float* const level_param = param_at(m.level_index);
    float* const clip_param = param_at(m.clip_index);
    if (!level_param && !clip_param) {
        return;
    }
    m.meter.process(values, n);
    if (level_param) {
        *level_param = m.meter.level;
    }
    if (clip_param) {
        *clip_param = m.meter.clip > 0.f ? 1.f : 0.f;
    }
}

void vumeters::fall(unsigned int n) noexcept {
    for (meter_data& m : meters) {
        // Meters with only a clip light are skipped. A decayed level reaches its parameter at the
        // next process call, not here.
        if (m.level_index != -1) {
            m.meter.fall(n);
        }
    }
}

}  // namespace effects
