#pragma once

namespace platform::audioengine {

// Registers the components that come with the system (the peak limiter) in
// the shared component registry, once per process; later calls do nothing.
// Engines and effect nodes call it before they look a component up.
void registerSystemAudioUnits();

}  // namespace platform::audioengine
