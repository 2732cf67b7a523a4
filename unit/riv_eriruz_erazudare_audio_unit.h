#pragma once

#include "midi/events/au_midi_monitor.h"
#include "platform/audiounit/au_audio_unit.h"
#include "platform/audiounit/au_parameter_tree.h"
#include "unit/au_peak_limiter.h"
#include "unit/riv_eriruz_erazudare_dsp_kernel_adapter.h"
#include "unit/riv_eriruz_erazudare_parameters.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zov {

// The chorus audio unit that hosts talk to (aumf/pvrq/KVRM). It owns the
// kernel adapter with the real-time kernel, the parameter tree bound to it,
// and the wrapper of the system peak limiter, whose buses it presents to the
// host as its own: the chorus renders into the host's buffers, and the
// limiter can then run over the same buffers.
//
// Everything here runs on the threads on which the host calls the unit; the
// host does not render while it allocates, deallocates or resets. Most
// overrides log a line through debugprint() every time they are used.
class Riv_Eriruz_Erazudare_AudioUnit : public platform::audiounit::AUAudioUnit,
                                       public std::enable_shared_from_this<Riv_Eriruz_Erazudare_AudioUnit> {
public:
    // Builds the unit in this order: the MIDI monitor; the log lines of its
    // identity (the manufacturer and subtype codes, "KVRM : pvrq", printed
    // directly); the factory presets installed from the bundle; the kernel
    // adapter (48000 Hz, 2 channels); the parameter tree, whose defaults go
    // to the kernel; the peak-limiter wrapper and its start-up check; the
    // base unit with the description and no options (`options` is not
    // handed on); last the monitor's autoClear. Throws OSStatusError when
    // the base unit refuses the description or the system has no peak
    // limiter. Call on the main thread.
    static std::shared_ptr<Riv_Eriruz_Erazudare_AudioUnit> create(
        const platform::audiounit::AudioComponentDescription& componentDescription,
        platform::audiounit::AudioComponentInstantiationOptions options = 0);

    // --- buses and render resources (the limiter's buses) ---------------------

    std::shared_ptr<platform::audiounit::AUAudioUnitBusArray> inputBusses() override;
    std::shared_ptr<platform::audiounit::AUAudioUnitBusArray> outputBusses() override;

    // The kernel takes the rate of output bus 0; the input buffer is made for
    // the frame limit; the host's blocks go to the kernel adapter; the
    // limiter's buses take the format of output bus 0 and the limiter
    // allocates, then gets attack 0.1 s, decay 0.1 s and pre-gain -0.01 dB
    // (held within its ranges). A format the limiter refuses is logged and
    // allocation goes on; the limiter's own failure is thrown.
    void allocateRenderResources() override;
    void deallocateRenderResources() override;
    // Clears the kernel's band splitter and the MIDI monitor.
    void reset() override;

    // Renders the chorus through the kernel adapter. A minimal block: it
    // checks output bus 0 and renders, without MIDI output, monitoring or
    // the output limiter.
    platform::audiounit::AUInternalRenderBlock internalRenderBlock() override;

    // Changes reach the kernel adapter at once, in any state.
    void setMaximumFramesToRender(platform::audiounit::AUAudioFrameCount frames) override;
    void setShouldBypassEffect(bool bypass) override;

    // --- fixed properties ------------------------------------------------------

    // The indexes of the offered configurations taller than 270 points.
    std::vector<std::size_t> supportedViewConfigurations(
        const std::vector<platform::audiounit::AUAudioUnitViewConfiguration>& availableViewConfigurations) override;
    bool isMusicDeviceOrEffect() override;
    double latency() override;   // 0.0 s
    double tailTime() override;  // 4.0 s
    bool canPerformInput() override;
    bool canPerformOutput() override;
    bool canProcessInPlace() override;
    std::optional<std::vector<std::int64_t>> channelCapabilities() override;  // [2, 2]

    // --- parameters ------------------------------------------------------------

    // The tree of `parameters`; a tree set by anyone is logged and ignored.
    std::shared_ptr<platform::audiounit::AUParameterTree> parameterTree() override;
    void setParameterTree(std::shared_ptr<platform::audiounit::AUParameterTree> tree) override;
    // [17] ("Input Gain"), whatever the count.
    std::vector<std::int64_t> parametersForOverview(std::int64_t count) override;

    // Sets the parameter at `address` in the tree (its observers hear of it
    // only when the value differs from the current one; a NaN always
    // differs) and hands the value to the kernel once more in every case.
    // An address the tree does not hold is logged and changes nothing.
    virtual void setParameter(std::int32_t address, platform::audiounit::AUValue value);
    // The kernel's value of the parameter at `address`; 0.0, logged, for an
    // address the tree does not hold.
    virtual platform::audiounit::AUValue getParameter(std::int32_t address);
    // Sends every value of the tree to the kernel again, as it stands.
    virtual void updateParameters();

    // The sample rate of output bus 0.
    virtual double getSamplerate();

    // --- parts -------------------------------------------------------------------

    const std::shared_ptr<Riv_Eriruz_ErazudareDSPKernelAdapter>& kernelAdapter() const { return kernelAdapter_; }
    const std::shared_ptr<Riv_Eriruz_Erazudare_Parameters>& parameters() const { return parameters_; }
    AUPeakLimiter& effect() const { return *effect_; }
    const std::shared_ptr<AUMIDIMonitor>& monitor() const { return monitor_; }

protected:
    struct Parts {
        std::shared_ptr<AUMIDIMonitor> monitor;
        std::shared_ptr<Riv_Eriruz_ErazudareDSPKernelAdapter> kernelAdapter;
        std::shared_ptr<Riv_Eriruz_Erazudare_Parameters> parameters;
        std::unique_ptr<AUPeakLimiter> effect;
    };
    // What the unit is built from, made before the base unit (see create).
    static Parts makeParts(const platform::audiounit::AudioComponentDescription& componentDescription);
    Riv_Eriruz_Erazudare_AudioUnit(const platform::audiounit::AudioComponentDescription& componentDescription,
                                   Parts parts);

    // The limiter's unit: its buses, resources and render block.
    std::shared_ptr<platform::audiounit::AUAudioUnit> wrapped() const { return effect_->auAudioUnit(); }

    // Logs the display name of every node of `tree`, `level` blanks in,
    // groups followed by their children one blank further in. `name` is not
    // printed.
    virtual void dumpParameters(const std::string& name,
                                const std::shared_ptr<platform::audiounit::AUParameterGroup>& tree,
                                std::int64_t level);

private:
    // The kernel takes the rate of the limiter's output bus 0.
    void setSamplerate();

    std::shared_ptr<Riv_Eriruz_ErazudareDSPKernelAdapter> kernelAdapter_;
    std::shared_ptr<Riv_Eriruz_Erazudare_Parameters> parameters_;
    std::unique_ptr<AUPeakLimiter> effect_;
    std::shared_ptr<AUMIDIMonitor> monitor_;
};

}  // namespace zov
