#pragma once

#include "platform/audiounit/au_parameter_group.h"
#include "platform/audiounit/au_parameter_tree.h"

#include <memory>
#include <vector>

namespace zov {

class Riv_Eriruz_Erazudare_AudioUnit;
class Riv_Eriruz_ErazudareDSPKernelAdapter;

// The audio unit's parameter tree: 35 parameters in three groups,
// "kGlobal" (addresses 0 to 2), "kParameters" (3 to 18) and "kControllers"
// (10003 to 10018, the MIDI controller assigned to parameter address -
// 10000). The values live in the kernel: the tree is bound to the kernel
// adapter, so a value set on a parameter goes to the kernel and a value read
// from one comes from it.
//
// Built once by the audio unit's initialiser, on its thread; the tree and
// its hooks never change afterwards.
class Riv_Eriruz_Erazudare_Parameters {
public:
    // Builds the tree, gives the kernel each parameter's range and sends it
    // every default value (it prints its line for each of the 35), then
    // binds the tree to the adapter. The hooks keep the adapter alive.
    explicit Riv_Eriruz_Erazudare_Parameters(std::shared_ptr<Riv_Eriruz_ErazudareDSPKernelAdapter> kernelAdapter);
    Riv_Eriruz_Erazudare_Parameters(const Riv_Eriruz_Erazudare_Parameters&) = delete;
    Riv_Eriruz_Erazudare_Parameters& operator=(const Riv_Eriruz_Erazudare_Parameters&) = delete;

    const std::shared_ptr<platform::audiounit::AUParameterTree>& parameterTree() const { return parameterTree_; }
    const std::vector<std::shared_ptr<platform::audiounit::AUParameterGroup>>& groups() const { return groups_; }

    // The owning audio unit; kept for whoever needs the way back, unused here.
    std::weak_ptr<Riv_Eriruz_Erazudare_AudioUnit> unit;

private:
    void createParameters();

    std::shared_ptr<platform::audiounit::AUParameterTree> parameterTree_ = platform::audiounit::AUParameterTree::create();
    std::vector<std::shared_ptr<platform::audiounit::AUParameterGroup>> groups_;
};

}  // namespace zov
