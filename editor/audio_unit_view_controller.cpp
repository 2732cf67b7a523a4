// The factory entry and the connection of the editor to its audio unit.

#include "editor/audio_unit_view_controller.h"

#include "common/folders.h"
#include "editor/parameter_tree_listing.h"
#include "platform/dispatch/queue.h"
#include "platform/line_sink.h"

#include <algorithm>

namespace zov {

namespace pa = platform::audiounit;
using platform::printLine;
using platform::dispatch::DispatchQueue;

std::shared_ptr<pa::AUAudioUnit> AudioUnitViewController::createAudioUnit(const pa::AudioComponentDescription& with) {
    auto unit = Riv_Eriruz_Erazudare_AudioUnit::create(with, 0);
    // Handed over as a weak pointer, because audioUnit_ is about to own the unit: a strong
    // reference back would make the two keep each other alive.
    unit->setViewController(weak_from_this());  // the editor the host asks the unit for
    setAudioUnit(unit);
    return unit;
}

// Returns a copy taken under the lock, so the caller's unit stays alive even when setAudioUnit()
// replaces it a moment later.
std::shared_ptr<Riv_Eriruz_Erazudare_AudioUnit> AudioUnitViewController::audioUnit() const {
    const std::lock_guard lock(audioUnitMutex_);
    return audioUnit_;
}

void AudioUnitViewController::setAudioUnit(std::shared_ptr<Riv_Eriruz_Erazudare_AudioUnit> audioUnit) {
    {
        // The lock covers the store alone; the queued block takes the same mutex again through
        // audioUnit().
        const std::lock_guard lock(audioUnitMutex_);
        audioUnit_ = std::move(audioUnit);
    }
    printLine("AU Diagnostics: AUAudioUnit::didSet()");
    // The block owns a strong reference, so the controller cannot go away before it runs. The view
    // and the panel are touched inside it, on the main queue, whichever thread called.
    DispatchQueue::main().async([controller = self()] {
        if (!controller->isViewLoaded()) {
            printLine("AU Diagnostics: WARNING: Plugin view is not loaded.");
            return;
        }
        // Reads the unit held now, not the one that queued this block. If units A and B are set in
        // quick succession, the first block connects B and the second finds B connected and
        // returns.
        const auto unit = controller->audioUnit();
        // viewDidLoad() may have connected this unit while the block waited.
        if (unit && controller->connectedUnit_.lock() == unit) {
            return;
        }
        controller->connectView();
    });
}

std::shared_ptr<AudioUnitViewController> AudioUnitViewController::self() {
    // shared_from_this() throws std::bad_weak_ptr unless a shared_ptr already owns the controller,
    // so this cannot be used in a constructor.
    return std::static_pointer_cast<AudioUnitViewController>(shared_from_this());
}

// The order matters at the end: updateView() walks parameters_, which connectParameters() fills.
// Runs on the main thread, as connectedUnit_, parameterTree_ and parameters_ have no lock.
void AudioUnitViewController::connectView() {
    printLine("AU Diagnostics: We are about to connect the audio unit to its view controller.");
    mainView->setViewController(self());
    getPaths();
    connectParameters();
    updateView();
}

void AudioUnitViewController::connectParameters() {
    const auto unit = audioUnit();
    if (!unit) {
        printLine("AudioUnitViewController::connectParameters() : WARNING: The audio unit is nil.");
        return;
    }
    // Recorded before the tree is asked for, so a unit that yields no tree also counts as
    // connected and a block still in the queue does not try it again.
    connectedUnit_ = unit;
    printLine("AudioUnitViewController::connectParameters() : Retriving parameters from the audio unit: ");
    parameterTree_ = unit->parameterTree();
    if (!parameterTree_) {
        printLine("AudioUnitViewController::connectParameters() : Retriving the parameter tree from the audio unit "
                  "failed.");
        return;
    }
    printLine("AudioUnitViewController::connectParameters() : Extracting at the parameter tree: ");
    extractParameters("parameterTree", parameterTree_, 0);
    parameters_ = parameterTree_->allParameters();

    // The observer runs on whatever thread set the value; the panel is only
    // touched on the main queue, one block per change, in order.
    const std::weak_ptr<AudioUnitViewController> weakSelf = self();
    // The controller holds the tree, so the observer holds the controller weakly; a strong capture
    // would tie them into a cycle.
    parameterObserverToken = parameterTree_->tokenByAddingParameterObserver(
        [weakSelf](pa::AUParameterAddress address, pa::AUValue value) {
            auto controller = weakSelf.lock();
            if (!controller) {
                printLine("AudioUnitViewController::connectParameters() : The strong self shit is nil.");
                return;
            }
            // The locked reference moves into the block and keeps the controller, and with it
            // mainView, alive until the value has been delivered.
            DispatchQueue::main().async([controller = std::move(controller), address, value] {
                controller->mainView->setParameter(static_cast<std::int64_t>(address), value);
            });
        });
    printLine("AudioUnitViewController::connectParameters() : Connected parameters to the plugins interface.");
}

void AudioUnitViewController::updateView() {
    if (!audioUnit()) {
        return;
    }
    // By position: every panel call sorts the same list, which is sorted
    // already, so each parameter goes out once.
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        const auto& parameter = parameters_[i];
        mainView->setParameter(static_cast<std::int64_t>(parameter->address()), parameter->value());
    }
}

std::shared_ptr<pa::AUParameterTree> AudioUnitViewController::getParameterTree() { return parameterTree_; }

// Hands out the member itself, not a copy: the next connection assigns parameters_ anew, which
// invalidates iterators and element references a caller has kept.
const std::vector<std::shared_ptr<pa::AUParameter>>& AudioUnitViewController::getParameters() {
    std::sort(parameters_.begin(), parameters_.end(),
              [](const auto& a, const auto& b) { return a->address() < b->address(); });
    return parameters_;
}

std::shared_ptr<pa::AUParameter> AudioUnitViewController::parameterAt(std::int64_t address) {
    // Negative addresses are refused before the cast, since -1 would turn into a huge unsigned
    // address. The tree is dereferenced unchecked, so callers test parameterTree_ first.
    auto parameter = address < 0 ? nullptr : parameterTree_->parameterWithAddress(static_cast<pa::AUParameterAddress>(address));
    if (!parameter) {
        printLine("AudioUnitViewController: ERROR: The parameter address " + std::to_string(address) +
                  " is not available.");
    }
    return parameter;
}

void AudioUnitViewController::setParameter(std::int64_t address, float value) {
    if (!parameterTree_) {
        return;
    }
    if (const auto parameter = parameterAt(address)) {
        parameter->setValue(value);
    }
}

// Gives 0.0 both without a tree and for an unknown address, so the result alone does not tell
// these from a parameter whose value is 0.
float AudioUnitViewController::getParameter(std::int64_t address) {
    if (!parameterTree_) {
        return 0.0f;
    }
    const auto parameter = parameterAt(address);
    return parameter ? parameter->value() : 0.0f;
}

}  // namespace zov
