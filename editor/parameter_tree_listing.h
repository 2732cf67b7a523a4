#pragma once

#include "platform/audiounit/au_parameter.h"
#include "platform/audiounit/au_parameter_group.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zov {

// The editor's diagnostic listing of an audio unit's parameter tree, printed
// when the editor connects to the unit: for every parameter of every group
// its address, name, value, option flags (raw and by name), range, unit and
// value strings. Each function prints its lines directly on the calling
// thread (the main queue, in the editor) and changes nothing. An indent is
// `level` tab characters.

// Lists the parameters of each group below `tree` at `level` + 1, group
// after group; nested groups are listed again one level deeper. A parameter
// placed directly in `tree` is not listed. An absent group prints
// "AudioUnitViewController::extractParameters() : The parameter group has no
// children.". `name` is not used.
void extractParameters(const std::string& name, const std::shared_ptr<const platform::audiounit::AUParameterGroup>& tree,
                       std::int64_t level);

// One parameter: an empty line, then the header and ten labelled lines.
void printParameter(const platform::audiounit::AUParameter& parameter, std::int64_t level);

// A header line, then one line per named flag whose bits are all set.
void verboseFlags(platform::audiounit::AudioUnitParameterOptions flags, std::int64_t level);

// The name of a parameter unit ("generic", "boolean", "midiController", …),
// "unknown parameter kind" for a number that names none.
std::string verboseParameterKind(std::uint32_t kind);

}  // namespace zov
