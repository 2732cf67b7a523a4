#pragma once

#include "dsp/effects/host_interfaces.h"

#include <array>
#include <vector>

namespace zov::test {

// A drawing context that keeps every colour and line width it is given.
class RecordingContext : public effects::cairo_iface {
public:
    void set_source_rgba(float r, float g, float b, float a) override { colours.push_back({r, g, b, a}); }
    void set_line_width(float w) override { widths.push_back(w); }
    std::vector<std::array<float, 4>> colours;
    std::vector<float> widths;
};

}  // namespace zov::test
