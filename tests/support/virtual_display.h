#pragma once

#include "tests/support/wait_bounds.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zov::test {

// Whether `program` is on the PATH.
bool onPath(const std::string& program);

// A program started with its standard input from a pipe (`input`, when
// asked for), its output into `log`, and its own environment: each
// "NAME=value" of `environment` takes the place of the inherited one, a bare
// "NAME" leaves it out.
struct Child {
    pid_t pid = -1;
    int input = -1;

    Child(const std::vector<std::string>& arguments, const std::filesystem::path& log,
          const std::vector<std::string>& environment, bool withInput);
    // Asked to end first (SIGTERM), so that a display server removes its
    // lock; killed when it does not.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void send(const std::string& line) const;
    // The exit status once the program has ended, waiting at most `timeout`;
    // kept once taken (`pid` is -1 from then on), so asked again it is the
    // same.
    std::optional<int> exitStatus(std::chrono::milliseconds timeout = patience());

private:
    std::optional<int> status_;
};

// What `command` printed, run through the shell.
std::string run(const std::string& command);

// A display of its own: Xvfb picks a free number and writes it down. The
// name is empty when it did not start (its log is in `folder`). Each of
// `screens` ("WIDTHxHEIGHTxDEPTH") is a screen of it, :N.0, :N.1 and so on.
//
// An X server left by its last client resets itself, unless told not to,
// and drops the connections that come meanwhile. A test's display serves
// sessions and tools one after another, and the one that came in the reset
// would find no display: it is told not to, unless `resets` (as xvfb-run
// starts Xvfb, for a test of what a session alone on it meets).
struct VirtualDisplay {
    std::optional<Child> server;
    std::string name;

    enum class Resets { never, whenTheLastClientLeaves };
    explicit VirtualDisplay(const std::filesystem::path& folder,
                            const std::vector<std::string>& screens = {"1280x1024x24"},
                            Resets resets = Resets::never);

    // A nested X server (Xephyr) in a window of the display `host`, of one
    // screen of `size` ("1280x800"): `xrandr -s` gives its screen another of
    // the sizes it offers (640x480, 800x600, 480x640 and more), as a monitor
    // changed, a laptop undocked or a screen turned would; where it
    // `followsItsWindow`, its screen takes the size its window is given on
    // the host, as a virtual machine's or a remote desktop's does. (Its
    // window then follows its screen too, and a run of quick mode sets
    // meets its window's older sizes coming back.) Its log is xephyr.log
    // in `folder`.
    VirtualDisplay(const std::filesystem::path& folder, const std::string& host, const std::string& size,
                   bool followsItsWindow = false);

private:
    // Starts an X server that writes its number on the descriptor that
    // follows `arguments`' "-displayfd".
    void start(std::vector<std::string> arguments, const std::filesystem::path& log,
               const std::vector<std::string>& environment);
};

// A display name no server answers at and none is about to: no socket and
// no lock of that number.
std::string unusedDisplayName();

// A socket file at `path` that no one listens on: a compositor that has gone.
void leaveDeadSocket(const std::filesystem::path& path);

// A socket at `path` that takes connections and never answers them: a
// display server or compositor that is stopped, or a forwarded display
// whose far end has gone. Listening, and never accepting: the connection is
// made, and what the client sends waits unread. Removed with the object;
// `listening` says whether it took the path.
struct SilentSocket {
    std::filesystem::path path;
    int fd = -1;
    bool listening = false;

    explicit SilentSocket(const std::filesystem::path& at);
    ~SilentSocket();
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;

    // Fills the queue of connections it holds unaccepted, as the clients that
    // come to a display server stopped or hung fill its queue: a further
    // connection waits for ever, or fails at once where it may not wait.
    // False where the queue could not be filled.
    bool fillQueue();

private:
    std::vector<int> queued_;
};

// An X server's socket at a display number of its own that takes
// connections and never answers them. `name` is empty (said) where none
// could be made.
struct SilentXServer {
    std::string name;
    std::optional<SilentSocket> socket;

    SilentXServer();
};

// A view of a surface in weston's scene graph: what weston says of it
// ("role xdg_toplevel, PID 4635, surface ID 30, top-level window 'Zov
// Chorus' of Zov_Chorus, 0x556f68989240") and where it lies on the outputs,
// in their pixels, its right and bottom edges just past it.
struct SceneView {
    std::string about;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    // Whether it shows a surface of the role `role` ("xdg_toplevel",
    // "wl_subsurface") of the process `pid`.
    bool shows(const std::string& role, pid_t pid) const;
};

// A Wayland compositor of its own, with a runtime folder of its own: sway
// (wlroots, headless; it has a seat, and tiles its windows: a window gets
// the size of its tile, whatever it asked for), weston's kiosk shell
// (headless, without a seat, as a kiosk's or a headless compositor is, and
// shows every window over the whole output), or weston's desktop shell (a
// panel along the top, and no decorations of its own: a client draws its
// title bar itself), on weston's X11 back end in an Xvfb of its own, which
// gives it a seat (SDL 2.26's start crashes on a compositor without one).
// weston's scene graph is open to weston-debug.
// WAYLAND_DISPLAY set to `socket` reaches it from anywhere. `socket` is
// empty where it did not start, and `why` says why (its log is in
// `folder`). sway does not run as root: for a test run as root it runs as
// nobody.
struct Compositor {
    enum class Kind { sway, weston, westonDesktop };
    Kind kind;
    std::optional<VirtualDisplay> host;  // weston's desktop shell's Xvfb
    std::optional<Child> server;
    std::filesystem::path runtime;
    std::filesystem::path socket;
    std::filesystem::path ipc;  // sway's own socket, for swaymsg
    std::string why;

    Compositor(Kind kind, const std::filesystem::path& folder, const std::string& output = "1280x800");
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // sway's messages: a command, and the tree of its outputs and windows.
    enum Message { kCommand = 0, kTree = 4 };
    // The shell command that sends sway the message `type` of `payload` and
    // prints its answer, as JSON with an indent of 2 ("success": true), to
    // pipe on. It waits for the answer as the tests wait (patience()), where
    // swaymsg gives up after 3 s, which a busy machine's sway takes.
    std::string askCommand(Message type, const std::string& payload = "") const;
    // sway's answer to the command `command`.
    std::string message(const std::string& command) const;
    // The shell command that prints weston's scene graph: its outputs and
    // layers, and each view of a surface with its place on the outputs.
    std::string sceneGraphCommand() const;
    // weston's views as its scene graph lists them now, the topmost layer's
    // first. Each view's lines, up to the next view's or the next layer's,
    // are its own, its place among them: weston 14 writes a line of its own
    // between a sub-surface's header and its place ("[view is under parent
    // view layer]"), where weston 10 writes the place first.
    std::vector<SceneView> sceneViews() const;
};

// How SDL's start of its video goes on `compositor`, in a process of its
// own that asks nothing else of it: it starts; SDL refuses, and says why;
// it ends the process (SDL 2.26's does so on a compositor without a seat,
// where SDL 2.32's starts); or it has not ended within patience().
struct SdlVideoStart {
    enum class Kind { started, refused, endedTheProcess, unended };
    Kind kind = Kind::unended;
    std::string said;  // SDL's reason, where it refused
};
SdlVideoStart sdlVideoStartOn(const Compositor& compositor);

}  // namespace zov::test
