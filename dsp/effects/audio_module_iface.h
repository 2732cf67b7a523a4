#pragma once

#include "dsp/effects/host_interfaces.h"
#include "dsp/effects/plugin_metadata_iface.h"

namespace effects {

// How a host drives an effect: MIDI, parameter changes, activation, sample
// rate and processing. process runs on the host's render thread, everything
// else between processing calls. process_slice processes too, but it may
// write a warning to standard error, so it is for offline hosts and tools,
// never for a real-time thread: the product's kernel calls process.
class audio_module_iface {
public:
    virtual void note_on(int channel, int note, int velocity) = 0;
    virtual void note_off(int channel, int note, int velocity) = 0;
    virtual void program_change(int channel, int program) = 0;
    virtual void control_change(int channel, int controller, int value) = 0;
    virtual void pitch_bend(int channel, int value) = 0;
    virtual void channel_pressure(int channel, int value) = 0;
    // The host wrote parameter values; the module applies them.
    virtual void params_changed() = 0;
    virtual void activate() = 0;
    virtual void deactivate() = 0;
    virtual void set_sample_rate(unsigned int sr) = 0;
    virtual void execute(int command) = 0;
    // Returns an error text, or null on success.
    virtual char* configure(const char* key, const char* value) = 0;
    virtual void send_configures(send_configure_iface* sci) = 0;
    virtual int send_status_updates(send_updates_iface* sui, int last_serial) = 0;
    virtual void params_reset() = 0;
    virtual void post_instantiate(unsigned int sr) = 0;
    virtual void get_port_arrays(float**& ins, float**& outs, float**& params) = 0;
    virtual const plugin_metadata_iface* get_metadata_iface() const = 0;
    virtual void set_progress_report_iface(progress_report_iface* iface) = 0;
    // Processes [offset, end) of the bound buffers in slices, with checks for
    // questionable samples; returns the outputs written as a bit mask.
    virtual unsigned int process_slice(unsigned int offset, unsigned int end) = 0;
    // Processes numsamples samples from offset; returns the outputs written.
    virtual unsigned int process(unsigned int offset, unsigned int numsamples,
                                 unsigned int inputs_mask, unsigned int outputs_mask) = 0;
    virtual unsigned int message_run(const void* valid_inputs, void* output_ports) = 0;
    virtual const line_graph_iface* get_line_graph_iface() const = 0;
    virtual const phase_graph_iface* get_phase_graph_iface() const = 0;
    virtual ~audio_module_iface() = default;
};

}  // namespace effects
