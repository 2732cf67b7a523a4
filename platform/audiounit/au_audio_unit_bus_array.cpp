/*
 * Keeps the buses of one direction in order and stamps each with its position and type whenever
 * the set is replaced, construction included.
 */
#include "platform/audiounit/au_audio_unit_bus_array.h"

namespace platform::audiounit {

AUAudioUnitBusArray::AUAudioUnitBusArray(AUAudioUnit* owner, AUAudioUnitBusType busType,
                                         std::vector<std::shared_ptr<AUAudioUnitBus>> busses)
    : owner_(owner), bus_type_(busType) {
    replaceBusses(std::move(busses));
}

std::shared_ptr<AUAudioUnitBus> AUAudioUnitBusArray::operator[](std::size_t index) const {
    return index < busses_.size() ? busses_[index] : nullptr;
}

void AUAudioUnitBusArray::replaceBusses(std::vector<std::shared_ptr<AUAudioUnitBus>> busses) {
    busses_ = std::move(busses);
    // No entry may be null, since each is dereferenced; a bus dropped from the set keeps its old
    // stamp.
    for (std::size_t i = 0; i < busses_.size(); ++i) {
        busses_[i]->index_ = i;
        busses_[i]->bus_type_ = bus_type_;
    }
}

std::string AUAudioUnitBusArray::description() const {
    // Qualified because the member description() hides the free function.
    return "<AUAudioUnitBusArray: " + std::to_string(busses_.size()) + " " + platform::audiounit::description(bus_type_) +
           (busses_.size() == 1 ? " bus>" : " busses>");
}

}  // namespace platform::audiounit
