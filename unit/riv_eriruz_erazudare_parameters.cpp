/*
 * Builds the parameter tree from constant tables and ties it to the kernel adapter.
 * createParameters turns each table into a group and sets the defaults while the tree has no
 * hooks; the constructor then sends ranges and values to the adapter and installs the hooks last.
 * From then on a value set on the tree goes to the adapter, a value read comes from it, and
 * display text is formed here. Names, ranges, units and defaults come from the tables, whose order
 * the groups and their children keep.
 */
#include "unit/riv_eriruz_erazudare_parameters.h"

#include "platform/c_locale.h"
#include "unit/parameter_addresses.h"
#include "unit/riv_eriruz_erazudare_dsp_kernel_adapter.h"

#include <string>

namespace zov {

namespace pa = platform::audiounit;

namespace {

// One row becomes one parameter. The first six fields go into its creation; defaultValue is set in
// a separate step and should lie within min and max, since the kernel holds values to that range.
struct ParameterRow {
    pa::AUParameterAddress address;
    const char* identifier;
    const char* name;
    pa::AUValue min;
    pa::AUValue max;
    pa::AudioUnitParameterUnit unit;
    pa::AUValue defaultValue;
};

// Points into a table and owns nothing, so the rows must outlive it, as the constant arrays below
// do.
struct GroupRow {
    const char* identifier;
    const char* name;
    const ParameterRow* first;
    const ParameterRow* last;  // one past
};

constexpr pa::AudioUnitParameterUnit kGeneric = pa::kAudioUnitParameterUnit_Generic;
constexpr pa::AudioUnitParameterUnit kBoolean = pa::kAudioUnitParameterUnit_Boolean;
// displayText also goes by this unit: it marks the parameters shown without decimals.
constexpr pa::AudioUnitParameterUnit kController = pa::kAudioUnitParameterUnit_MIDIController;
// Added to a parameter's address, it gives the address of that parameter's controller assignment:
// 3 becomes 10003.
constexpr pa::AUParameterAddress kCC = kControllerAddressOffset;

// These three have no rows in kControllerRows, so no controller can be assigned to them through
// the tree.
constexpr ParameterRow kGlobalRows[] = {
    {kDisplayContrast, "kDisplayContrast", "Display Contrast", 0, 1, kGeneric, 0.15f},
    {kBypass, "kBypass", "Effect Bypass", 0, 1, kBoolean, 0},
    {kFinalLimiter, "kFinalLimiter", "Output Limiter", 0, 1, kBoolean, 0},
};

// All sixteen run from 0 to 1, also those labelled as frequencies or stages; the tree applies no
// scaling. kControllerRows lists the same parameters in the same order, so a row added here calls
// for one there.
constexpr ParameterRow kParameterRows[] = {
    {kChorusDelay, "kChorusDelay", "Delay", 0, 1, kGeneric, 0.5f},
    {kChorusDepth, "kChorusDepth", "Depth", 0, 1, kGeneric, 0.6f},
    {kChorusRate, "kChorusRate", "Rate", 0, 1, kGeneric, 0.1f},
    {kChorusStereo, "kChorusStereo", "Stereo Phase", 0, 1, kGeneric, 0.5f},
    {kChorusVoices, "kChorusVoices", "Stages", 0, 1, kGeneric, 0.5f},
    {kChorusPhase, "kChorusPhase", "Phase Offset", 0, 1, kGeneric, 0.2f},
    {kChorusFrequency, "kChorusFrequency", "Frequency 1", 0, 1, kGeneric, 0.1f},
    {kChorusFrequency2, "kChorusFrequency2", "Frequency 2", 0, 1, kGeneric, 0.3f},
    {kChorusQ, "kChorusQ", "Peak", 0, 1, kGeneric, 0},
    {kChorusOverlap, "kChorusOverlap", "Overlap", 0, 1, kGeneric, 0.75f},
    {kChorusRetrigger, "kChorusRetrigger", "LFO On/Off", 0, 1, kBoolean, 1},
    {kChorusDry, "kChorusDry", "Dry", 0, 1, kGeneric, 0.5f},
    {kChorusWet, "kChorusWet", "Wet", 0, 1, kGeneric, 0.5f},
    {kActive, "kActive", "Active", 0, 1, kBoolean, 1},
    {kGainIn, "kGainIn", "Input Gain", 0, 1, kGeneric, 0.5f},
    {kGainOut, "kGainOut", "Output Gain", 0, 1, kGeneric, 0.5f},
};

// Parameter n starts on controller n + 13, so the sixteen take 16 to 31.
constexpr ParameterRow kControllerRows[] = {
    {kCC + kChorusDelay, "kChorusDelayController", "Delay MIDI CCO", 0, 255, kController, 16},
    {kCC + kChorusDepth, "kChorusDepthController", "Depth MIDI CCO", 0, 255, kController, 17},
    {kCC + kChorusRate, "kChorusRateController", "Rate MIDI CCO", 0, 255, kController, 18},
    {kCC + kChorusStereo, "kChorusStereoController", "Stereo Phase MIDI CCO", 0, 255, kController, 19},
    {kCC + kChorusVoices, "kChorusVoicesController", "Stages MIDI CCO", 0, 255, kController, 20},
    {kCC + kChorusPhase, "kChorusPhaseController", "Phase MIDI CCO", 0, 255, kController, 21},
    {kCC + kChorusFrequency, "kChorusFrequencyController", "Frequency 1 MIDI CCO", 0, 255, kController, 22},
    {kCC + kChorusFrequency2, "kChorusFrequency2Controller", "Frequency 2 MIDI CCO", 0, 255, kController, 23},
    {kCC + kChorusQ, "kChorusQController", "Peak MIDI CCO", 0, 255, kController, 24},
    {kCC + kChorusOverlap, "kChorusOverlapController", "Overlap MIDI CCO", 0, 255, kController, 25},
    {kCC + kChorusRetrigger, "kChorusRetriggerController", "LFO On/Off MIDI CCO", 0, 255, kController, 26},
    {kCC + kChorusDry, "kChorusDryController", "Dry MIDI CCO", 0, 255, kController, 27},
    {kCC + kChorusWet, "kChorusWetController", "Wet MIDI CCO", 0, 255, kController, 28},
    {kCC + kActive, "kActiveController", "Active MIDI CCO", 0, 255, kController, 29},
    {kCC + kGainIn, "kGainInController", "Gain In MIDI CCO", 0, 255, kController, 30},
    {kCC + kGainOut, "kGainOutController", "Gain Out MIDI CCO", 0, 255, kController, 31},
};

// Taking the table as a reference to an array lets the compiler supply N, so `last` cannot fall
// out of step with the rows: for kGlobalRows N is 3.
template <std::size_t N>
constexpr GroupRow group(const char* identifier, const char* name, const ParameterRow (&rows)[N]) {
    return {identifier, name, rows, rows + N};
}

constexpr GroupRow kGroups[] = {
    group("kGlobal", "Zov Chorus Global", kGlobalRows),
    group("kParameters", "Zov Chorus Parameters", kParameterRows),
    group("kControllers", "Zov Chorus Controllers", kControllerRows),
};

constexpr pa::AudioUnitParameterOptions kFlags =
    pa::kAudioUnitParameterFlag_IsReadable | pa::kAudioUnitParameterFlag_IsWritable;

// Controller numbers are whole, the rest shown to three places.
std::string displayText(const pa::AUParameter& parameter, pa::AUValue value) {
    // A contrast of 0.15 reads "0.150", controller 16 reads "16".
    return platform::fixedPoint(value, parameter.unit() == kController ? 0 : 3);
}

}  // namespace

Riv_Eriruz_Erazudare_Parameters::Riv_Eriruz_Erazudare_Parameters(
    std::shared_ptr<Riv_Eriruz_ErazudareDSPKernelAdapter> kernelAdapter) {
    // Has to come first: it replaces the tree made by the member initialiser, and hooks set on
    // that one would be lost with it.
    createParameters();
    // The defaults were assigned before the tree had hooks, so no observer
    // saw them and the kernel does not hold them yet. The kernel learns the
    // ranges first: from then on it holds every value, whichever road it
    // takes, to its parameter's range.
    for (const auto& parameter : parameterTree_->allParameters()) {
        kernelAdapter->setParameterRange(*parameter);
        // value() still gives the default here because no provider is installed. With the provider
        // in place it would ask the kernel, which does not have the default yet.
        kernelAdapter->setParameter(*parameter, parameter->value());
    }
    // The hooks share ownership of the adapter, so the adapter must not own the tree in return, or
    // neither would be released.
    parameterTree_->setImplementorValueObserver(
        [kernelAdapter](const pa::AUParameter& parameter, pa::AUValue value) {
            kernelAdapter->setParameter(parameter, value);
        });
    // Because reads go to the kernel, a value changed by another route, such as setParameterEx,
    // shows up in the tree without further work.
    parameterTree_->setImplementorValueProvider([kernelAdapter](const pa::AUParameter& parameter) {
        return kernelAdapter->valueForParameter(parameter);
    });
    parameterTree_->setImplementorStringFromValueCallback(
        [](const pa::AUParameter& parameter, const pa::AUValue* value) {
            // A null pointer asks for the text of the parameter's present value.
            return displayText(parameter, value != nullptr ? *value : parameter.value());
        });
}

void Riv_Eriruz_Erazudare_Parameters::createParameters() {
    for (const GroupRow& groupRow : kGroups) {
        pa::AUParameterGroup::Children children;
        for (const ParameterRow* row = groupRow.first; row != groupRow.last; ++row) {
            // The empty optionals stand for a custom unit name, value strings and dependent
            // parameters, which these parameters do not have.
            auto parameter = pa::AUParameterTree::createParameter(row->identifier, row->name, row->address, row->min,
                                                                  row->max, row->unit, std::nullopt, kFlags,
                                                                  std::nullopt, std::nullopt);
            // Must precede the move below, which leaves `parameter` empty.
            parameter->setValue(row->defaultValue);
            children.push_back(std::move(parameter));
        }
        groups_.push_back(pa::AUParameterTree::createGroup(groupRow.identifier, groupRow.name, std::move(children)));
    }
    // Copies the pointers, not the groups: groups_ and the tree share the same objects.
    parameterTree_ = pa::AUParameterTree::createTree({groups_.begin(), groups_.end()});
}

}  // namespace zov
