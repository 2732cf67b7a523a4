#pragma once

#include "platform/audiounit/au_parameter.h"
#include "platform/audiounit/au_parameter_node.h"

#include <memory>
#include <vector>

namespace platform::audiounit {

// A group of parameter nodes: parameters and further groups, in a fixed
// order given when the group is made.
class AUParameterGroup : public AUParameterNode {
public:
    using Children = std::vector<std::shared_ptr<AUParameterNode>>;

    const Children& children() const { return children_; }

    // Every parameter at or below this group, depth first in the order of
    // the children: a subgroup's parameters stand where the subgroup stands.
    std::vector<std::shared_ptr<AUParameter>> allParameters() const;

protected:
    AUParameterGroup(std::string identifier, std::string displayName, Children children);

private:
    friend class AUParameterTree;

    void updateHooks(const std::function<void(Hooks&)>& change) override;

    Children children_;
};

}  // namespace platform::audiounit
