#include "platform/audioengine/av_audio_unit.h"

namespace platform::audioengine {

using platform::audiounit::AVAudioFormat;

AVAudioUnit::AVAudioUnit(std::shared_ptr<platform::audiounit::AUAudioUnit> unit) : unit_(std::move(unit)) {}

std::size_t AVAudioUnit::numberOfInputs() { return unit_->inputBusses()->count(); }

std::size_t AVAudioUnit::numberOfOutputs() { return unit_->outputBusses()->count(); }

std::optional<AVAudioFormat> AVAudioUnit::inputFormatForBus(std::size_t bus) {
    const auto found = (*unit_->inputBusses())[bus];
    return found ? std::optional(found->format()) : std::nullopt;
}

std::optional<AVAudioFormat> AVAudioUnit::outputFormatForBus(std::size_t bus) {
    const auto found = (*unit_->outputBusses())[bus];
    return found ? std::optional(found->format()) : std::nullopt;
}

std::optional<std::string> AVAudioUnit::nameForInputBus(std::size_t bus) {
    const auto found = (*unit_->inputBusses())[bus];
    return found ? found->name() : std::nullopt;
}

std::optional<std::string> AVAudioUnit::nameForOutputBus(std::size_t bus) {
    const auto found = (*unit_->outputBusses())[bus];
    return found ? found->name() : std::nullopt;
}

double AVAudioUnit::latency() { return unit_->latency(); }

void AVAudioUnit::reset() { unit_->reset(); }

}  // namespace platform::audioengine
