/*
 * Builds the unit's parts, shows the wrapped limiter's buses to the host as the unit's own, and
 * passes the host's calls on to the kernel adapter, the limiter and the base unit. A parameter
 * write looks its address up in the tree, holds the value to the range, updates the tree and then
 * writes the kernel adapter; a read takes the value from the adapter. While the same thread runs a
 * state operation, changed parameters are queued in a list that the state code shares. Bus formats
 * have to be settled before allocation, which reads rates and channel counts from the buses.
 */
#include "unit/riv_eriruz_erazudare_audio_unit.h"

#include "common/log.h"
#include "common/text_extensions.h"
#include "platform/audiounit/av_audio_pcm_buffer.h"
#include "platform/audiounit/os_status_error.h"
#include "platform/line_sink.h"
#include "presets/file_distributor.h"
#include "unit/parameter_addresses.h"
#include "unit/parameter_range.h"

#include <algorithm>
#include <limits>
#include <string>

namespace zov {

namespace pa = platform::audiounit;

namespace {

// Takes only whether a block is set. An unset one gives a warning line and allocation goes on.
void logBlock(const char* property, bool defined) {
    const std::string& name = Riv_Eriruz_Erazudare_AudioUnit::kName;
    if (defined) {
        debugprint(name + ": The property '" + property + "' is defined.");
    } else {
        debugprint(name + ": WARNING: The property '" + property + "' is NOT defined.");
    }
}

}  // namespace

std::shared_ptr<Riv_Eriruz_Erazudare_AudioUnit> Riv_Eriruz_Erazudare_AudioUnit::create(
    const pa::AudioComponentDescription& componentDescription, pa::AudioComponentInstantiationOptions) {
    // The constructor is protected, so std::make_shared cannot reach it. makeParts() runs as an
    // argument, before the base class is built, so if it throws no unit exists yet.
    std::shared_ptr<Riv_Eriruz_Erazudare_AudioUnit> unit(
        new Riv_Eriruz_Erazudare_AudioUnit(componentDescription, makeParts(componentDescription)));
    // Set here and not in the constructor, because no shared_ptr owns the unit until the
    // constructor has returned.
    unit->parameters_->unit = unit;
    return unit;
}

Riv_Eriruz_Erazudare_AudioUnit::Parts Riv_Eriruz_Erazudare_AudioUnit::makeParts(
    const pa::AudioComponentDescription& componentDescription) {
    Parts parts;
    parts.monitor = AUMIDIMonitor::create();
    safeprint(kName + "::init()");
    platform::printLine(stringValue(componentDescription.componentManufacturer) + " : " +
                        stringValue(componentDescription.componentSubType));
    safeprint(kName + ": We will prepare required resources now...");
    FileDistributor().providePresets("Presets", false);
    parts.kernelAdapter = std::make_shared<Riv_Eriruz_ErazudareDSPKernelAdapter>();
    // The parameters are built on the adapter, so the adapter has to exist first; the same holds
    // for the limiter, which is given the adapter's output bus below.
    parts.parameters = std::make_shared<Riv_Eriruz_Erazudare_Parameters>(parts.kernelAdapter);
    parts.effect = std::make_unique<AUPeakLimiter>();
    parts.effect->run(parts.kernelAdapter->outputBus());
    return parts;
}

// The base unit is built with no options: the instantiation options are not
// handed on.
Riv_Eriruz_Erazudare_AudioUnit::Riv_Eriruz_Erazudare_AudioUnit(const pa::AudioComponentDescription& componentDescription,
                                                               Parts parts)
    : AUAudioUnit(componentDescription, 0),
      kernelAdapter_(std::move(parts.kernelAdapter)),
      parameters_(std::move(parts.parameters)),
      effect_(std::move(parts.effect)),
      monitor_(std::move(parts.monitor)) {
    monitor_->setAutoClear(true);
}

// --- buses and render resources -----------------------------------------------

std::shared_ptr<pa::AUAudioUnitBusArray> Riv_Eriruz_Erazudare_AudioUnit::inputBusses() {
    auto busses = wrapped()->inputBusses();
    debugprint(kName + "::inputBusses: " + std::to_string(busses->count()));
    return busses;
}

std::shared_ptr<pa::AUAudioUnitBusArray> Riv_Eriruz_Erazudare_AudioUnit::outputBusses() {
    auto busses = wrapped()->outputBusses();
    debugprint(kName + "::outputBusses: " + std::to_string(busses->count()));
    return busses;
}

double Riv_Eriruz_Erazudare_AudioUnit::getSamplerate() {
    return (*wrapped()->outputBusses())[0]->format().sampleRate();
}

void Riv_Eriruz_Erazudare_AudioUnit::setSamplerate() {
    // Formats hold positive finite rates; the kernel ignores any it cannot use.
    const double rate = std::min(getSamplerate(), static_cast<double>(std::numeric_limits<float>::max()));
    // The limit comes before the cast, because converting a double beyond the float range is
    // undefined. 48000.0 passes unchanged, while 1e300 is first cut to about 3.4e38.
    kernelAdapter_->setSamplerate(static_cast<float>(rate));
}

// Checks first and changes afterwards: both refusals throw before any part is touched. Then the
// kernel adapter, the limiter and the base unit allocate, in that order.
void Riv_Eriruz_Erazudare_AudioUnit::allocateRenderResources() {
    debugprint(kName + "::allocateRenderResources()");
    const pa::AVAudioFormat inputFormat = (*wrapped()->inputBusses())[0]->format();
    const pa::AVAudioFormat outputFormat = (*wrapped()->outputBusses())[0]->format();
    const auto inputs = static_cast<std::int64_t>(inputFormat.channelCount());
    const auto outputs = static_cast<std::int64_t>(outputFormat.channelCount());
    // With the single pair [2, 2], 2 inputs and 2 outputs go on; 1 input and 2 outputs are
    // refused.
    if (!processesChannels(inputs, outputs)) {
        debugprint(kName + "::allocateRenderResources() : ERROR: " + std::to_string(inputs) + " input and " +
                   std::to_string(outputs) + " output channels cannot be processed.");
        throw pa::OSStatusError(pa::kAudioUnitErr_FormatNotSupported);
    }
    // Every cycle pulls as many input frames as it renders: the unit does
    // not convert rates.
    if (inputFormat.sampleRate() != outputFormat.sampleRate()) {
        // Take 44100 Hz in and 48000 Hz out: a cycle of 512 frames would pull 512 input frames,
        // though it lasts only as long as about 470 of them.
        debugprint(kName + "::allocateRenderResources() : ERROR: Input at " + describe(inputFormat.sampleRate()) +
                   " Hz and output at " + describe(outputFormat.sampleRate()) + " Hz cannot be processed.");
        throw pa::OSStatusError(pa::kAudioUnitErr_FormatNotSupported);
    }
    // Comes before every other change, since it may throw when memory for the delay lines is
    // missing.
    setSamplerate();
    {
        // outputBusses() logs on each call, so the array is fetched once for the whole loop.
        const auto busses = outputBusses();
        for (std::size_t i = 0; i < busses->count(); ++i) {
            (*busses)[i]->setShouldAllocateBuffer(true);
        }
    }
    kernelAdapter_->allocateRenderResources();

    // The blocks are handed over at every allocation, set or not, so that one the host has
    // replaced or withdrawn since the last allocation reaches the adapter too.
    kernelAdapter_->setAUHostMusicalContextBlock(musicalContextBlock());
    logBlock("musicalContextBlock", static_cast<bool>(musicalContextBlock()));
    kernelAdapter_->setAUHostTransportStateBlock(transportStateBlock());
    logBlock("transportStateBlock", static_cast<bool>(transportStateBlock()));
    kernelAdapter_->setAUScheduleMIDIEventBlock(scheduleMIDIEventBlock());
    logBlock("scheduleMIDIEventBlock", static_cast<bool>(scheduleMIDIEventBlock()));
    kernelAdapter_->setAUMIDIOutputEventBlock(MIDIOutputEventBlock());
    logBlock("midiOutputEventBlock", static_cast<bool>(MIDIOutputEventBlock()));

    const auto limiter = wrapped();
    const auto limiterInput = (*limiter->inputBusses())[0];
    const auto limiterOutput = (*limiter->outputBusses())[0];
    limiterInput->setEnabled(true);
    limiterOutput->setEnabled(true);
    debugprint(kName + ": Native wrapped unit input samplerate (prior): " +
               describe(limiterInput->format().sampleRate()) + ".");
    debugprint(kName + ": Native wrapped unit output samplerate (prior): " +
               describe(limiterOutput->format().sampleRate()) + ".");
    // Output bus 0 is the limiter's own output bus: its input takes the
    // host's output format.
    const pa::AVAudioFormat format = limiterOutput->format();
    try {
        // When the input refuses the format, the output is not tried either. The lines after the
        // catch log the rates then in force, which may still be the old ones.
        limiterInput->setFormat(format);
        limiterOutput->setFormat(format);
    } catch (const pa::OSStatusError& error) {
        debugprint(kName + ": WARNING: The format could not be set to the wrapped unit: " +
                   error.localizedDescription() + ".");
    }
    debugprint(kName + ": New wrapped unit input samplerate: " + describe(limiterInput->format().sampleRate()) + ".");
    debugprint(kName + ": New wrapped unit output samplerate: " + describe(limiterOutput->format().sampleRate()) +
               ".");
    limiter->allocateRenderResources();
    // Written again at every allocation, so other values given to the limiter in between do not
    // outlast the next one.
    effect_->setAttackTime(0.1);
    effect_->setDecayTime(0.1);
    effect_->setPreGain(-0.01);
    // Reached only when the kernel adapter and the limiter have both allocated without throwing.
    AUAudioUnit::allocateRenderResources();
}

// Releases in the order of allocation: kernel adapter, limiter, base unit.
void Riv_Eriruz_Erazudare_AudioUnit::deallocateRenderResources() {
    debugprint(kName + "::deallocateRenderResources()");
    kernelAdapter_->deallocateRenderResources();
    wrapped()->deallocateRenderResources();
    AUAudioUnit::deallocateRenderResources();
}

void Riv_Eriruz_Erazudare_AudioUnit::reset() {
    debugprint(kName + "::reset()");
    kernelAdapter_->reset();
    clearMonitoring();
}

void Riv_Eriruz_Erazudare_AudioUnit::setMaximumFramesToRender(pa::AUAudioFrameCount frames) {
    // A limit no buffer of the output format can hold is refused before it
    // sends allocation after gigabytes.
    const auto most = pa::AVAudioPCMBuffer::maximumFrameCapacity((*wrapped()->outputBusses())[0]->format());
    if (frames > most) {
        debugprint(kName + "::maximumFramesToRender : ERROR: " + std::to_string(frames) +
                   " frames are more than a buffer can hold (" + std::to_string(most) + ").");
        throw pa::OSStatusError(pa::kAudioUnitErr_InvalidPropertyValue);
    }
    // The base unit goes first: should it throw, the kernel adapter and the limiter keep the old
    // limit.
    AUAudioUnit::setMaximumFramesToRender(frames);
    debugprint(kName + "::maximumFramesToRender (did set): " + std::to_string(frames));
    kernelAdapter_->setMaximumFramesToRender(frames);
    // The limiter runs on the same cycles: its next allocation makes room
    // for as many frames as the kernel's.
    wrapped()->setMaximumFramesToRender(frames);
}

// The base holds the value that a host reads back; the adapter gets its own for rendering.
void Riv_Eriruz_Erazudare_AudioUnit::setShouldBypassEffect(bool bypass) {
    AUAudioUnit::setShouldBypassEffect(bypass);
    debugprint(kName + "::shouldBypassEffect (did set)");
    kernelAdapter_->setBypass(bypass);
}

// --- fixed properties -------------------------------------------------------------

std::vector<std::size_t> Riv_Eriruz_Erazudare_AudioUnit::supportedViewConfigurations(
    const std::vector<pa::AUAudioUnitViewConfiguration>& availableViewConfigurations) {
    debugprint(kName + "::supportedViewConfigurations()");
    std::vector<std::size_t> indexes;
    for (std::size_t i = 0; i < availableViewConfigurations.size(); ++i) {
        // Strictly taller: 270.0 is left out and 271.0 is taken. Width plays no part, and the
        // result is empty when nothing fits.
        if (availableViewConfigurations[i].height > 270.0) {
            indexes.push_back(i);
        }
    }
    return indexes;
}

bool Riv_Eriruz_Erazudare_AudioUnit::isMusicDeviceOrEffect() {
    debugprint(kName + "::isMusicDeviceOrEffect: true");
    return true;
}

double Riv_Eriruz_Erazudare_AudioUnit::latency() {
    debugprint(kName + "::latency: 0.0");
    return 0.0;
}

// A constant that follows no parameter.
double Riv_Eriruz_Erazudare_AudioUnit::tailTime() {
    debugprint(kName + "::tailTime: 4.0");
    return 4.0;
}

bool Riv_Eriruz_Erazudare_AudioUnit::canPerformInput() {
    debugprint(kName + "::canPerformInput: true");
    return true;
}

bool Riv_Eriruz_Erazudare_AudioUnit::canPerformOutput() {
    debugprint(kName + "::canPerformOutput: true");
    return true;
}

// Tells the host that input and output may share the same buffers.
bool Riv_Eriruz_Erazudare_AudioUnit::canProcessInPlace() {
    debugprint(kName + "::canProcessInPlace() true");
    return true;
}

// Returns the array that processesChannels() checks against, so what the host is told and what
// allocation accepts stay the same.
std::optional<std::vector<std::int64_t>> Riv_Eriruz_Erazudare_AudioUnit::channelCapabilities() {
    debugprint(kName + "::channelCapabilities() [2, 2]");
    return std::vector<std::int64_t>(kChannelCapabilities.begin(), kChannelCapabilities.end());
}

bool Riv_Eriruz_Erazudare_AudioUnit::processesChannels(std::int64_t inputs, std::int64_t outputs) {
    // Walks the list pair by pair. Testing i + 1 against the size keeps a lone last entry from
    // being read as a pair, and avoids the wrap-around of size() - 1 on an empty list.
    for (std::size_t i = 0; i + 1 < kChannelCapabilities.size(); i += 2) {
        // Counts must match exactly: an entry of -1, which the platform reads as any number of
        // channels, would have no such meaning here.
        if (kChannelCapabilities[i] == inputs && kChannelCapabilities[i + 1] == outputs) {
            return true;
        }
    }
    return false;
}

// --- parameters ---------------------------------------------------------------------

std::shared_ptr<pa::AUParameterTree> Riv_Eriruz_Erazudare_AudioUnit::parameterTree() {
    return parameters_->parameterTree();
}

void Riv_Eriruz_Erazudare_AudioUnit::setParameterTree(std::shared_ptr<pa::AUParameterTree>) {
    debugprint(kName + "::parameterTree (set) !!!");
}

std::vector<std::int64_t> Riv_Eriruz_Erazudare_AudioUnit::parametersForOverview(std::int64_t) {
    debugprint(kName + "::parametersForOverview()");
    return {kGainIn};
}

namespace {

// A negative address, sign-extended, names no parameter.
pa::AUParameterAddress treeAddress(std::int32_t address) {
    // 17 stays 17, while -1 becomes 18446744073709551615.
    return static_cast<pa::AUParameterAddress>(static_cast<std::int64_t>(address));
}

}  // namespace

// Takes the address as text, so that a caller whose address does not fit in 32 bits can still have
// it printed whole.
void Riv_Eriruz_Erazudare_AudioUnit::logUnknownParameter(const std::string& address) {
    debugprint(kName + "::setParameter() : ERROR: The parameter with address " + address + " could not be found.");
}

void Riv_Eriruz_Erazudare_AudioUnit::setParameter(std::int32_t address, pa::AUValue value) {
    const auto parameter = parameterTree()->parameterWithAddress(treeAddress(address));
    if (!parameter) {
        logUnknownParameter(std::to_string(address));
        return;
    }
    // Compared as the kernel will hold it, so that observers hear only of
    // values that change what the unit plays.
    const auto held = rangeOf(*parameter).hold(value);
    // Leaves before the comparison below, which NaN would pass every time, as it differs from
    // every number.
    if (!held) {
        return;
    }
    // If the range ends at 1 and the parameter stands at 1, a value of 3 is held to 1 and counts
    // as no change: the tree is left alone and only the kernel is written.
    if (parameter->value() != *held) {
        assign(parameter, *held);
    }
    // Stays outside the comparison: updateParameters() passes values the tree already has, and a
    // write only on change would keep them from the kernel.
    kernelAdapter_->setParameter(*parameter, *held);
}

void Riv_Eriruz_Erazudare_AudioUnit::assign(const std::shared_ptr<pa::AUParameter>& parameter, pa::AUValue value) {
    // Relaxed order is enough, because a thread sees its own writes to the atomic in order, and
    // another thread's id, however old, does not match this one. The queue below is therefore
    // touched only by the thread that holds stateMutex_.
    if (stateOwner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
        parameter->setValue(value);
        return;
    }
    // Silent because the lock is held: an observer could wait for a host lock whose owner is
    // itself waiting for this unit.
    parameter->setValueWithoutObservers(value);
    // A parameter that goes from 0.2 to 0.5 and then to 0.7 in one operation is queued once and
    // keeps the place of its first change.
    if (std::find(untold_.begin(), untold_.end(), parameter) == untold_.end()) {
        untold_.push_back(parameter);
    }
}

// The tree only checks the address. The value comes from the kernel adapter, which may be ahead of
// the tree while a rendered parameter event still waits for the main queue.
pa::AUValue Riv_Eriruz_Erazudare_AudioUnit::getParameter(std::int32_t address) {
    const auto parameter = parameterTree()->parameterWithAddress(treeAddress(address));
    if (!parameter) {
        debugprint(kName + "::getParameter() : ERROR: The parameter  with address " + std::to_string(address) +
                   " could not be found.");
        // 0.0 can also be a real value; only the log line tells the two apart.
        return 0.0f;
    }
    return kernelAdapter_->valueForParameter(*parameter);
}

void Riv_Eriruz_Erazudare_AudioUnit::updateParameters() {
    for (const auto& parameter : parameterTree()->allParameters()) {
        // The address is narrowed here and widened again by treeAddress(), so every address in the
        // tree has to fit a signed 32-bit number, as 10003 does; otherwise the lookup would miss
        // its parameter.
        setParameter(static_cast<std::int32_t>(parameter->address()), parameter->value());
    }
}

void Riv_Eriruz_Erazudare_AudioUnit::dumpParameters(const std::string&,
                                                   const std::shared_ptr<pa::AUParameterGroup>& tree,
                                                   std::int64_t level) {
    if (!tree) {
        return;
    }
    // A negative level counts as 0; converted to an unsigned size as it stands, it would ask for
    // an enormous string.
    const std::string indent(static_cast<std::size_t>(std::max<std::int64_t>(level, 0)), ' ');
    for (const auto& child : tree->children()) {
        debugprint(indent + child->displayName());
        // A child that is not a group ends the recursion on its branch, so the depth is that of
        // the tree.
        if (auto group = child->asGroup()) {
            dumpParameters(child->displayName(), group, level + 1);
        }
    }
}

}  // namespace zov
