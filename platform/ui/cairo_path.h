#pragma once

// Internal to the UI layer: the bridge from our paths to cairo.

#include "platform/ui/bezier_path.h"

#include <cairo.h>

namespace platform::ui {

// Replays `path` as cairo's current path on `cr` (appending to it).
void appendPath(cairo_t* cr, const UIBezierPath& path);

// A 1 by 1 surface and context for geometry questions (extents, hit tests)
// that need no pixels.
struct ScratchCairo {
    ScratchCairo();
    ~ScratchCairo();
    ScratchCairo(const ScratchCairo&) = delete;
    ScratchCairo& operator=(const ScratchCairo&) = delete;

    cairo_surface_t* surface;
    cairo_t* cr;
};

}  // namespace platform::ui
