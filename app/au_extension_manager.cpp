/*
 * Finds the effect's audio unit, instantiates it and hands it to the engine player, in one
 * asynchronous chain begun by create(). The search runs on a global queue, and the result of the
 * instantiation moves to the main queue, where the player wires the unit in and the delegate is
 * told. Each step's callback holds the manager by shared pointer, so it lives until the chain
 * ends. Failures print a line and set finished_ without calling the delegate; loaded_ is set only
 * once the unit is connected.
 */
#include "app/au_extension_manager.h"

#include "common/text_extensions.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/process_info.h"
#include "platform/line_sink.h"

#include <cstdio>
#include <system_error>

namespace zov {

using platform::audioengine::AVAudioUnit;
using platform::audioengine::AVAudioUnitComponent;
using platform::audioengine::AVAudioUnitComponentManager;
using platform::audiounit::AudioComponentDescription;
using platform::audiounit::fourCharCode;
using platform::dispatch::DispatchQueue;
using platform::printLine;

std::shared_ptr<AUExtensionManager> AUExtensionManager::create(std::shared_ptr<AUExtensionManagerDelegate> delegate,
                                                               std::shared_ptr<AUEnginePlayerInterface> player) {
    // The search calls shared_from_this(), which needs an owning shared pointer, so it starts here
    // and not in the constructor.
    std::shared_ptr<AUExtensionManager> manager(new AUExtensionManager(std::move(delegate), std::move(player)));
    manager->loadForRelease();
    return manager;
}

AUExtensionManager::AUExtensionManager(std::shared_ptr<AUExtensionManagerDelegate> delegate,
                                       std::shared_ptr<AUEnginePlayerInterface> player)
    : auEngine_(std::move(player)), delegate_(std::move(delegate)),
      componentDescription_{fourCharCode("aumf"), fourCharCode("pvrq"), fourCharCode("KVRM"),
                            2,  // sandbox-safe
                            0} {}

void AUExtensionManager::loadForRelease() {
    printLine("NOTE: WE ARE IN AUDIO UNIT RELEASE MODE. ENSURE THE STORYBOARD CONNECTIONS ARE VALID!");
    const auto search = [self = shared_from_this()] {
        self->_availableAudioUnits =
            AVAudioUnitComponentManager::sharedAudioUnitComponentManager().componentsMatchingDescription(
                self->componentDescription_);
        if (self->_availableAudioUnits.empty()) {
            printLine("ERROR: There were no audio units found.");
            self->finished_ = true;
            return;
        }
        // Only the first match is instantiated: with three found, the other two merely stay in the
        // list.
        self->selectfoundComponent(self->_availableAudioUnits.front(), [self] { self->onFoundComponent(); });
    };
    try {
        DispatchQueue::global().async(search);
    } catch (const std::system_error&) {
        // No thread for the search (the queue has said so): none is found.
        finished_ = true;
    }
}

// The handler runs only on success; a null component ends the chain here with finished_ set.
void AUExtensionManager::selectfoundComponent(const std::shared_ptr<AVAudioUnitComponent>& component,
                                              std::function<void()> completionHandler) {
    if (!component) {
        printLine("ERROR: Component is nil.");
        finished_ = true;
        return;
    }
    printLine("AUExtensionManager: Loaded component has following properties.");
    log(component->audioComponentDescription());
    selectAudioUnitWithComponentDescription(component->audioComponentDescription(), std::move(completionHandler));
}

void AUExtensionManager::log(const AudioComponentDescription& description) {
    const auto& process = platform::foundation::ProcessInfo::processInfo();
    printLine("\nProcess Name: " + process.processName() + " PID: " + std::to_string(process.processIdentifier()) +
              "\n");
    char flags[16];
    // Ten characters with the prefix, padded with zeros: a value of 2 prints as 0x00000002, which
    // fits the buffer with its terminator.
    std::snprintf(flags, sizeof flags, "%#010x", description.componentFlags);
    printLine("AUExtension (\ntype: " + stringValue(description.componentType) +
              "\nsubtype: " + stringValue(description.componentSubType) +
              "\nmanufacturer: " + stringValue(description.componentManufacturer) + "\nflags: " + flags + "\n)");
}

void AUExtensionManager::selectAudioUnitWithComponentDescription(
    const std::optional<AudioComponentDescription>& description, std::function<void()> completionHandler) {
    if (!description) {
        printLine("Error: Component description is nil.");
        finished_ = true;
        return;
    }
    // The description is copied into the callback, since the caller's reference need not last
    // until the unit arrives. The error is not used; a null unit alone marks failure.
    AVAudioUnit::instantiate(
        *description, 0,
        [self = shared_from_this(), requested = *description, completionHandler = std::move(completionHandler)](
            std::shared_ptr<AVAudioUnit> unit, std::optional<platform::Error>) {
            // From here on the main queue: the engine graph and the screen
            // change only there.
            DispatchQueue::main().async([self, requested, completionHandler, unit] {
                if (!unit) {
                    printLine(platform::audiounit::description(requested));
                    printLine("Error: Could not instantiate audio unit.");
                    self->finished_ = true;
                    return;
                }
                printLine("AUExtensionManager: Audio unit was found, making connections now ...");
                unit->auAudioUnit()->setContextName("running in distribution host");
                // The player calls this back before connect() returns, so it still runs on the
                // main queue. The order matters to the delegate: loaded_ is already true when it
                // receives the unit, and onEngineInitialized() follows through the completion
                // handler.
                self->auEngine_->connect(unit, [self, completionHandler, unit] {
                    self->loaded_ = true;
                    printLine("AUExtensionManager: Performed audio unit connection.");
                    if (const auto delegate = self->delegate_.lock()) {
                        delegate->onFoundComponent(unit);
                    }
                    completionHandler();
                });
            });
        });
}

// Last step of a successful chain, reached through the completion handler after the unit is
// connected. finished_ is set after the delegate returns, so the delegate still sees it unset
// during onEngineInitialized() on a first load.
void AUExtensionManager::onFoundComponent() {
    connectParametersToControls();
    if (const auto delegate = delegate_.lock()) {
        delegate->onEngineInitialized();
    }
    finished_ = true;
}

void AUExtensionManager::connectParametersToControls() {
    if (!audioUnit_) {
        printLine("WARNING: Audio unit is nil (yet?).");
    }
}

// Passes on the player's answer: true when it plays after the call.
bool AUExtensionManager::togglePlayback() { return auEngine_->toggle(); }

void AUExtensionManager::cleanup() { auEngine_->finalize(); }

// Without a unit, or with one that offers no factory presets, the result is empty; callers can't
// tell the two apart.
std::vector<AUExtensionManager::Preset> AUExtensionManager::presets() const {
    std::vector<Preset> wrapped;
    if (audioUnit_) {
        // value_or() returns a vector of its own, so its elements can be moved into the wrappers.
        for (auto& preset : audioUnit_->factoryPresets().value_or(std::vector<platform::audiounit::AUAudioUnitPreset>{})) {
            wrapped.push_back(Preset(std::move(preset)));
        }
    }
    return wrapped;
}

// Empty both when there is no unit and when the unit has no current preset.
std::optional<AUExtensionManager::Preset> AUExtensionManager::currentPreset() const {
    if (!audioUnit_) {
        return std::nullopt;
    }
    const auto preset = audioUnit_->currentPreset();
    return preset ? std::optional(Preset(*preset)) : std::nullopt;
}

void AUExtensionManager::setCurrentPreset(const std::optional<Preset>& preset) {
    if (audioUnit_) {
        // An empty argument is passed on to the unit as an empty preset, not skipped; without a
        // unit the call does nothing.
        audioUnit_->setCurrentPreset(preset ? std::optional(preset->audioUnitPreset()) : std::nullopt);
    }
}

}  // namespace zov
