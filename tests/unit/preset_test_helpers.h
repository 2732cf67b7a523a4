#pragma once

#include "platform/audiounit/au_parameter_tree.h"
#include "platform/audiounit/component_description.h"
#include "platform/plist/dictionary.h"
#include "platform/plist/property_list_serialization.h"
#include "platform/plist/value.h"
#include "presets/zov_preset.h"
#include "tests/support/fuse_mount.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zov::test {

// Every parameter of a tree as (address, bits of its value), in tree order:
// equal lists mean bit-exactly equal values.
inline std::vector<std::pair<std::uint64_t, std::uint32_t>> valueBits(
    const platform::audiounit::AUParameterTree& tree) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> bits;
    for (const auto& parameter : tree.allParameters()) {
        bits.emplace_back(parameter->address(), std::bit_cast<std::uint32_t>(parameter->value()));
    }
    return bits;
}

// A preset dictionary of `description` holding one group with `values`.
inline platform::plist::Dictionary makeState(const platform::audiounit::AudioComponentDescription& description,
                                               const std::vector<std::pair<std::uint64_t, float>>& values) {
    ZovPreset preset;
    preset.setDescription(description, 1, "Test Preset");
    auto group = std::make_unique<PresetGroup>("kParameters");
    for (const auto& [address, value] : values) {
        group->params.emplace_back(address, "parameter", value);
    }
    preset.patch.groups.push_back(std::move(group));
    return preset.getDictionary();
}

// Writes `state` as an XML property list to `path`, creating its folders.
inline void writePresetFile(const std::filesystem::path& path, const platform::plist::Dictionary& state) {
    const auto bytes =
        platform::plist::PropertyListSerialization::data(platform::plist::Value(state),
                                                         platform::plist::PropertyListFormat::xml);
    ASSERT_TRUE(bytes);
    writeFile(path, std::string(bytes->begin(), bytes->end()));
}

// Everything below `root`: each folder and each file with its content, once
// the closes sent to a FUSE file system there have arrived.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
    zov::test::fuseClosesArrived(root, zov::test::FuseScan::tree);
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string relative = std::filesystem::relative(entry.path(), root).string();
        entries[relative] = entry.is_directory() ? std::string("<folder>") : readFile(entry.path());
    }
    return entries;
}

// The lines of `lines` other than the kernel's per-value lines.
inline std::vector<std::string> withoutKernelLines(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const auto& line : lines) {
        if (!line.starts_with("unit received parameter : ")) {
            kept.push_back(line);
        }
    }
    return kept;
}

}  // namespace zov::test
