#pragma once

#include "platform/audiounit/component_description.h"

#include <memory>

namespace platform::audiounit {

class AUAudioUnit;

// What the principal class of an audio-unit extension is to its host: the
// factory of the extension's audio units.
class AUAudioUnitFactory {
public:
    virtual ~AUAudioUnitFactory() = default;

    // A new unit for the component the host asks for. Throws OSStatusError
    // when the unit cannot be made. Any thread but the render thread.
    virtual std::shared_ptr<AUAudioUnit> createAudioUnit(const AudioComponentDescription& with) = 0;
};

// The entry of an extension's module that its manifest names (its
// factoryFunction): stores a new instance of the module's principal class
// in `principal`, as the extension host makes one when it starts the
// extension.
using AUExtensionFactoryFunction = void (*)(std::shared_ptr<AUAudioUnitFactory>* principal);

}  // namespace platform::audiounit
