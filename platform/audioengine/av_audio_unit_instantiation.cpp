#include "platform/audioengine/av_audio_unit.h"

#include "platform/audioengine/system_audio_units.h"
#include "platform/audiounit/os_status_error.h"
#include "platform/dispatch/queue.h"

#include <exception>
#include <memory>
#include <system_error>

namespace platform::audioengine {

using platform::audiounit::AudioComponentDescription;
using platform::audiounit::AudioComponentInstantiationOptions;
using platform::audiounit::AudioComponentRegistry;
using platform::audiounit::OSStatusError;

void AVAudioUnit::instantiate(const AudioComponentDescription& description,
                              AudioComponentInstantiationOptions options, InstantiationHandler completionHandler) {
    registerSystemAudioUnits();
    // Shared: the handler is still the caller's to call when the block
    // never gets to run.
    auto handler = std::make_shared<InstantiationHandler>(std::move(completionHandler));
    try {
        dispatch::DispatchQueue::global().async([description, options, handler] {
            std::shared_ptr<AVAudioUnit> node;
            std::optional<Error> error;
            try {
                node = std::make_shared<AVAudioUnit>(AudioComponentRegistry::shared().instantiate(description, options));
            } catch (const OSStatusError& failure) {
                error = Error{failure.domain(), failure.code(), failure.localizedDescription()};
            } catch (const std::exception&) {
                // A component's code that fails in another way fails its
                // instantiation, never the host.
                const OSStatusError failure(platform::audiounit::kAudioUnitErr_FailedInitialization);
                error = Error{failure.domain(), failure.code(), failure.localizedDescription()};
            }
            (*handler)(std::move(node), std::move(error));
        });
    } catch (const std::system_error& refused) {
        // No worker thread for the factory (the queue has said so): the
        // instantiation fails at once, on the caller's thread.
        (*handler)(nullptr, Error::fromErrorCode(refused.code()));
    }
}

}  // namespace platform::audioengine
