#pragma once

#include "dsp/effects/audio_module_iface.h"
#include "dsp/effects/param_props_entry.h"
#include "dsp/report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace effects {

// The common base of every effect module: it is its own metadata (Metadata
// comes first, so the module's address is its metadata interface), holds the
// port and parameter pointers, answers every operation a module does not
// override, and cuts processing into slices with checks for questionable
// sample values. Threads as audio_module_iface says: process and
// zero_by_mask may run on the render thread; process_slice, which may print,
// never does; the rest runs between processing calls.
//
// Whatever a host writes through the parameter pointers, a module runs
// with values inside the ranges its table declares: params_changed and
// process first hold every input value there (held_value: NaN as the
// default, a gain from 0), in place, and only then hand over to the
// module's apply_params and render. So no value can leave a module
// broken, and each module is spared checks of its own.
template <class Metadata>
class audio_module : public Metadata, public audio_module_iface {
public:
    // Buffers and parameter values, bound by the host (or the module) before
    // processing; null until then.
    std::array<float*, Metadata::in_count> ins{};
    std::array<float*, Metadata::out_count> outs{};
    std::array<float*, Metadata::param_count> params{};
    bool input_warning_shown = false;
    bool output_warning_shown = false;
    progress_report_iface* progress_report = nullptr;  // stored, never called

    audio_module() = default;
    audio_module(const audio_module&) = delete;
    audio_module& operator=(const audio_module&) = delete;

    // Points params[i] at values[i] for every parameter: a module that owns
    // its values (param_count floats that live as long as it) binds them so.
    void bind_params(float* values) noexcept {
        for (int i = 0; i < Metadata::param_count; ++i) {
            params[i] = &values[i];
        }
    }

    void note_on(int, int, int) override {}
    void note_off(int, int, int) override {}
    void program_change(int, int) override {}
    void control_change(int, int, int) override {}
    void pitch_bend(int, int) override {}
    void channel_pressure(int, int) override {}
    // Holds every value, then applies them (apply_params).
    void params_changed() final {
        hold_params();
        apply_params();
    }
    void activate() override {}
    void deactivate() override {}
    void set_sample_rate(unsigned int) override {}
    void execute(int) override {}
    char* configure(const char*, const char*) override { return nullptr; }
    void send_configures(send_configure_iface*) override {}
    int send_status_updates(send_updates_iface*, int last_serial) override { return last_serial; }
    void params_reset() override {}
    void post_instantiate(unsigned int) override {}

    void get_port_arrays(float**& ins_out, float**& outs_out, float**& params_out) override {
        ins_out = ins.data();
        outs_out = outs.data();
        params_out = params.data();
    }

    const plugin_metadata_iface* get_metadata_iface() const override { return this; }

    // Whether every input and output buffer is bound: modules that mix their
    // channels process only then.
    bool all_ports_bound() const noexcept {
        return std::all_of(ins.begin(), ins.end(), [](const float* p) { return p != nullptr; }) &&
               std::all_of(outs.begin(), outs.end(), [](const float* p) { return p != nullptr; });
    }

    void set_progress_report_iface(progress_report_iface* iface) override { progress_report = iface; }

    unsigned int message_run(const void*, void*) override {
        dsp::report("ERROR: message run not implemented\n");
        return 0;
    }

    const line_graph_iface* get_line_graph_iface() const override {
        return dynamic_cast<const line_graph_iface*>(this);
    }

    const phase_graph_iface* get_phase_graph_iface() const override {
        return dynamic_cast<const phase_graph_iface*>(this);
    }

    // Holds every value, then renders (render). The module's outputs
    // (meters, lights) are its own and are left alone. Render thread.
    unsigned int process(unsigned int offset, unsigned int numsamples, unsigned int inputs_mask,
                         unsigned int outputs_mask) final {
        hold_params();
        return render(offset, numsamples, inputs_mask, outputs_mask);
    }

    // Holds the input value of parameter `index` (0 <= index < param_count)
    // where its pointer is bound: for a module that applies one value
    // without params_changed.
    void hold_param(int index) noexcept {
        float* const value = params[static_cast<std::size_t>(index)];
        const param_props_entry& props = Metadata::param_props[index];
        if (value != nullptr && !written_by_module(props)) {
            *value = held_value(props, *value);
        }
    }

    void hold_params() noexcept {
        for (int i = 0; i < Metadata::param_count; ++i) {
            hold_param(i);
        }
    }

    // Processes [offset, end) in slices of at most 256 samples. Inputs with a
    // sample that is not finite or beyond 2^32 in magnitude silence the whole
    // call (process is not called); an output that produces one is silenced
    // for the call. Each kind of warning is printed once per module, on
    // standard error: not for a real-time thread.
    unsigned int process_slice(unsigned int offset, unsigned int end) override {
        bool had_errors = false;
        float questionable = 0.f;
        for (int i = 0; i < Metadata::in_count; ++i) {
            if (!ins[i]) {
                continue;
            }
            for (unsigned int j = offset; j < end; ++j) {
                if (is_questionable(ins[i][j])) {
                    questionable = ins[i][j];
                    had_errors = true;
                }
            }
            if (had_errors && !input_warning_shown) {
                dsp::report("Warning: Plugin %s got questionable value %f on its input %d\n",
                            this->get_name(), static_cast<double>(questionable), i);
                input_warning_shown = true;
            }
        }

        unsigned int total_mask = 0;
        for (unsigned int at = offset; at < end;) {
            const unsigned int slice_end = std::min(at + 256, end);
            const unsigned int mask = had_errors ? 0u : process(at, slice_end - at, ~0u, ~0u);
            total_mask |= mask;
            zero_by_mask(mask, at, slice_end - at);
            at = slice_end;
        }

        for (int o = 0; o < Metadata::out_count; ++o) {
            if (!(total_mask & (1u << o)) || !outs[o]) {
                continue;
            }
            bool bad = false;
            for (unsigned int j = offset; j < end; ++j) {
                if (is_questionable(outs[o][j])) {
                    if (!output_warning_shown) {
                        dsp::report("Warning: Plugin %s generated questionable value %f on its "
                                    "output %d - this is most likely a bug in the plugin!\n",
                                    this->get_name(), static_cast<double>(outs[o][j]), o);
                        output_warning_shown = true;
                    }
                    bad = true;
                }
            }
            if (bad) {
                std::fill(outs[o] + offset, outs[o] + end, 0.f);
            }
        }
        return total_mask;
    }

    // Zeroes nsamples from offset of every bound output whose bit in mask is
    // clear.
    void zero_by_mask(unsigned int mask, unsigned int offset, unsigned int nsamples) noexcept {
        for (int o = 0; o < Metadata::out_count; ++o) {
            if (!(mask & (1u << o)) && outs[o]) {
                std::fill(outs[o] + offset, outs[o] + offset + nsamples, 0.f);
            }
        }
    }

protected:
    // What params_changed does once the values are held: applies them.
    virtual void apply_params() {}

    // What process does once the values are held: processes numsamples
    // samples from offset of every input into every output and returns the
    // outputs written as a bit mask.
    virtual unsigned int render(unsigned int offset, unsigned int numsamples, unsigned int inputs_mask,
                                unsigned int outputs_mask) = 0;

private:
    static bool is_questionable(float v) noexcept {
        return !std::isfinite(v) || std::fabs(v) > 4294967296.f;
    }
};

}  // namespace effects
