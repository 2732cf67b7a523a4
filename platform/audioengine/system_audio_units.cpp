/*
 * Registers the peak limiter behind a once-flag; callers arriving during the first call wait until
 * it has finished.
 */
#include "platform/audioengine/system_audio_units.h"

#include "platform/audioengine/peak_limiter_audio_unit.h"

#include <mutex>

namespace platform::audioengine {

void registerSystemAudioUnits() {
    static std::once_flag once;
    std::call_once(once, [] { PeakLimiterAudioUnit::registerComponent(); });
}

}  // namespace platform::audioengine
