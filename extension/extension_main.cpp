// The entry the host calls when it starts the extension: a new instance of
// its principal class, the audio-unit factory and editor.

#include "editor/audio_unit_view_controller.h"
#include "platform/module_entry.h"

ZOV_MODULE_ENTRY void AudioUnitViewControllerFactory(
    std::shared_ptr<platform::audiounit::AUAudioUnitFactory>* principal) {
    *principal = std::make_shared<zov::AudioUnitViewController>();
}
