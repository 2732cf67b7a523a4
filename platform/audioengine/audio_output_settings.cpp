/*
 * Holds the process's output settings behind one mutex, and decides from a destination and the
 * default device where sound goes.
 */
#include "platform/audioengine/audio_output.h"
#include "platform/audioengine/output_file.h"

#include <mutex>

namespace platform::audioengine {

namespace {
std::mutex& settingsMutex() {
    static std::mutex mutex;
    return mutex;
}
AudioOutputSettings& settings() {
    static AudioOutputSettings value;
    return value;
}
}  // namespace

AudioOutputSettings AudioOutputSettings::current() {
    std::lock_guard lock(settingsMutex());
    return settings();
}

void AudioOutputSettings::setCurrent(AudioOutputSettings value) {
    {
        std::lock_guard lock(settingsMutex());
        settings() = std::move(value);
    }
    // Runs after the lock is released, so closing the earlier file does not hold up threads that
    // read the settings.
    OutputFile::shared().finish();
}

AudioOutputChoice chooseAudioOutput(AudioOutputDestination destination, const std::optional<SoundDevice>& defaultDevice) {
    // A device with 2 output channels but a default rate of 0 counts as no card: automatic then
    // gives the file, and soundCard gives none.
    const bool card = defaultDevice && defaultDevice->maximumOutputChannels > 0 && defaultDevice->defaultSampleRate > 0.0;
    switch (destination) {
        case AudioOutputDestination::file: return AudioOutputChoice::file;
        case AudioOutputDestination::soundCard: return card ? AudioOutputChoice::soundCard : AudioOutputChoice::none;
        case AudioOutputDestination::automatic: break;
    }
    return card ? AudioOutputChoice::soundCard : AudioOutputChoice::file;
}

}  // namespace platform::audioengine
