#pragma once

#include "platform/error.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace platform::audioengine {

inline constexpr const char* AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline constexpr const char* AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline constexpr const char* AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline constexpr const char* AVAudioSessionCategoryRecord = "AVAudioSessionCategoryRecord";
inline constexpr const char* AVAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";
inline constexpr const char* AVAudioSessionModeDefault = "AVAudioSessionModeDefault";

// The process's audio session: how the application means to use sound
// (its category and mode) and whether it is using it now. On this system
// nothing else competes for the sound, so a session activates unless a
// refusal is set (what another program holding the sound would cause),
// which hosts and tests use to see that case. Thread-safe.
class AVAudioSession {
public:
    static AVAudioSession& sharedInstance();

    // False, with `error` set, for a category this system does not know.
    bool setCategory(const std::string& category, const std::string& mode, std::uint64_t options,
                     platform::Error* error = nullptr);
    bool setActive(bool active, std::uint64_t options, platform::Error* error = nullptr);

    std::string category() const;
    std::string mode() const;
    bool isActive() const;

    // While set, activating fails with this error.
    void setRefusal(std::optional<platform::Error> refusal);

private:
    mutable std::mutex mutex_;
    std::string category_ = AVAudioSessionCategorySoloAmbient;
    std::string mode_ = AVAudioSessionModeDefault;
    bool active_ = false;
    std::optional<platform::Error> refusal_;
};

}  // namespace platform::audioengine
