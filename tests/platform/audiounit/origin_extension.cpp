// An audio-unit extension's module for the loader's tests that needs two
// libraries of its own, found through $ORIGIN as extensions find the
// libraries they bundle: one beside the module, one in "lib" there. Its
// units are named by what those libraries say.

#include "platform/audiounit/au_audio_unit.h"
#include "platform/audiounit/au_audio_unit_factory.h"
#include "platform/module_entry.h"

#include <memory>
#include <string>

extern "C" const char* zovTestOriginBeside();
extern "C" const char* zovTestOriginInLib();

namespace {

class LibraryNamedUnitFactory : public platform::audiounit::AUAudioUnitFactory {
public:
    std::shared_ptr<platform::audiounit::AUAudioUnit> createAudioUnit(
        const platform::audiounit::AudioComponentDescription& with) override {
        auto unit = std::make_shared<platform::audiounit::AUAudioUnit>(with);
        unit->setContextName(std::string(zovTestOriginBeside()) + ", " + zovTestOriginInLib());
        return unit;
    }
};

}  // namespace

ZOV_MODULE_ENTRY void TestOriginExtensionFactory(std::shared_ptr<platform::audiounit::AUAudioUnitFactory>* principal) {
    *principal = std::make_shared<LibraryNamedUnitFactory>();
}
