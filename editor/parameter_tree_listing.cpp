/*
 * Walks a parameter tree and prints what it finds as indented text. extractParameters looks for
 * groups and hands their parameters to printParameter, which has verboseFlags and
 * verboseParameterKind turn raw numbers into names from the two constant tables. Nothing is kept
 * between calls; the depth travels only in `level`.
 */
#include "editor/parameter_tree_listing.h"

#include "common/text_extensions.h"
#include "platform/line_sink.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace zov {

namespace pa = platform::audiounit;

namespace {

std::string indent(std::int64_t level) {
    // A negative level counts as 0; converted to size_t unclamped, it would ask for a string far
    // too long to make.
    return std::string(static_cast<std::size_t>(std::max<std::int64_t>(level, 0)), '\t');
}

// A print of two items: the second follows the first after one blank.
void print(const std::string& first, const std::string& second) { platform::printLine(first + " " + second); }

// One row of the flag table: the line to print when all bits of the mask are set. Rows are printed
// in table order.
struct NamedFlag {
    pa::AudioUnitParameterOptions mask;
    const char* text;
};

// Display entries share the bits of the display field: an entry is listed
// whenever all of its bits are set.
constexpr NamedFlag kFlags[] = {
    {pa::kAudioUnitParameterFlag_CFNameRelease, " - flag_CFNameRelease"},
    {pa::kAudioUnitParameterFlag_OmitFromPresets, " - flag_OmitFromPresets"},
    {pa::kAudioUnitParameterFlag_PlotHistory, " - flag_PlotHistory"},
    {pa::kAudioUnitParameterFlag_MeterReadOnly, " - flag_MeterReadOnly"},
    {pa::kAudioUnitParameterFlag_DisplayMask, " - flag_DisplayMask"},
    {pa::kAudioUnitParameterFlag_DisplaySquareRoot, " - flag_DisplaySquareRoot"},
    {pa::kAudioUnitParameterFlag_DisplaySquared, " - flag_DisplaySquared"},
    {pa::kAudioUnitParameterFlag_DisplayCubed, " - flag_DisplayCubed"},
    {pa::kAudioUnitParameterFlag_DisplayCubeRoot, " - flag_DisplayCubeRoot"},
    {pa::kAudioUnitParameterFlag_DisplayExponential, " - flag_DisplayExponential"},
    {pa::kAudioUnitParameterFlag_HasClump, " - flag_HasClump"},
    {pa::kAudioUnitParameterFlag_ValuesHaveStrings, " - flag_ValuesHaveStrings"},
    {pa::kAudioUnitParameterFlag_DisplayLogarithmic, " - flag_DisplayLogarithmic"},
    {pa::kAudioUnitParameterFlag_IsHighResolution, " - flag_IsHighResolution"},
    {pa::kAudioUnitParameterFlag_NonRealTime, " - flag_NonRealTime"},
    {pa::kAudioUnitParameterFlag_CanRamp, " - flag_CanRamp"},
    {pa::kAudioUnitParameterFlag_ExpertMode, " - flag_ExpertMode"},
    {pa::kAudioUnitParameterFlag_HasCFNameString, " - flag_HasCFNameString"},
    {pa::kAudioUnitParameterFlag_IsGlobalMeta, " - flag_IsGlobalMeta"},
    {pa::kAudioUnitParameterFlag_IsElementMeta, " - flag_IsElementMeta"},
    {pa::kAudioUnitParameterFlag_IsReadable, " - flag_IsReadable"},
    {pa::kAudioUnitParameterFlag_IsWritable, " - flag_IsWritable"},
};

// Indexed by the unit's number, so the order is fixed: 0 is "generic", 2 "boolean" and 26, the
// last, "customUnit". A new name may only go at the end.
constexpr const char* kKinds[] = {
    "generic", "indexed", "boolean", "percent", "seconds", "sampleFrames", "phase", "rate", "hertz",
    "cents", "relativeSemiTones", "midiNoteNumber", "midiController", "decibels", "linearGain", "degrees",
    "equalPowerCrossfade", "mixerFaderCurve1", "pan", "meters", "absoluteCents", "octaves", "BPM", "beats",
    "milliseconds", "ratio", "customUnit",
};

}  // namespace

// Recurses once per nested group. Started at level 0, a parameter in group B inside group A is
// printed with one tab as part of A, then with two tabs when the call for A reaches B. The null
// test matters only for the caller's tree, since the recursion passes groups already found to
// exist.
void extractParameters(const std::string&, const std::shared_ptr<const pa::AUParameterGroup>& tree,
                       std::int64_t level) {
    if (!tree) {
        platform::printLine("AudioUnitViewController::extractParameters() : The parameter group has no children.");
        return;
    }
    for (const auto& child : tree->children()) {
        const auto group = child->asGroup();
        // A child that is no group is passed over here; below the top level it has already been
        // printed through its group's allParameters().
        if (!group) {
            continue;
        }
        for (const auto& parameter : group->allParameters()) {
            printParameter(*parameter, level + 1);
        }
        extractParameters(group->displayName(), group, level + 1);
    }
}

void printParameter(const pa::AUParameter& parameter, std::int64_t level) {
    const std::string tabs = indent(level);
    platform::printLine("");
    platform::printLine(tabs + "AudioUnitViewController::printParameter() : Folllowing AU parameter was found... ");
    // The label ends in a blank and print() adds another, so two blanks stand before each value.
    print(tabs + "- address: ", std::to_string(parameter.address()));
    print(tabs + "- displayName: ", parameter.displayName());
    print(tabs + "- value: ", describe(parameter.value()));
    print(tabs + "- options: ", "AudioUnitParameterOptions(rawValue: " + std::to_string(parameter.flags()) + ")");
    // Prints its own lines at the same indent, between the raw options and the range.
    verboseFlags(parameter.flags(), level);
    print(tabs + "- maxValue: ", describe(parameter.maxValue()));
    print(tabs + "- minValue: ", describe(parameter.minValue()));
    print(tabs + "- unit: (type " + std::to_string(parameter.unit()) + ") ", verboseParameterKind(parameter.unit()));
    // A missing unit name leaves the label with nothing after it, and missing value strings are
    // listed as an empty list, so the line count stays the same.
    print(tabs + "- unitName: ", parameter.unitName().value_or(""));
    print(tabs + "- valueStrings: ", describeList(parameter.valueStrings().value_or(std::vector<std::string>{})));
}

void verboseFlags(pa::AudioUnitParameterOptions flags, std::int64_t level) {
    const std::string tabs = indent(level);
    platform::printLine(tabs + "- The flag value includes the following flags... ");
    for (const NamedFlag& flag : kFlags) {
        // Compared with the whole mask, not with zero, because some masks have several bits. Even
        // so, a field holding 3 matches the masks 1, 2 and 3, though not 5, as 3 & 5 is 1; one
        // display setting can therefore print several lines.
        if ((flags & flag.mask) == flag.mask) {
            // The meter entry has always stood at the start of its line.
            const bool indented = flag.mask != pa::kAudioUnitParameterFlag_MeterReadOnly;
            platform::printLine((indented ? tabs : std::string()) + flag.text);
        }
    }
}

std::string verboseParameterKind(std::uint32_t kind) {
    // The bound follows the table's size, and `kind` is unsigned, so one comparison covers every
    // bad number: 26 is the last name, 27 gives the fallback.
    return kind < std::size(kKinds) ? kKinds[kind] : "unknown parameter kind";
}

}  // namespace zov
