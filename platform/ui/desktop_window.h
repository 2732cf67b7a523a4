#pragma once

#include "platform/ui/window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

// A window of the desktop's window system (X, or a Wayland compositor) that
// shows a UIWindow: the view tree, drawn with cairo as in a snapshot, is the
// window's content. The window opens on the screen the display's name asks
// for (the 1 of DISPLAY=:0.1), centred in the usable area of that screen
// (the screen less the desktop's panels), a window manager's frame and all,
// at the UIWindow's size, or scaled down to fit that area where it is
// smaller, drawing and touches alike. Where that area changes (the screen
// is made smaller or larger or turned, by a mode set or by the server
// itself as its own window is resized, a monitor goes, a panel comes), the
// window is fitted to it again in the same way. A manager that does not
// say how large its frame is (i3) has it measured where it put the window
// at the size asked for (not in a tile); where it put any of the frame
// outside the area, as it showed or floated the window, the window is
// fitted again, once. A window given another size
// than the one asked for (a tiling window manager sizes the windows it
// shows itself; on Wayland the compositor sizes every window, tiled,
// floating or by hand) shows the picture as large as it fits in the size
// the window system says it has, with its proportions kept, centred, bars
// beside it, and takes touches by the same scale.
// Presses, drags and releases of the left mouse button are the UIWindow's
// touches. A touch ends with its button: where the release is not seen
// (the window was hidden or minimised, or lost the focus, and the button
// came up elsewhere), the touch is cancelled then, or at the first move
// the window hears without the button. Built on SDL2.
//
// pump() takes what the window system sent and draws the tree again when
// what it shows has changed (see UIView::changeCount()) or the window
// system asks for it, and not while the window cannot be seen (hidden or
// minimised): a window at rest draws nothing. The host has it called from
// the main run loop whenever there is something to do (pumpFromRunLoop()),
// or calls it often itself. Main thread only; one desktop window per
// process.
class DesktopWindow {
public:
    // Reaches a display named by $DISPLAY or $WAYLAND_DISPLAY, once per
    // process: the X server where it answers, else the compositor; false,
    // with the reason in `error`, where none is named or none named can be
    // used. A display that does not answer within a few seconds (see
    // displayAnswerBound()), a compositor on which SDL's start crashes, and
    // SDL's drivers that draw into memory are none. Each display named is
    // asked in a child process first, or in this process, within the same
    // bound, where no child can be had (see display_probe.h). open() does it
    // when it has not been done.
    //
    // A process that shows a window calls it before it starts any thread:
    // it forks, and the window system's libraries may fork a helper on the
    // way (a message bus launcher); a child forked while another thread
    // holds a lock of the allocator (the address sanitizer's ones are not
    // made safe across fork) waits on it for ever, and the caller waits on
    // the child.
    static bool connect(std::string* error = nullptr);

    // Opens the window; null, with the reason in `error`, where no display
    // can be opened (see connect()). On X it waits for the window to be
    // shown as long as a display has to answer (displayAnswerBound()): a
    // window manager that has not shown it by then (one that hangs, or ends
    // or gives way to another as the window comes) is said in a line, and
    // the window is opened all the same, unseen until the manager shows it
    // or has gone. One that takes it minimised (a person's rule for it) has
    // answered: the window opens unseen, unsaid, until it is restored.
    static std::unique_ptr<DesktopWindow> open(std::shared_ptr<UIWindow> window, const std::string& title,
                                               std::string* error = nullptr);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // Handles the pending input and draws when needed. False once the
    // window has ended (see ending()).
    bool pump();

    // Has pump() called from the main run loop whenever the window has
    // something to do, and only then: the window system sent something (a
    // thread of the window's own waits on the connection to it), or what
    // the tree shows changed, drawn at most 60 times a second. A window at
    // rest thus never wakes its process. `ended` runs on the main thread
    // once pump() has said false. Where no thread can be had, the window is
    // looked at 60 times a second instead, and a line says so. Pumping
    // stops with stopPumping() or with the window.
    void pumpFromRunLoop(std::function<void()> ended);
    void stopPumping();

    // How the window ended, once pump() has said false:
    //   closed       the person closed it
    //   windowLost   the window system said the window is no more (it was
    //                destroyed under the application, say)
    //   displayLost  the connection to the display broke (the client was
    //                killed, the display server or the compositor ended)
    // Either loss ends the window as a close does, instead of the process.
    // An error the window system reports about anything else (another
    // program's window, gone by the time the window answered it) ends
    // nothing; the first is said in a line.
    enum class Ending { open, closed, windowLost, displayLost };
    Ending ending() const { return ending_; }
    // What the window system said of a loss.
    const std::string& endingReason() const { return ending_reason_; }

    // How many pictures of the tree the window has drawn.
    std::uint64_t drawCount() const { return draws_; }
    // Whether the window can be seen, as the window system last said: not
    // hidden, not minimised.
    bool seen() const;

    const std::shared_ptr<UIWindow>& window() const { return window_; }

private:
    struct Native;
    class Pumping;
    DesktopWindow(std::shared_ptr<UIWindow> window, std::unique_ptr<Native> native);
    // pump(), drawing only where `mayDraw` (a picture not yet due waits).
    bool pump(bool mayDraw);
    // Something waits to be drawn, and can be seen.
    bool wantsToDraw() const;
    // Events wait in SDL's queue or the window system's, unread from the
    // connection's descriptor.
    bool eventsWaiting() const;
    void redraw();
    // The point of the tree under a pixel of the window.
    CGPoint pointAt(int x, int y) const;
    void press(CGPoint point);
    void release(CGPoint point);
    // Ends the touch of a button that is no longer known to be held.
    void cancelTouch();

    std::shared_ptr<UIWindow> window_;
    std::unique_ptr<Native> native_;
    // Destroyed before native_: its thread waits on the native connection.
    std::unique_ptr<Pumping> pumping_;
    // The window system asked for a picture (the window was exposed or
    // resized, or shown again).
    bool needsRedraw_ = true;
    // UIView::changeCount() as the last picture was drawn.
    std::uint64_t drawnChanges_ = 0;
    std::uint64_t draws_ = 0;
    std::int64_t lastDrawNanos_ = 0;  // on the dispatch clock
    bool buttonDown_ = false;
    // On X, the button's presses and releases are taken from X's own
    // events: SDL keeps a button it saw go down and never come up held,
    // and takes no press of it after that.
    bool buttonsFromTheWindowSystem_ = false;
    // X told of a change of the screen, its monitors or its usable area.
    bool screenMayHaveChanged_ = false;
    Ending ending_ = Ending::open;
    std::string ending_reason_;
};

}  // namespace platform::ui
