/*
 * Keeps one record for the process of the chosen category, the mode and whether the session is
 * active. Every access to it takes the mutex. It is bookkeeping only: nothing here starts or stops
 * sound.
 */
#include "platform/audioengine/av_audio_session.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace platform::audioengine {

AVAudioSession& AVAudioSession::sharedInstance() {
    static AVAudioSession session;
    return session;
}

bool AVAudioSession::setCategory(const std::string& category, const std::string& mode, std::uint64_t,
                                 platform::Error* error) {
    static constexpr std::array<std::string_view, 5> kCategories{
        AVAudioSessionCategoryAmbient, AVAudioSessionCategorySoloAmbient, AVAudioSessionCategoryPlayback,
        AVAudioSessionCategoryRecord, AVAudioSessionCategoryPlayAndRecord};
    // Names must match exactly; an unknown one leaves both category and mode as they were. The
    // mode itself is not checked.
    if (std::find(kCategories.begin(), kCategories.end(), category) == kCategories.end()) {
        if (error != nullptr) {
            *error = {"NSOSStatusErrorDomain", -50, "The audio session category '" + category + "' is not known."};
        }
        return false;
    }
    std::lock_guard lock(mutex_);
    category_ = category;
    mode_ = mode;
    return true;
}

bool AVAudioSession::setActive(bool active, std::uint64_t, platform::Error* error) {
    std::lock_guard lock(mutex_);
    // A refusal blocks only activation, and leaves active_ unchanged; deactivating still succeeds.
    if (active && refusal_) {
        if (error != nullptr) {
            *error = *refusal_;
        }
        return false;
    }
    active_ = active;
    return true;
}

// Returns a copy, since a reference would be read after the lock is released.
std::string AVAudioSession::category() const {
    std::lock_guard lock(mutex_);
    return category_;
}

std::string AVAudioSession::mode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

bool AVAudioSession::isActive() const {
    std::lock_guard lock(mutex_);
    return active_;
}

void AVAudioSession::setRefusal(std::optional<platform::Error> refusal) {
    std::lock_guard lock(mutex_);
    // An empty value lifts the refusal. A session already active stays so.
    refusal_ = std::move(refusal);
}

}  // namespace platform::audioengine
