/*
 * Admits only standard formats to a bus, both at construction and on later changes, and reports a
 * refusal as an OSStatusError.
 */
#include "platform/audiounit/au_audio_unit_bus.h"

#include "platform/audiounit/os_status_error.h"

namespace platform::audiounit {

std::string description(AUAudioUnitBusType type) {
    return type == AUAudioUnitBusType::input ? "input" : "output";
}

AUAudioUnitBus::AUAudioUnitBus(const AVAudioFormat& format) : format_(format) {
    if (!format.isStandard()) {
        throw OSStatusError(kAudioUnitErr_FormatNotSupported);
    }
}

void AUAudioUnitBus::setFormat(const AVAudioFormat& format) {
    // Tested before the format, so a locked bus reports kAudioUnitErr_Initialized even when the
    // format is unsuitable too.
    if (format_locked_) {
        throw OSStatusError(kAudioUnitErr_Initialized);
    }
    if (!format.isStandard() || format.channelCount() > maximum_channel_count_) {
        throw OSStatusError(kAudioUnitErr_FormatNotSupported);
    }
    format_ = format;
}

}  // namespace platform::audiounit
