#pragma once

namespace platform::audiounit {

// A view size a host offers an audio unit's editor, in points.
struct AUAudioUnitViewConfiguration {
    double width = 0.0;
    double height = 0.0;
    bool hostHasController = false;
};

}  // namespace platform::audiounit
