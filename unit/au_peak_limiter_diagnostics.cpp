// The diagnostic dumps of AUPeakLimiter: what the platform reports of the
// limiter's node, its audio unit and each of the unit's buses.

#include "unit/au_peak_limiter.h"

#include "common/text_extensions.h"
#include "platform/audioengine/av_audio_time.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace zov {

using namespace platform::audiounit;

namespace {

// How each kind of value reads in a dump: whole doubles keep one zero after
// the point, absent names read "none", other absent values "nil".
std::string text(bool value) { return value ? "true" : "false"; }
std::string text(double value) { return describe(value); }
// The integer overloads cover exactly these two widths. An argument of another integer type should
// be cast to one of them, as the bus index is below, or the call can become ambiguous.
std::string text(std::int64_t value) { return std::to_string(value); }
std::string text(std::uint32_t value) { return std::to_string(value); }
// Being no template, this is preferred to the general optional overload further down, which is how
// an absent name gets its own word.
std::string text(const std::optional<std::string>& name) { return name.value_or("none"); }

// The list overloads differ only in how one element is turned into text; describeList() joins the
// elements.
std::string text(const std::vector<std::int64_t>& numbers) {
    return describeList(numbers, [](std::int64_t n) { return std::to_string(n); });
}
std::string text(const std::vector<std::size_t>& indexes) {
    return describeList(indexes, [](std::size_t n) { return std::to_string(n); });
}
std::string text(const std::vector<std::string>& names) {
    return describeList(names);
}
std::string text(const std::vector<AUAudioUnitPreset>& presets) {
    return describeList(presets, [](const AUAudioUnitPreset& p) { return p.description(); });
}
std::string text(const AUAudioUnitPreset& preset) { return preset.description(); }
std::string text(const AVAudioChannelLayout& layout) { return layout.description(); }

// Unwraps the value and calls text() again for what is inside. The overload for the contained type
// has to be declared above this template: for types such as double or a vector, the argument
// types' own namespaces do not lead back here.
template <typename T>
std::string text(const std::optional<T>& value) {
    return value ? text(*value) : "nil";
}

// A block reads as a function when present.
template <typename R, typename... Args>
std::string text(const std::function<R(Args...)>& block) {
    // Only presence is tested; the block is never called, so dumping has no effect on the host's
    // callbacks.
    return block ? "(Function)" : "nil";
}

// Null is handled apart because the text that %p gives for it depends on the platform. A 64-bit
// address usually takes 18 characters, 0x and 16 digits, so 32 bytes leave room for the
// terminator.
std::string addressText(const void* pointer) {
    if (pointer == nullptr) {
        return "nil";
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", pointer);
    return buffer;
}

// Identifies the tree by address alone; its parameters are not listed.
std::string treeText(const std::shared_ptr<AUParameterTree>& tree) {
    return tree ? "<AUParameterTree: " + addressText(tree.get()) + ">" : "nil";
}

}  // namespace

// Every argument is made into text before safeprint() queues it, so the dump shows the state at
// the time of the call, even if the node has been detached when the lines are printed. The dashes
// at the start of a line give its depth: one for the node, two for the unit, three for a bus.
void AUPeakLimiter::nodeDiagnostics() {
    // A copy of the shared pointer, which keeps the node alive until the dump is complete. It is
    // not checked for null, because the constructor throws when there is no node.
    const auto node = internalEffect_;
    // Opens and closes the dump with the same text. The line breaks at both ends set it apart from
    // other output on the same sink.
    const std::string header = "\nAUPeakLimiter::nodeDiagnostics(): " + std::string(45, '-') + "\n";
    const auto unit = node->auAudioUnit();

    safeprint(header);
    safeprint(" - node name: " + text(unit->audioUnitName()));
    safeprint(" - node unit: " + unit->description());
    unitDiagnostics(*unit);
    // A node that has not rendered may have no last render time. Host time 0 takes its place, so
    // the line below has a time to describe in either case.
    const auto renderTime =
        node->lastRenderTime().value_or(platform::audioengine::AVAudioTime::timeWithHostTime(0));
    safeprint(" - node last render time: " + renderTime.description());
    safeprint(" - node latency: " + text(node->latency()));
    // "input" or "output": the count, then format and name of every bus.
    const auto dumpNodeBusses = [&](const std::string& kind, std::size_t count, auto formatOf, auto nameOf) {
        const std::string bus = " - node " + kind + " bus ";
        safeprint(" - node number of " + kind + "s: " + std::to_string(count));
        for (std::size_t i = 0; i < count; ++i) {
            // A bus can be without a format, so this is tested before its description is read.
            const auto format = formatOf(i);
            safeprint(bus + std::to_string(i) + " format: " + (format ? format->description() : "nil"));
            safeprint(bus + std::to_string(i) + " name: " + text(nameOf(i)));
        }
    };
    // Input and output buses have different accessors on the node, so each call passes its own
    // pair along with the count. With two inputs, the lines run from bus 0 format and name to bus
    // 1 format and name.
    dumpNodeBusses("input", node->numberOfInputs(), [&](std::size_t i) { return node->inputFormatForBus(i); },
                   [&](std::size_t i) { return node->nameForInputBus(i); });
    dumpNodeBusses("output", node->numberOfOutputs(), [&](std::size_t i) { return node->outputFormatForBus(i); },
                   [&](std::size_t i) { return node->nameForOutputBus(i); });
    safeprint(" - node output presentation latency: " + text(node->outputPresentationLatency()));
    safeprint(header);
}

// Writes its lines in a fixed order, with the bus dumps nested inside. A unit with one input and
// one output bus gives 41 + 2 * 15 = 71 lines.
void AUPeakLimiter::unitDiagnostics(AUAudioUnit& unit) {
    // "input" or "output": the array, its count (read once), its type, then
    // every bus of it.
    const auto dumpBusses = [this](const std::string& kind, const AUAudioUnitBusArray& busses) {
        const std::size_t count = busses.count();
        safeprint(" -- unit " + kind + " busses: " + busses.description());
        safeprint(" -- unit " + kind + " bus count: " + std::to_string(count));
        safeprint(" -- unit " + kind + " bus type: " + description(busses.busType()));
        for (std::size_t i = 0; i < count; ++i) {
            // The position in the array becomes the label of the bus, cast to the signed type that
            // busDiagnostics() takes.
            busDiagnostics(*busses[i], static_cast<std::int64_t>(i));
        }
    };

    safeprint(" -- unit all parameter values: " + text(unit.allParameterValues()));
    safeprint(" -- unit name: " + text(unit.audioUnitName()));
    safeprint(" -- unit short name: " + text(unit.audioUnitShortName()));
    safeprint(" -- unit can process inplace: " + text(unit.canProcessInPlace()));
    safeprint(" -- unit channel capabilities: " + text(unit.channelCapabilities()));
    safeprint(" -- unit channel map: " + text(unit.channelMap()));
    // The component is shown by address only; the lines after it give its description, name and
    // version.
    safeprint(" -- unit component: " + addressText(unit.component().get()));
    safeprint(" -- unit component description: " + description(unit.componentDescription()));
    safeprint(" -- unit component name: " + text(unit.componentName()));
    safeprint(" -- unit component version: " + text(unit.componentVersion()));
    safeprint(" -- unit context name: " + text(unit.contextName()));
    // With no preset selected, this goes through the optional overload and reads nil.
    safeprint(" -- unit current preset: " + text(unit.currentPreset()));
    safeprint(" -- unit .factory presets: " + text(unit.factoryPresets()));
    dumpBusses("input", *unit.inputBusses());
    safeprint(" -- unit music device: " + text(unit.isMusicDeviceOrEffect()));
    safeprint(" -- unit rendering offline: " + text(unit.isRenderingOffline()));
    safeprint(" -- unit latency: " + text(unit.latency()));
    safeprint(" -- unit manufacturer name: " + text(unit.manufacturerName()));
    safeprint(" -- unit max. frames to render: " + text(unit.maximumFramesToRender()));
    safeprint(" -- unit midi buffer size: " + text(unit.MIDIOutputBufferSizeHint()));
    safeprint(" -- unit midi output event block: " + text(unit.MIDIOutputEventBlock()));
    safeprint(" -- unit midi output names:" + text(unit.MIDIOutputNames()));
    safeprint(" -- unit musical context block: " + text(unit.musicalContextBlock()));
    dumpBusses("output", *unit.outputBusses());
    // The argument is the number of parameters asked for, so at most one address is expected in
    // the list.
    safeprint(" -- unit parameters for overview: " + text(unit.parametersForOverview(1)));
    safeprint(" -- unit parameter tree: " + treeText(unit.parameterTree()));
    safeprint(" -- unit provides user interface: " + text(unit.providesUserInterface()));
    safeprint(" -- unit render quality: " + text(unit.renderQuality()));
    safeprint(" -- unit resources allocated: " + text(unit.renderResourcesAllocated()));
    safeprint(" -- unit should bypass effect: " + text(unit.shouldBypassEffect()));
    // Passes an empty list of configurations, so the unit has none to choose from.
    safeprint(" -- unit supported view configurations: " + text(unit.supportedViewConfigurations({})));
    safeprint(" -- unit suppoerts MPE: " + text(unit.supportsMPE()));
    safeprint(" -- unit supports user presets: " + text(unit.supportsUserPresets()));
    safeprint(" -- unit tail time: " + text(unit.tailTime()));
    safeprint(" -- unit transport state block: " + text(unit.transportStateBlock()));
    safeprint(" -- unit user presets: " + text(unit.userPresets()));
    safeprint(" -- unit midi cable count: " + text(unit.virtualMIDICableCount()));
}

// Works for input and output buses alike. The caller's index appears in every prefix, while the
// index line shows what the bus itself reports, so a mismatch between array position and bus index
// would be visible.
void AUPeakLimiter::busDiagnostics(AUAudioUnitBus& bus, std::int64_t index) {
    const std::string prefix = " --- bus " + std::to_string(index);
    // Fetched once, so all the format lines below describe the same format.
    const AVAudioFormat& format = bus.format();
    safeprint(prefix + " type: " + description(bus.busType()));
    safeprint(prefix + " representation latency: " + text(bus.contextPresentationLatency()));
    safeprint(prefix + " format: " + format.description());
    safeprint(prefix + " format channel count: " + text(format.channelCount()));
    safeprint(prefix + " format common format: " + description(format.commonFormat()));
    // The layout is optional: a format without one reads nil here, while its channel count is
    // still printed above.
    safeprint(prefix + " format channel layout: " + text(format.channelLayout()));
    safeprint(prefix + " format interleaved: " + text(format.isInterleaved()));
    safeprint(prefix + " format standard: " + text(format.isStandard()));
    safeprint(prefix + " format samplerate: " + text(format.sampleRate()));
    safeprint(prefix + " format settings: " + description(format.settings()));
    // The cast selects the signed 64-bit overload of text(), whatever integer type the bus uses
    // for its index.
    safeprint(prefix + " index: " + text(static_cast<std::int64_t>(bus.index())));
    safeprint(prefix + " enabled: " + text(bus.isEnabled()));
    safeprint(prefix + " max. channel count: " + text(bus.maximumChannelCount()));
    safeprint(prefix + " name: " + text(bus.name()));
    safeprint(prefix + " should allocate buffer: " + text(bus.shouldAllocateBuffer()));
}

}  // namespace zov
