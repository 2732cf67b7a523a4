#pragma once

#include "midi/events/au_midi_monitor.h"
#include "platform/audiounit/au_audio_unit.h"
#include "platform/audiounit/au_parameter_tree.h"
#include "platform/error.h"
#include "platform/foundation/url.h"
#include "platform/plist/dictionary.h"
#include "presets/zov_preset_delegate.h"
#include "unit/au_peak_limiter.h"
#include "unit/riv_eriruz_erazudare_dsp_kernel_adapter.h"
#include "unit/riv_eriruz_erazudare_parameters.h"
#include "unit/render_message.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zov {

// The chorus audio unit that hosts talk to (aumf/pvrq/KVRM). It owns the
// kernel adapter with the real-time kernel, the parameter tree bound to it,
// and the wrapper of the system peak limiter, whose buses it presents to the
// host as its own: the chorus renders into the host's buffers, and the
// limiter can then run over the same buffers.
//
// Everything here runs on the threads on which the host calls the unit; the
// host does not render while it allocates or deallocates, but a reset or a
// change of bypass may come while a cycle renders. Most overrides log a line
// through debugprint() every time they are used.
class Riv_Eriruz_Erazudare_AudioUnit : public platform::audiounit::AUAudioUnit,
                                       public std::enable_shared_from_this<Riv_Eriruz_Erazudare_AudioUnit>,
                                       public ZovPresetDelegate {
public:
    // The name the unit's log lines start with.
    static inline const std::string kName = "Riv_Eriruz_Erazudare_AudioUnit";
    // The version the full state is written with; a state or preset file
    // must carry it to be applied.
    static constexpr std::int64_t kStateVersion = 1;

    // Builds the unit in this order: the MIDI monitor; the log lines of its
    // identity (the manufacturer and subtype codes, "KVRM : pvrq", printed
    // directly); the factory presets installed from the bundle; the kernel
    // adapter (48000 Hz, 2 channels); the parameter tree, whose defaults go
    // to the kernel; the peak-limiter wrapper and its start-up check; the
    // base unit with the description and no options (`options` is not
    // handed on); last the monitor's autoClear. Throws OSStatusError when
    // the base unit refuses the description or the system has no peak
    // limiter. Call off the render thread (a host instantiates on a worker
    // thread).
    static std::shared_ptr<Riv_Eriruz_Erazudare_AudioUnit> create(
        const platform::audiounit::AudioComponentDescription& componentDescription,
        platform::audiounit::AudioComponentInstantiationOptions options = 0);

    // --- buses and render resources (the limiter's buses) ---------------------

    std::shared_ptr<platform::audiounit::AUAudioUnitBusArray> inputBusses() override;
    std::shared_ptr<platform::audiounit::AUAudioUnitBusArray> outputBusses() override;

    // Refused with OSStatusError(kAudioUnitErr_FormatNotSupported), as a bus
    // refuses a format it cannot carry, when input and output bus 0 do not
    // carry a pair of channel counts that channelCapabilities() lists (the
    // chorus is stereo: anything else would pass the input through as if
    // it were the effect), or carry them at two sample rates (the input
    // would be pulled a cycle at a time at the output's rate, too fast or
    // too slow); nothing is allocated or changed then. Otherwise
    // the kernel takes the rate of output bus 0 (above 192 kHz the chorus
    // allocates delay lines long enough for it, and std::bad_alloc, when
    // they cannot be had, is thrown with nothing changed); the input
    // buffer is made for the frame limit; the host's blocks go to the
    // kernel adapter; the limiter's buses take the format of output bus 0
    // and the limiter allocates, then gets attack 0.1 s, decay 0.1 s and
    // pre-gain -0.01 dB (held within its ranges). A format the limiter refuses is logged and
    // allocation goes on; the limiter's own failure is thrown.
    void allocateRenderResources() override;
    void deallocateRenderResources() override;
    // Starts the sound over: from the next cycle on the chorus plays
    // nothing of what it heard before (silence in gives silence out), its
    // LFOs running on; empties the MIDI monitor.
    void reset() override;

    // A new render block on every read, with a pool of its own and the MIDI
    // output block of this moment (read through midiOutputEventBlock, which
    // logs). In each cycle it checks output bus 0 and the bus number, then
    // refuses with kAudio_ParamError, before anything else happens, an
    // output list the stereo bus cannot fill (not one buffer per channel,
    // or buffers of the host's own without memory or room for the cycle);
    // it traces the cycle's MIDI, hands every MIDI event to the controller
    // handling, sends it to the captured MIDI output at the immediate time
    // plus its offset and to the monitor, hands every parameter event to the
    // editor's side, renders through the kernel adapter and, when "Output
    // Limiter" is 1 and the kernel succeeded, runs the wrapped limiter over
    // the output. A host that passes no pull-input block (no input connected,
    // or the tail after its input ended) hears the chorus from silence.
    // Whatever leaves the render thread goes through a real-time
    // mailbox to the main queue. When the main queue falls so far behind
    // that the mailbox is full, what it drops is said, but it keeps the
    // newest control change of each controller and the newest parameter
    // event of each parameter, so the last value of a burst always arrives.
    // The block holds the unit, its kernel adapter and its monitor. Read it
    // off the render thread, on any thread.
    platform::audiounit::AUInternalRenderBlock internalRenderBlock() override;

    // Changes reach the kernel adapter at once, in any state. A limit above
    // what a buffer of output bus 0's format can hold
    // (AVAudioPCMBuffer::maximumFrameCapacity) is logged and refused with
    // OSStatusError(kAudioUnitErr_InvalidPropertyValue); the limit stays.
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
    // Pairs of input and output channel counts the unit processes: [2, 2].
    static constexpr std::array<std::int64_t, 2> kChannelCapabilities{2, 2};
    std::optional<std::vector<std::int64_t>> channelCapabilities() override;

    // --- parameters ------------------------------------------------------------

    // The tree of `parameters`; a tree set by anyone is logged and ignored.
    std::shared_ptr<platform::audiounit::AUParameterTree> parameterTree() override;
    void setParameterTree(std::shared_ptr<platform::audiounit::AUParameterTree> tree) override;
    // [17] ("Input Gain"), whatever the count.
    std::vector<std::int64_t> parametersForOverview(std::int64_t count) override;

    // Sets the parameter at `address` in the tree, the value held to the
    // parameter's range (its observers hear of it only when that differs
    // from the current one), and hands it to the kernel once more in every
    // case. NaN, which no parameter can hold, changes nothing. An address
    // the tree does not hold is logged and changes nothing. Inside a state
    // or preset operation of the same thread the observers hear of the
    // change once the operation is over (see StateTurn).
    virtual void setParameter(std::int32_t address, platform::audiounit::AUValue value);
    // The kernel's value of the parameter at `address`; 0.0, logged, for an
    // address the tree does not hold.
    virtual platform::audiounit::AUValue getParameter(std::int32_t address);
    // Sends every value of the tree to the kernel again, as it stands.
    virtual void updateParameters();

    // The sample rate of output bus 0.
    virtual double getSamplerate();

    // --- full state and presets ---------------------------------------------------
    //
    // Factory presets are the ".aupreset" files of "Presets/Factory/", user
    // presets those of "Presets/User/", both in the documents folder, but
    // for what a Mac keeps beside them (see isListedAsPreset); a
    // preset's name is its file name without the extension. Factory presets
    // are numbered 0, 1, 2, ... in the order of the folder's listing (sorted
    // by name), user presets carry negative numbers. A name that is not one
    // path component names no file.
    //
    // Values reach the parameters only through onFoundParameter(), while the
    // unit holds the process-wide preset delegate slot for one applying read;
    // every other read (to inspect, compare or save) runs with the slot held
    // empty. All of this runs on the caller's thread, never the render
    // thread, and logs its failures through debugprint(). Hosts call these
    // from any thread: each operation, preset files included, runs whole
    // before the next one on the same unit starts (see stateMutex_). The
    // parameters' observers hear of the values an operation applied after
    // it has let go of every lock, so that an observer may take a lock of
    // the host's that another host thread holds while it calls the unit.
    // What an observer throws reaches the caller once every observer has
    // heard of every value.

    // Read: the state built afresh from the current parameter values (the
    // unit's description, version 1, the name "Zov Chorus Preset" and every
    // group of the tree), never absent. Write: applied only when its type,
    // subtype and manufacturer are the unit's; otherwise, or when absent,
    // logged and nothing changes.
    std::optional<platform::plist::Dictionary> fullState() override;
    void setFullState(std::optional<platform::plist::Dictionary> state) override;
    // Always true; logged on every read.
    bool supportsUserPresets() override;
    // Listed anew from "Presets/Factory/" on every read; empty while the
    // folder is missing (it is never made here). When something other than
    // a folder stands in its place, the list of the last read.
    std::optional<std::vector<platform::audiounit::AUAudioUnitPreset>> factoryPresets() override;
    // The preset last selected with success.
    std::optional<platform::audiounit::AUAudioUnitPreset> currentPreset() override;
    // Absent clears the current preset. A negative number selects a user
    // preset through presetState() and setFullState(); any other number a
    // factory preset, whose file is applied by its name without comparing
    // its description, on any instance, whether it listed the factory
    // presets or not. A factory preset without a name is the one the
    // folder's listing numbers so now; a number beyond that listing is
    // invalid then. A preset that applies nothing (a factory file that
    // cannot be read; a user preset whose file is missing, cannot be read
    // or holds another unit's state) leaves the current preset as it was;
    // the record or the state says why and the unit which preset could not
    // be restored.
    void setCurrentPreset(std::optional<platform::audiounit::AUAudioUnitPreset> preset) override;
    // The dictionary of "Presets/User/<name>.aupreset", applying nothing.
    // Throws OSStatusError(kAudioUnitErr_InvalidFilePath) when there is no
    // such file; an unreadable one gives an empty preset's dictionary.
    platform::plist::Dictionary presetState(const platform::audiounit::AUAudioUnitPreset& userPreset) override;

    // Applies one value read from a preset through setParameter(), which
    // holds it to the parameter's range. An address beyond the signed
    // 32-bit range is unknown, logged like any unknown address, and dropped.
    void onFoundParameter(std::int64_t group, const std::string& identifier, std::uint64_t address,
                          float value) override;

    // --- preset files (the editor's; main thread) ----------------------------------

    // Writes the full state to "Presets/User/" + name + ".aupreset",
    // creating the folder and replacing an older file of that preset (also
    // one listed as "<name>.AUPRESET", under its own name). False when the folder
    // cannot be made, the name is not one path component, or the file
    // cannot be written; `error`, when given, then says why.
    virtual bool savePreset(const std::string& filename, platform::Error* error = nullptr);
    // savePreset() as a new preset, never over another: fails with EEXIST
    // when a file of that preset stands there (its extension in any case),
    // also one another process made while this one was writing.
    virtual bool saveNewPreset(const std::string& filename, platform::Error* error = nullptr);
    // One random factory preset for each name of capitals(), in order;
    // stops at the first that cannot be saved. The unit keeps the values of
    // the last one.
    virtual void makeFactoryPresets();
    // Gives every continuous chorus parameter (3 to 12, 14, 15) a random
    // value within its range, at once, and saves the state as the factory
    // preset `filename` + " Chorus".
    virtual bool makeRandomPreset(const std::string& filename);
    // savePreset() into "Presets/Factory/"; logs the file's path.
    virtual bool saveFactoryPreset(const std::string& filename);
    // Loads "Presets/User/" + filename (extension included, nothing added)
    // through loadPresetFile(). False when it does not exist.
    virtual bool loadPreset(const std::string& filename);
    // Applies the preset file at `url` when its description is the unit's,
    // then sends every value to the kernel again. False, applying nothing,
    // for a missing, unreadable or foreign file.
    virtual bool loadPresetFile(const platform::foundation::URL& url);

    // Where makeRandomPreset() draws its uniformly distributed 32-bit
    // numbers: arc4random() unless replaced (a seeded source makes a
    // reproducible set).
    void setRandomSource(std::function<std::uint32_t()> source) { randomSource_ = std::move(source); }

    // --- MIDI (riv_eriruz_erazudare_audio_unit_midi.cpp) ----------------------------
    // Each of these logs a line every time it is used; any host thread.

    // 1: one virtual MIDI cable.
    std::int64_t virtualMIDICableCount() override;
    // ["Zov Chorus MIDI Out"].
    std::vector<std::string> MIDIOutputNames() override;
    // The host's MIDI output block, kept by the kernel adapter alone; a
    // render block keeps the one it captured when it was made. Any threads
    // at once: a read gets a whole block that was set.
    platform::audiounit::AUMIDIOutputEventBlock MIDIOutputEventBlock() override;
    void setMIDIOutputEventBlock(platform::audiounit::AUMIDIOutputEventBlock block) override;

    // The monitor that render blocks made from now on feed.
    void setMonitor(std::shared_ptr<AUMIDIMonitor> monitor) { monitor_ = std::move(monitor); }
    // Empties the monitor (its events, running notes and sustain flags).
    void clearMonitoring();
    // The oldest event the monitor holds, taken out of it; null when empty.
    std::shared_ptr<AUMIDIEventEx> getMonitorEvents();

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

    // "Presets/User/" in the documents folder: the base keeps the presets
    // that a host saves there, beside the editor's.
    std::optional<platform::foundation::URL> userPresetsFolder() override;

    // --- MIDI input (riv_eriruz_erazudare_audio_unit_midi.cpp) ----------------------

    // Render thread: posts every MIDI event of the list from `event` on to
    // the controller handling, which runs on the main queue.
    virtual void processIncomingEvents(const platform::audiounit::AURenderEvent* event,
                                       RenderMailbox& mailbox) noexcept;
    // Main queue: a control change goes to setController; the channel, and
    // every other status, changes nothing.
    virtual void _processIncomingEvents(std::uint8_t status, std::uint8_t channel, std::uint8_t data1,
                                        std::uint8_t data2);
    // Main queue: sets every parameter 3..18 whose assigned controller (the
    // whole part of its value at address 10000 + n, read afresh each time)
    // is `controller`, in ascending order, to `value` / 127 (0..1; values
    // above 127 count as 127). Controllers above 127 set nothing, and so does
    // an assignment that is not a number from 0 to 255.
    virtual void setController(std::uint8_t controller, std::uint8_t value);
    // Render thread: posts one trace line for every MIDI and system-exclusive
    // event of the list from `event` on.
    virtual void traceEvent(const platform::audiounit::AURenderEvent* event, std::int64_t outputBusNumber,
                            std::int64_t instance, RenderMailbox& mailbox) noexcept;

    // Main queue: the editor's side of a parameter event that the kernel has
    // applied on the render thread. The tree's observers hear of the value,
    // held to its range as the kernel held it, while the kernel still holds
    // it; the kernel is not written, so a value that later automation has
    // replaced is never written back. An address the tree does not hold is
    // logged as setParameter logs it.
    virtual void followParameterEvent(platform::audiounit::AUParameterAddress address,
                                      platform::audiounit::AUValue value);

private:
    // setFullState(), telling whether the state was applied (false: it was
    // another unit's, or absent, and nothing changed).
    bool applyFullState(std::optional<platform::plist::Dictionary> state);

    // One state or preset operation's hold on stateMutex_. When the
    // outermost operation of the thread ends, it lets go of the lock and
    // only then has the observers told of every parameter the operation
    // changed, with the value each holds by then. An observer that throws
    // does not keep the others from hearing of the rest; the operation's
    // caller then gets the first such exception, as from a setParameter()
    // outside any operation, unless the operation is leaving on an
    // exception of its own, which then goes on alone.
    class StateTurn {
    public:
        explicit StateTurn(Riv_Eriruz_Erazudare_AudioUnit& unit);
        ~StateTurn() noexcept(false);
        StateTurn(const StateTurn&) = delete;
        StateTurn& operator=(const StateTurn&) = delete;

    private:
        Riv_Eriruz_Erazudare_AudioUnit& unit_;
        std::unique_lock<std::recursive_mutex> lock_;
        // Exceptions on their way out when the operation began.
        int leaving_ = std::uncaught_exceptions();
    };

    // Gives the parameter object `value`: the observers hear of it at once,
    // or when the state turn of this thread ends.
    void assign(const std::shared_ptr<platform::audiounit::AUParameter>& parameter,
                platform::audiounit::AUValue value);

    // The kernel takes the rate of the limiter's output bus 0.
    void setSamplerate();
    // Whether kChannelCapabilities lists the pair.
    static bool processesChannels(std::int64_t inputs, std::int64_t outputs);
    // The line setParameter logs for an address the tree does not hold,
    // also for values that reach it by other roads.
    static void logUnknownParameter(const std::string& address);

    // --- render block (riv_eriruz_erazudare_audio_unit_render.cpp) -------------------
    struct RenderCaptures;
    platform::audiounit::AUAudioUnitStatus render(RenderCaptures& captures,
                                                  platform::audiounit::AudioUnitRenderActionFlags* actionFlags,
                                                  const platform::audiounit::AudioTimeStamp* timestamp,
                                                  platform::audiounit::AUAudioFrameCount frameCount,
                                                  std::int64_t outputBusNumber,
                                                  platform::audiounit::AudioBufferList* outputData,
                                                  const platform::audiounit::AURenderEvent* realtimeEventListHead,
                                                  const platform::audiounit::AURenderPullInputBlock* pullInputBlock) noexcept;
    // Main queue: runs one message of a render block.
    void deliver(const RenderMessage& message, AUMIDIMonitor& monitor);

    std::shared_ptr<Riv_Eriruz_ErazudareDSPKernelAdapter> kernelAdapter_;
    std::shared_ptr<Riv_Eriruz_Erazudare_Parameters> parameters_;
    std::unique_ptr<AUPeakLimiter> effect_;
    std::shared_ptr<AUMIDIMonitor> monitor_;

    // Serialises the state and preset operations, which hosts call from any
    // thread: a state read never sees a write half applied, and the fields
    // below are never read while another thread replaces them. Recursive,
    // because the operations build on one another (a selection writes the
    // full state, a save reads it). Taken only through a StateTurn; never on
    // the render thread, and no host code runs while it is held.
    std::recursive_mutex stateMutex_;
    // How deep the turns of the thread holding stateMutex_ are nested, and
    // the parameters their operations changed whose observers have not
    // heard of it yet, in the order of their first change. Guarded by
    // stateMutex_.
    int stateDepth_ = 0;
    std::vector<std::shared_ptr<platform::audiounit::AUParameter>> untold_;
    // The thread that holds stateMutex_; no thread while nobody does. Read
    // without the lock by setParameter, which only asks whether it is its
    // own thread.
    std::atomic<std::thread::id> stateOwner_{};
    // The full state of the last read, or the last write accepted or kept.
    std::optional<platform::plist::Dictionary> _fullState;
    // The factory presets as listed by the last factoryPresets().
    std::vector<platform::audiounit::AUAudioUnitPreset> presets;
    std::optional<platform::audiounit::AUAudioUnitPreset> _currentPreset;
    std::function<std::uint32_t()> randomSource_ = [] { return ::arc4random(); };
};

}  // namespace zov
