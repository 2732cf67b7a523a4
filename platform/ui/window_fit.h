#pragma once

#include "platform/ui/geometry.h"

namespace platform::ui {

// Rectangles of whole pixels of a screen or a window, the top left at x, y.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
    bool empty() const { return width <= 0 || height <= 0; }
};

// Where a window that shows a tree of `size` points goes in the usable area
// of its screen (the screen less the desktop's panels): whole within it and
// centred, the tree scaled down to fit it where it is larger, never up. An
// empty area (one the window system does not tell) leaves the window at its
// size, placed where the window system puts it (`placed` false).
struct WindowFit {
    PixelRect area;
    PixelRect frame;  // x, y within the screen; width and height in pixels
    double scale = 1.0;  // pixels of the window per point of the tree
    bool placed = false;
};
WindowFit fitWindow(CGSize size, PixelRect area);

// What a Wayland compositor tells a window before it is shown (xdg-shell):
// whether it answered at all, the largest size its window geometry may
// take (configure_bounds), where it says so, and who draws the window's
// decorations: the compositor itself (xdg-decoration's server-side mode),
// around the window geometry, or, where it offers to draw none (weston's
// desktop shell), the client: SDL draws a title bar of its own (through
// libdecor) above what the window asks for. Either way they come outside
// the size the window asks for.
struct CompositorHints {
    int boundsWidth = 0;  // 0: not said
    int boundsHeight = 0;
    bool decoratesItself = false;
    bool clientDecorates = false;
    bool answered = false;
};

// The room a window's decorations are given where the compositor does not
// say how much they take. Taller than the tallest title bar the common
// compositors draw with their own settings (KWin's Breeze 37 points), twice
// sway's (25, with a border of 2 below: sway centres a floating window
// without its title bar, which takes its room from the half above), and
// than SDL's own title bar (24) and weston's panel (32) together: weston
// places a window below its panel. Borders at the sides.
inline constexpr int kDecorationRoomWidth = 8;
inline constexpr int kDecorationRoomHeight = 64;

// The area of `output` (the usable area SDL knows of) that a Wayland window
// of the compositor's `hints` fits in, its decorations and all: within the
// bounds it gives (KWin's leave out its decorations), less the room of
// kDecorationRoom* where the compositor answers with no bounds (as before
// xdg_wm_base 4: it says nothing then of its decorations or its panels,
// and weston's desktop shell places a window below its panel), where it
// draws decorations but the bounds leave no room for them, and wherever
// the client draws them: its title bar is part of the window the bounds are
// for (GNOME's Mutter gives bounds and draws no decorations). The
// compositor places the window; its place in the area is its own.
PixelRect areaForAWaylandWindow(const PixelRect& output, const CompositorHints& hints);

// Where the picture of the tree goes in a window of `width` by `height`
// pixels, and at what scale. A window of the size it was asked for
// (`asked`) is all picture, at the scale it was fitted with. A window that
// was given another size (a tiling window manager decides the sizes of the
// windows it shows) shows the picture as large as it fits, its proportions
// kept, centred, with bars along the two sides it does not reach.
struct PictureFit {
    PixelRect rect;  // within the window
    double scale = 1.0;
};
PictureFit fitPicture(CGSize size, int width, int height, const WindowFit& asked);

// The point of the tree under pixel x, y of the window: under the middle of
// the pixel, so that a pixel that shows more of a control than of what is
// around it is the control's. Outside the picture (on its bars), a point
// outside the tree.
CGPoint pointUnderPixel(const PictureFit& picture, int x, int y);

}  // namespace platform::ui
