// An audio-unit extension's module for the loader's tests: its principal
// class makes plain units, and it tells which bundle its code sees as main.

#include "platform/audiounit/au_audio_unit.h"
#include "platform/audiounit/au_audio_unit_factory.h"
#include "platform/foundation/bundle.h"
#include "platform/module_entry.h"

#include <memory>
#include <string>

namespace {

class PlainUnitFactory : public platform::audiounit::AUAudioUnitFactory {
public:
    std::shared_ptr<platform::audiounit::AUAudioUnit> createAudioUnit(
        const platform::audiounit::AudioComponentDescription& with) override {
        auto unit = std::make_shared<platform::audiounit::AUAudioUnit>(with);
        unit->setContextName(platform::foundation::Bundle::main().bundlePath());
        return unit;
    }
};

}  // namespace

// Units whose context name is the path of the bundle the module's code
// sees as its main bundle.
ZOV_MODULE_ENTRY void TestExtensionFactory(std::shared_ptr<platform::audiounit::AUAudioUnitFactory>* principal) {
    *principal = std::make_shared<PlainUnitFactory>();
}

// A module whose principal class cannot be made.
ZOV_MODULE_ENTRY void TestExtensionNoPrincipal(std::shared_ptr<platform::audiounit::AUAudioUnitFactory>*) {}

// An exported name that is no function.
ZOV_MODULE_ENTRY const int TestExtensionNotAFunction = 0;
