#pragma once

#include "platform/audiounit/au_audio_unit_bus.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform::audiounit {

class AUAudioUnit;

// The input or the output buses of one audio unit, in order. Placing a bus in
// an array gives it its index and type. Host threads only.
class AUAudioUnitBusArray {
public:
    // `owner` may be null; when given it must outlive the array.
    AUAudioUnitBusArray(AUAudioUnit* owner, AUAudioUnitBusType busType,
                        std::vector<std::shared_ptr<AUAudioUnitBus>> busses = {});

    AUAudioUnitBusArray(const AUAudioUnitBusArray&) = delete;
    AUAudioUnitBusArray& operator=(const AUAudioUnitBusArray&) = delete;

    std::size_t count() const { return busses_.size(); }
    // The bus at `index`; null past the end.
    std::shared_ptr<AUAudioUnitBus> operator[](std::size_t index) const;

    AUAudioUnitBusType busType() const { return bus_type_; }
    AUAudioUnit* ownerAudioUnit() const { return owner_; }
    bool isCountChangeable() const { return false; }

    // Replaces every bus (for the owner, while its resources are free).
    void replaceBusses(std::vector<std::shared_ptr<AUAudioUnitBus>> busses);

    auto begin() const { return busses_.begin(); }
    auto end() const { return busses_.end(); }

    // "<AUAudioUnitBusArray: 1 output bus>"
    std::string description() const;

private:
    AUAudioUnit* owner_;
    AUAudioUnitBusType bus_type_;
    std::vector<std::shared_ptr<AUAudioUnitBus>> busses_;
};

}  // namespace platform::audiounit
