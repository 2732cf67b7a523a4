// The desktop window on a virtual display (Xvfb), in a process of its own
// for each role (a process reaches one display, once, and forks as it
// does): what it draws, and when, and where a touch lands in a window of
// another size than it asked for.

#include "platform/ui/desktop_window.h"

#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/run_loop.h"
#include "platform/ui/display_probe.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "tests/support/child_process.h"
#include "tests/support/environment_variable.h"
#include "tests/support/printed_lines.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"
#include "tests/support/window_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace {

using namespace platform::ui;
using namespace std::chrono_literals;
using zov::test::onPath;
using zov::test::run;

// The tree the window shows: 400 by 300 points, a label, and a view that
// keeps the points of the touches that begin on it (all of the tree but
// the label).
class TouchRecorder : public UIView {
public:
    using UIView::UIView;
    void touchesBegan(const UITouchSet& touches, const UIEvent* /*event*/) override {
        for (const auto& touch : touches) points.push_back(touch->locationInWindow);
    }
    std::vector<CGPoint> points;
};

// A role: a desktop window on the display named by the role's first
// argument, titled by its second. The window's id and ways to pump it.
class DesktopWindowRole : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(reachTheDisplay());
        ASSERT_NO_FATAL_FAILURE(openTheWindow());
        const std::string found = xdotool("search --sync --onlyvisible --name '" + title_ + "'");
        ASSERT_FALSE(found.empty());
        id_ = std::to_string(std::stoul(found));
        ASSERT_TRUE(pumpUntil([&] { return desktop->drawCount() > 0; })) << "the first picture";
        settle();
    }

    // The display, reached, and the tree the window shows.
    void reachTheDisplay() {
        const auto arguments = zov::test::childArguments();
        ASSERT_GE(arguments.size(), 2u);
        display_ = arguments[0];
        title_ = arguments[1];
        ASSERT_EQ(::setenv("DISPLAY", display_.c_str(), 1), 0);
        ASSERT_EQ(::unsetenv("WAYLAND_DISPLAY"), 0);
        std::string why;
        ASSERT_TRUE(DesktopWindow::connect(&why)) << why;
        window = std::make_shared<UIWindow>(CGRect(0, 0, 400, 300));
        recorder = std::make_shared<TouchRecorder>(CGRect(0, 0, 400, 300));
        window->addSubview(recorder);
        label = std::make_shared<UILabel>(CGRect(20, 20, 200, 40));
        label->setText("at rest");
        window->addSubview(label);
    }
    void openTheWindow() {
        std::string why;
        desktop = DesktopWindow::open(window, title_, &why);
        ASSERT_TRUE(desktop) << why;
    }
    const std::string& display() const { return display_; }
    const std::string& title() const { return title_; }

    std::string xdotool(const std::string& arguments) const {
        return run("DISPLAY=" + display_ + " " + zov::test::shellTimeout() + "xdotool " + arguments + " 2>/dev/null");
    }
    // xdotool's words for this window.
    const std::string& id() const { return id_; }

    // One pass of the host's loop: the window pumped, a 60th of a second.
    void pumpOnce() {
        ASSERT_TRUE(desktop->pump());
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + zov::test::patience();
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline || !desktop->pump()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        return true;
    }
    void pumpFor(std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) pumpOnce();
    }
    // Pumps until 30 passes in a row have drawn nothing: what the window
    // system asked of the window as it was shown or changed has been drawn.
    void settle() {
        int quiet = 0;
        ASSERT_TRUE(pumpUntil([&] {
            const auto before = desktop->drawCount();
            if (!desktop->pump()) return true;
            quiet = desktop->drawCount() == before ? quiet + 1 : 0;
            return quiet >= 30;
        }));
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<TouchRecorder> recorder;
    std::shared_ptr<UILabel> label;
    std::unique_ptr<DesktopWindow> desktop;

private:
    std::string display_;
    std::string title_;
    std::string id_;
};

// Whether the role passes, on a display of its own (with a window manager
// where asked), or why it cannot be tried. `more` follows the role's display
// and title among its arguments.
void playRole(const char* role, bool windowManager = false, const std::vector<std::string>& more = {}) {
    if (!onPath("Xvfb") || !onPath("xdotool") || (windowManager && !onPath("openbox"))) {
        GTEST_SKIP() << "Xvfb, xdotool and openbox are needed (scripts/install-deps installs them)";
    }
    zov::test::TempDir dir;
    const zov::test::VirtualDisplay xvfb(dir.path());
    ASSERT_FALSE(xvfb.name.empty()) << zov::test::readFile(dir / "xvfb.log");
    std::optional<zov::test::Child> manager;
    if (windowManager) {
        const std::string why = zov::test::startOpenbox(xvfb.name, dir.path(), manager);
        ASSERT_TRUE(why.empty()) << why;
    }
    std::vector<std::string> arguments = {xvfb.name, std::string("Zov ") + role};
    arguments.insert(arguments.end(), more.begin(), more.end());
    zov::test::ChildProcess child(role, arguments);
    child.go();
    EXPECT_TRUE(child.finished());
}

// At rest the window draws nothing; a change is drawn once, in the pass
// after it; a tree that changes at every pass (an animation, a meter) is
// drawn at every pass; a window that is hidden draws nothing, whatever
// changes, and draws what changed once it is shown again. The tree used
// to be drawn whole at least 4 times a second, seen or not, changed or
// not: 13 % of a processor for a window at rest.
class DrawsWhatChangesRole : public DesktopWindowRole {
    void TestBody() override {
        const auto rest = desktop->drawCount();
        pumpFor(1200ms);
        EXPECT_EQ(desktop->drawCount(), rest) << "a window at rest draws nothing";

        label->setText("changed");
        pumpOnce();
        EXPECT_EQ(desktop->drawCount(), rest + 1) << "a change is drawn in the next pass";
        pumpFor(300ms);
        EXPECT_EQ(desktop->drawCount(), rest + 1) << "and once";

        for (int frame = 1; frame <= 10; ++frame) {
            label->setAlpha(1.0 - frame * 0.05);
            pumpOnce();
        }
        EXPECT_EQ(desktop->drawCount(), rest + 11) << "an animation is drawn as it moves";

        xdotool("windowunmap --sync " + id());
        ASSERT_TRUE(pumpUntil([&] { return !desktop->seen(); }));
        const auto hidden = desktop->drawCount();
        label->setText("changed while hidden");
        for (int frame = 1; frame <= 10; ++frame) {
            label->setAlpha(0.5 + frame * 0.05);
            pumpOnce();
        }
        pumpFor(300ms);
        EXPECT_EQ(desktop->drawCount(), hidden) << "a hidden window draws nothing";

        xdotool("windowmap --sync " + id());
        ASSERT_TRUE(pumpUntil([&] { return desktop->seen() && desktop->drawCount() > hidden; }))
            << "what changed is drawn once it is seen";
        settle();
        const auto shown = desktop->drawCount();
        pumpFor(600ms);
        EXPECT_EQ(desktop->drawCount(), shown) << "and the window is at rest again";
    }
};
[[maybe_unused]] const bool drawsWhatChangesRole =
    zov::test::registerChildRole<DrawsWhatChangesRole>("DrawsWhatChanges");

TEST(DesktopWindow, DrawsWhatChangesOnlyWhileItIsSeen) { playRole("DrawsWhatChanges"); }

// A minimised window draws nothing, whatever changes, and draws what
// changed once it is restored.
class MinimisedDrawsNothingRole : public DesktopWindowRole {
    void TestBody() override {
        xdotool("windowminimize --sync " + id());
        ASSERT_TRUE(pumpUntil([&] { return !desktop->seen(); }));
        settle();
        const auto minimised = desktop->drawCount();
        for (int frame = 1; frame <= 10; ++frame) {
            label->setText("changed while minimised " + std::to_string(frame));
            pumpOnce();
        }
        pumpFor(300ms);
        EXPECT_EQ(desktop->drawCount(), minimised) << "a minimised window draws nothing";
        xdotool("windowactivate --sync " + id());
        ASSERT_TRUE(pumpUntil([&] { return desktop->seen() && desktop->drawCount() > minimised; }))
            << "what changed is drawn once it is restored";
    }
};
[[maybe_unused]] const bool minimisedDrawsNothingRole =
    zov::test::registerChildRole<MinimisedDrawsNothingRole>("MinimisedDrawsNothing");

TEST(DesktopWindow, AMinimisedWindowDrawsNothingUntilRestored) { playRole("MinimisedDrawsNothing", true); }

// A window given another size than it asked for (another client, or a
// tiling window manager, sizes it) shows the tree with its proportions
// kept, centred: a click lands on the point of the tree the pixel shows,
// and a click on the bars beside the picture on none. The picture used to
// be stretched to the window and a click taken by the scale it asked for.
class LetterboxedTouchesRole : public DesktopWindowRole {
    void TestBody() override {
        struct Case {
            int width, height;
            double scale;
            int left, top;  // the picture's place in the window
        };
        const Case cases[] = {
            {800, 300, 1.0, 200, 0},
            {400, 600, 1.0, 0, 150},
            {1000, 500, 5.0 / 3, 166, 0},
            {200, 300, 0.5, 0, 75},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
            const auto before = desktop->drawCount();
            xdotool("windowsize --sync " + id() + " " + std::to_string(c.width) + " " + std::to_string(c.height));
            ASSERT_TRUE(pumpUntil([&] { return desktop->drawCount() > before; })) << "the window is drawn anew";
            settle();
            // Points of the tree, the pixels that show them, and back.
            const CGPoint targets[] = {{100, 150}, {10, 290}, {390, 10}};
            for (const auto& target : targets) {
                const int x = c.left + static_cast<int>(std::floor(target.x * c.scale));
                const int y = c.top + static_cast<int>(std::floor(target.y * c.scale));
                recorder->points.clear();
                xdotool("mousemove --window " + id() + " " + std::to_string(x) + " " + std::to_string(y) +
                        " click 1");
                ASSERT_TRUE(pumpUntil([&] { return !recorder->points.empty(); })) << x << "," << y;
                EXPECT_NEAR(recorder->points.front().x, target.x, 1.0 / c.scale);
                EXPECT_NEAR(recorder->points.front().y, target.y, 1.0 / c.scale);
            }
            // A click on a bar, then one on the picture: the first touches
            // nothing of the tree.
            if (c.left > 0 || c.top > 0) {
                recorder->points.clear();
                const std::string bar = c.left > 0 ? "3 " + std::to_string(c.height / 2)
                                                   : std::to_string(c.width / 2) + " 3";
                xdotool("mousemove --window " + id() + " " + bar + " click 1 mousemove --window " + id() + " " +
                        std::to_string(c.left + 5) + " " +
                        std::to_string(c.top + static_cast<int>(150 * c.scale)) + " click 1");
                ASSERT_TRUE(pumpUntil([&] { return !recorder->points.empty(); }));
                settle();
                ASSERT_EQ(recorder->points.size(), 1u) << "the bar took a touch";
                EXPECT_NEAR(recorder->points.front().x, 5 / c.scale, 1.0 / c.scale);
            }
        }
    }
};
[[maybe_unused]] const bool letterboxedTouchesRole =
    zov::test::registerChildRole<LetterboxedTouchesRole>("LetterboxedTouches");

TEST(DesktopWindow, AWindowOfAnotherSizeTakesTouchesWhereItShowsTheTree) { playRole("LetterboxedTouches"); }

// Pumped from the main run loop, the window is pumped when there is
// something to do and only then: a change handed to the main queue is
// drawn, a click that comes while the loop sleeps wakes it and lands, a
// window at rest draws nothing, a burst of changes is drawn no more than 60
// times a second, and a window the window system destroys ends the
// pumping, said to the host. The host used to pump the window 60 times a
// second, at rest or not.
class PumpedFromTheRunLoopRole : public DesktopWindowRole {
    void TestBody() override {
        using platform::dispatch::DispatchQueue;
        using platform::dispatch::RunLoop;
        bool ended = false;
        desktop->pumpFromRunLoop([&] {
            ended = true;
            RunLoop::main().stop();
        });
        auto drawn = desktop->drawCount();
        DispatchQueue::main().async([this] { label->setText("handed over"); });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return desktop->drawCount() > drawn; }, 60.0));

        recorder->points.clear();
        xdotool("mousemove --window " + id() + " 100 150 click 1");
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return !recorder->points.empty(); }, 60.0))
            << "the click wakes the loop";

        RunLoop::main().run(0.5);
        drawn = desktop->drawCount();
        RunLoop::main().run(1.0);
        EXPECT_EQ(desktop->drawCount(), drawn) << "a window at rest draws nothing";

        // A change every millisecond for 0.2 s.
        const auto start = platform::dispatch::Clock::nowNanos();
        for (int step = 0; step < 200; ++step) {
            RunLoop::main().performAt(start + step * 1'000'000LL,
                                      [this, step] { label->setAlpha(0.5 + (step % 50) * 0.01); });
        }
        RunLoop::main().run(0.2);
        const auto burst = desktop->drawCount() - drawn;
        EXPECT_GT(burst, 0u);
        EXPECT_LE(burst, 14u) << "at most 60 pictures a second";

        xdotool("windowclose " + id());
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return ended; }, 60.0)) << "the window's end is said";
        EXPECT_EQ(desktop->ending(), DesktopWindow::Ending::windowLost);
    }
};
[[maybe_unused]] const bool pumpedFromTheRunLoopRole =
    zov::test::registerChildRole<PumpedFromTheRunLoopRole>("PumpedFromTheRunLoop");

TEST(DesktopWindow, PumpedFromTheRunLoopItIsPumpedWhenThereIsSomethingToDo) { playRole("PumpedFromTheRunLoop"); }

// A window manager of the test's own, on a connection of its own: it takes
// the screen (the manager's selection, and the requests of the screen's
// windows to be shown) and, as it answers, shows the windows it is asked
// to show, or, where it shows `nothing`, none (a manager that hangs), or
// takes them `minimised` (a person's rule for the window): it says so in
// their WM_STATE and leaves them unmapped, as ICCCM has it, and where it
// takes them `minimisedAsItSaysItTakesTheRequests`, it says first (and at
// once, the server held) that it takes the screen's requests. One that
// replaces another takes the selection alone first, and the requests only
// once that one has gone (takeTheRequests()), as ICCCM has it too: the
// requests are the server's to give one manager at a time. It goes with its
// connection, as a manager that ends goes.
class StandInManager {
public:
    enum Shows { nothing, whatItIsAsked, minimised, minimisedAsItSaysItTakesTheRequests };
    enum Takes { theScreen, theSelectionAlone };
    // How it says it has taken the requests: as an EWMH manager does (its
    // check window, on the root) or as ICCCM has it (a MANAGER message to
    // the root).
    enum Says { byItsCheckWindow, byAMessage };

    StandInManager(const std::string& display, Shows shows, Takes takes = theScreen) : shows_(shows) {
        display_ = XOpenDisplay(display.c_str());
        if (display_ == nullptr) {
            return;
        }
        const Window root = DefaultRootWindow(display_);
        selection_ = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
        if (takes == theSelectionAlone) {
            replaced_ = XGetSelectionOwner(display_, selectionName());
            if (replaced_ != 0) {
                XSelectInput(display_, replaced_, StructureNotifyMask);
            }
        }
        XSetSelectionOwner(display_, selectionName(), selection_, CurrentTime);
        if (takes == theScreen) {
            XSelectInput(display_, root, SubstructureRedirectMask);
        }
        XSync(display_, False);
    }
    ~StandInManager() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    StandInManager(const StandInManager&) = delete;
    StandInManager& operator=(const StandInManager&) = delete;

    bool holdsTheSelection() const {
        return display_ != nullptr && XGetSelectionOwner(display_, selectionName()) == selection_;
    }
    bool holdsTheScreen() const {
        XWindowAttributes root{};
        return holdsTheSelection() && XGetWindowAttributes(display_, DefaultRootWindow(display_), &root) != 0 &&
               (root.your_event_mask & SubstructureRedirectMask) != 0;
    }
    // Once the manager it replaces has gone (its selection's window
    // destroyed, within `wait`); false where it has not.
    bool takeTheRequests(Says says, std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        XEvent gone;
        while (replaced_ != 0 && XCheckTypedWindowEvent(display_, replaced_, DestroyNotify, &gone) == False) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd connection{ConnectionNumber(display_), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&connection, 1, static_cast<int>(left.count())) < 0) {
                return false;
            }
        }
        replaced_ = 0;
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureRedirectMask);
        sayItTakesTheRequests(says);
        XSync(display_, False);
        return true;
    }
    // Answers what has been asked of it, and waits up to `wait` for a
    // request to come meanwhile; true where a window asked to be shown.
    bool answer(std::chrono::milliseconds wait = 0ms) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        bool asked = false;
        while (display_ != nullptr && !asked) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == MapRequest) {
                    asked = true;
                    ++requests_;
                    const Window window = event.xmaprequest.window;
                    if (shows_ == whatItIsAsked) {
                        XMapWindow(display_, window);
                    } else if (shows_ == minimised) {
                        say(window, IconicState);
                        takenMinimised_.push_back(window);
                    } else if (shows_ == minimisedAsItSaysItTakesTheRequests) {
                        XGrabServer(display_);
                        sayItTakesTheRequests(byItsCheckWindow);
                        say(window, IconicState);
                        XUngrabServer(display_);
                        takenMinimised_.push_back(window);
                    }
                }
            }
            XFlush(display_);
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd connection{ConnectionNumber(display_), POLLIN, 0};
            if (asked || left.count() <= 0 || ::poll(&connection, 1, static_cast<int>(left.count())) < 0) {
                break;
            }
        }
        return asked;
    }
    // How many times it was asked to show a window, answered.
    int requests() const { return requests_; }
    // Shows the windows it took minimised, as it does when a person
    // restores them.
    void restore() {
        for (const Window window : takenMinimised_) {
            say(window, NormalState);
            XMapWindow(display_, window);
        }
        takenMinimised_.clear();
        XSync(display_, False);
    }

private:
    Atom selectionName() const {
        return XInternAtom(display_, ("WM_S" + std::to_string(DefaultScreen(display_))).c_str(), False);
    }
    void sayItTakesTheRequests(Says says) {
        const Window root = DefaultRootWindow(display_);
        if (says == byItsCheckWindow) {
            XChangeProperty(display_, root, XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&selection_), 1);
        } else {
            XEvent message{};
            message.xclient.type = ClientMessage;
            message.xclient.window = root;
            message.xclient.message_type = XInternAtom(display_, "MANAGER", False);
            message.xclient.format = 32;
            message.xclient.data.l[0] = CurrentTime;
            message.xclient.data.l[1] = static_cast<long>(selectionName());
            message.xclient.data.l[2] = static_cast<long>(selection_);
            XSendEvent(display_, root, False, StructureNotifyMask, &message);
        }
    }
    // The window's state, in WM_STATE.
    void say(Window window, long state) {
        const Atom wmState = XInternAtom(display_, "WM_STATE", False);
        const long value[2] = {state, 0};
        XChangeProperty(display_, window, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value), 2);
    }

    Display* display_ = nullptr;
    Window selection_ = 0;
    Window replaced_ = 0;  // the selection's window of the manager it replaces, until that has gone
    Shows shows_;
    int requests_ = 0;
    std::vector<Window> takenMinimised_;
};

const std::string kUnshown = "DesktopWindow: the window manager has not shown the window within ";

// A window manager that takes the window's request to be shown and never
// shows it (one that hangs, or ends or gives way to another just as the
// window comes) holds the application no longer than a display has to
// answer: past that the window opens unseen, drawing nothing, and a line
// says why; once that manager has gone, the window is shown and drawn, by
// the manager that takes its place or on the bare screen, and one that
// goes as the application waits has the window shown at once, unsaid. A
// manager that replaces it may have taken the screen's selection before
// the window came, while the hung one still took the requests (as one that
// replaces another waits for that one to go): the window is asked for
// again once it says it takes them. The role's arguments say when the
// manager ends and what takes its place. SDL's own show waited for the
// window to be shown for ever; the window was left unshown where the
// successor held the selection as the window came.
class ShownOnceTheManagerHasGoneRole : public DesktopWindowRole {
    void SetUp() override {}
    void TestBody() override {
        ASSERT_NO_FATAL_FAILURE(reachTheDisplay());
        const std::string ends = zov::test::childArguments().at(2);
        const std::string successor = zov::test::childArguments().at(3);
        std::optional<StandInManager> hung(std::in_place, display(), StandInManager::nothing);
        ASSERT_TRUE(hung->holdsTheScreen());
        std::optional<StandInManager> next;
        const bool waiting = successor != "none" && successor != "a manager that starts after it";
        const auto says = successor == "one that says so with a message" ? StandInManager::byAMessage
                                                                         : StandInManager::byItsCheckWindow;
        if (waiting) {
            next.emplace(display(), StandInManager::whatItIsAsked, StandInManager::theSelectionAlone);
            ASSERT_TRUE(next->holdsTheSelection());
        }
        zov::test::PrintedLines lines;
        if (ends == "as the window comes") {
            // Once the window has asked it, on a thread of its own, as the
            // application waits (as long as the tests wait).
            std::thread ending([&] {
                EXPECT_TRUE(hung->answer(zov::test::patience())) << "the window asked to be shown";
                hung.reset();
                if (next) {
                    EXPECT_TRUE(next->takeTheRequests(says, zov::test::patience())) << "the hung one has gone";
                    EXPECT_TRUE(next->answer(zov::test::patience())) << "the window asked again";
                }
            });
            std::string why;
            desktop = DesktopWindow::open(window, title(), &why);
            ending.join();
            ASSERT_TRUE(desktop) << why;
            EXPECT_THAT(lines.take(), testing::Not(testing::Contains(testing::HasSubstr(kUnshown))));
        } else {
            const auto bound = zov::test::scaledBound(1s);
            const zov::test::EnvironmentVariable answer("ZOV_DISPLAY_ANSWER_SECONDS", zov::test::secondsText(bound));
            ASSERT_NO_FATAL_FAILURE(openTheWindow());
            EXPECT_THAT(lines.take(),
                        testing::Contains(kUnshown + platform::ui::secondsText(bound) +
                                          "; the application goes on, and the window appears once the manager "
                                          "shows it, or once that manager has gone."));
            pumpFor(300ms);
            EXPECT_FALSE(desktop->seen());
            EXPECT_EQ(desktop->drawCount(), 0u) << "a window not shown draws nothing";
            hung.reset();
            if (waiting) {
                ASSERT_TRUE(next->takeTheRequests(says, zov::test::patience())) << "the hung one has gone";
            }
        }
        if (successor == "a manager that starts after it") {
            next.emplace(display(), StandInManager::whatItIsAsked);
            ASSERT_TRUE(next->holdsTheScreen());
        }
        EXPECT_TRUE(pumpUntil([&] {
            if (next) {
                next->answer();
            }
            return desktop->seen() && desktop->drawCount() > 0;
        })) << "the window is shown and drawn";
    }
};
[[maybe_unused]] const bool shownOnceTheManagerHasGoneRole =
    zov::test::registerChildRole<ShownOnceTheManagerHasGoneRole>("ShownOnceTheManagerHasGone");

TEST(DesktopWindow, AWindowAManagerNeverShowsIsShownOnceThatManagerHasGone) {
    struct Case {
        const char* ends;
        const char* successor;
    };
    const Case cases[] = {
        {"after that", "none"},
        {"after that", "a manager that starts after it"},
        {"after that", "one that says so with a message"},
        {"after that", "one that says so by its check window"},
        {"as the window comes", "none"},
        {"as the window comes", "one that says so with a message"},
        {"as the window comes", "one that says so by its check window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("the manager ends ") + c.ends + "; the screen is taken then by " + c.successor);
        playRole("ShownOnceTheManagerHasGone", false, {c.ends, c.successor});
    }
}

// A window manager that takes the window minimised as it is shown (a
// person's rule for it) has answered: the application goes on at once,
// unsaid, the window unseen and drawing nothing until the manager restores
// it, when it is shown and drawn. The window used to wait as long as a
// display has to answer, the manager taken for one that hangs and said to
// be (SDL's own show waited for ever), since such a manager leaves the
// window unmapped. Nor is it asked for again where the manager says, as it
// takes the window, that it takes the screen's requests: asked again, a
// window taken minimised is restored.
class TakenMinimisedRole : public DesktopWindowRole {
    void SetUp() override {}
    void TestBody() override {
        ASSERT_NO_FATAL_FAILURE(reachTheDisplay());
        const bool saysSo = zov::test::childArguments().at(2) == "as it says it takes the screen's requests";
        StandInManager manager(
            display(), saysSo ? StandInManager::minimisedAsItSaysItTakesTheRequests : StandInManager::minimised);
        ASSERT_TRUE(manager.holdsTheScreen());
        zov::test::PrintedLines lines;
        std::thread answering([&] { EXPECT_TRUE(manager.answer(zov::test::patience())) << "asked to be shown"; });
        std::string why;
        desktop = DesktopWindow::open(window, title(), &why);
        answering.join();
        ASSERT_TRUE(desktop) << why;
        EXPECT_THAT(lines.take(), testing::Not(testing::Contains(testing::HasSubstr(kUnshown))));
        pumpFor(300ms);
        EXPECT_FALSE(desktop->seen());
        EXPECT_EQ(desktop->drawCount(), 0u) << "a minimised window draws nothing";
        manager.answer();
        EXPECT_EQ(manager.requests(), 1) << "the window was asked for again, which restores it";
        manager.restore();
        EXPECT_TRUE(pumpUntil([&] { return desktop->seen() && desktop->drawCount() > 0; }))
            << "the window is shown and drawn once restored";
    }
};
[[maybe_unused]] const bool takenMinimisedRole = zov::test::registerChildRole<TakenMinimisedRole>("TakenMinimised");

TEST(DesktopWindow, AWindowTheManagerTakesMinimisedOpensAtOnceAndIsShownOnceRestored) {
    for (const char* when : {"alone", "as it says it takes the screen's requests"}) {
        SCOPED_TRACE(std::string("the manager takes the window minimised ") + when);
        playRole("TakenMinimised", false, {when});
    }
}

}  // namespace
