/*
 * Provides one manager for the process that turns a component description into a list of wrappers
 * for hosts. A search first has the system's units registered and the installed components loaded,
 * then queries the shared registry, so both sources are in place before matching starts.
 */
#include "platform/audioengine/av_audio_unit_component_manager.h"

#include "platform/audioengine/system_audio_units.h"
#include "platform/audiounit/audio_component_loader.h"

namespace platform::audioengine {

using platform::audiounit::AudioComponentDescription;

AVAudioUnitComponentManager& AVAudioUnitComponentManager::sharedAudioUnitComponentManager() {
    // Built on the first call; the language makes that initialization safe across threads.
    static AVAudioUnitComponentManager manager;
    return manager;
}

std::vector<std::shared_ptr<AVAudioUnitComponent>> AVAudioUnitComponentManager::componentsMatchingDescription(
    const AudioComponentDescription& description) {
    registerSystemAudioUnits();
    platform::audiounit::AudioComponentLoader::loadInstalledComponents();
    std::vector<std::shared_ptr<AVAudioUnitComponent>> found;
    for (auto& component : platform::audiounit::AudioComponentRegistry::shared().findComponents(description)) {
        found.push_back(std::make_shared<AVAudioUnitComponent>(std::move(component)));
    }
    return found;
}

}  // namespace platform::audioengine
