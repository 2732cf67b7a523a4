/*
 * Builds the parameter tree and finds parameters by address. Each group is linked to its children
 * right after it is made, and the tree, once linked, indexes all parameters below it in one pass.
 */
#include "platform/audiounit/au_parameter_tree.h"

namespace platform::audiounit {

std::shared_ptr<AUParameter> AUParameterTree::createParameter(
    std::string identifier, std::string name, AUParameterAddress address, AUValue min, AUValue max,
    AudioUnitParameterUnit unit, std::optional<std::string> unitName, AudioUnitParameterOptions flags,
    std::optional<std::vector<std::string>> valueStrings,
    std::optional<std::vector<AUParameterAddress>> dependentParameters) {
    // The constructor is private and open to this class as a friend, so std::make_shared could not
    // call it.
    return std::shared_ptr<AUParameter>(new AUParameter(
        std::move(identifier), std::move(name), address, min, max, unit, std::move(unitName), flags,
        std::move(valueStrings), std::move(dependentParameters)));
}

std::shared_ptr<AUParameterGroup> AUParameterTree::createGroup(std::string identifier,
                                                               std::string name, Children children) {
    std::shared_ptr<AUParameterGroup> group(
        new AUParameterGroup(std::move(identifier), std::move(name), std::move(children)));
    adopt(group);
    return group;
}

std::shared_ptr<AUParameterTree> AUParameterTree::createTree(Children children) {
    std::shared_ptr<AUParameterTree> tree(new AUParameterTree(std::move(children)));
    // Must follow the creation of the shared_ptr: the children's weak references are taken from
    // it.
    adopt(tree);
    for (auto& parameter : tree->allParameters()) {
        // try_emplace leaves an existing entry alone, so of two parameters with address 7 the
        // earlier in tree order is found.
        tree->byAddress_.try_emplace(parameter->address(), parameter);
    }
    return tree;
}

AUParameterTree::AUParameterTree(Children children)
    : AUParameterGroup("", "", std::move(children)) {}

void AUParameterTree::adopt(const std::shared_ptr<AUParameterGroup>& group) {
    for (const auto& child : group->children()) {
        // Observers on a group are reached through this link. It is weak, as an owning one would
        // form a cycle with the group's children and keep both alive.
        child->parent_ = group;
    }
}

std::shared_ptr<AUParameter> AUParameterTree::parameterWithAddress(AUParameterAddress address) const {
    const auto it = byAddress_.find(address);
    return it == byAddress_.end() ? nullptr : it->second;
}

}  // namespace platform::audiounit
