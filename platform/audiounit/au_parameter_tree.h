#pragma once

#include "platform/audiounit/au_parameter_group.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::audiounit {

// The root of an audio unit's parameters, and the factory of every node.
//
// A tree is built once, bottom up: parameters, then the groups that hold
// them, then the tree that holds the groups. A node belongs to one group.
// The structure never changes afterwards, so lookups take no lock.
class AUParameterTree final : public AUParameterGroup {
public:
    static std::shared_ptr<AUParameter> createParameter(
        std::string identifier, std::string name, AUParameterAddress address, AUValue min,
        AUValue max, AudioUnitParameterUnit unit, std::optional<std::string> unitName,
        AudioUnitParameterOptions flags, std::optional<std::vector<std::string>> valueStrings,
        std::optional<std::vector<AUParameterAddress>> dependentParameters);

    static std::shared_ptr<AUParameterGroup> createGroup(std::string identifier, std::string name,
                                                         Children children);

    static std::shared_ptr<AUParameterTree> createTree(Children children);

    // An empty tree.
    static std::shared_ptr<AUParameterTree> create() { return createTree({}); }

    // The parameter with `address` anywhere in the tree (the first in tree
    // order when several share it); null when there is none.
    std::shared_ptr<AUParameter> parameterWithAddress(AUParameterAddress address) const;

private:
    explicit AUParameterTree(Children children);

    static void adopt(const std::shared_ptr<AUParameterGroup>& group);

    std::unordered_map<AUParameterAddress, std::shared_ptr<AUParameter>> byAddress_;
};

}  // namespace platform::audiounit
