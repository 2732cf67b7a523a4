/*
 * Walks a group's subtree by recursion, either to list its parameters or to change their hooks.
 */
#include "platform/audiounit/au_parameter_group.h"

namespace platform::audiounit {

namespace {

void collect(const AUParameterGroup& group, std::vector<std::shared_ptr<AUParameter>>& out) {
    for (const auto& child : group.children()) {
        if (auto parameter = child->asParameter()) {
            out.push_back(std::move(parameter));
        } else if (auto subgroup = child->asGroup()) {
            collect(*subgroup, out);
        }
    }
}

}  // namespace

AUParameterGroup::AUParameterGroup(std::string identifier, std::string displayName, Children children)
    : AUParameterNode(std::move(identifier), std::move(displayName)), children_(std::move(children)) {}

std::vector<std::shared_ptr<AUParameter>> AUParameterGroup::allParameters() const {
    std::vector<std::shared_ptr<AUParameter>> parameters;
    // Nothing is cached: each call walks the subtree again and returns a new list, empty when
    // there are no parameters below.
    collect(*this, parameters);
    return parameters;
}

// The recursion ends at the parameters, which are the nodes that store hooks; a group keeps none
// itself.
void AUParameterGroup::updateHooks(const std::function<void(Hooks&)>& change) {
    for (const auto& child : children_) {
        child->updateHooks(change);
    }
}

}  // namespace platform::audiounit
