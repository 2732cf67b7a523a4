#include "platform/ui/display_probe.h"

#include "platform/c_locale.h"
#include "platform/ui/display_asked_here.h"
#include "platform/line_sink.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>

extern char** environ;

namespace platform::ui {

namespace {

constexpr std::chrono::milliseconds kDefaultBound{5000};
constexpr double kLongestBoundSeconds = 600.0;

// DISPLAY as the person gave it, once it is left out of the environment.
// Set on the process's only thread, before any other starts.
std::optional<std::string>& personsXDisplay() {
    static std::optional<std::string> display;
    return display;
}

// What the child says: 'a' as it reaches for the display, 'r' where the
// display has answered and more is started on it, then 'y' and what it
// found where the display can be used, 'n' and why where it cannot, ended
// by a 0 byte: an answer read whole is not lost to the bound while the
// child ends.
constexpr char kReaching = 'a';
constexpr char kHeard = 'r';
constexpr char kSaid = '\0';
std::string answered(const std::string& text) { return "y" + text; }
std::string refused(const std::string& why) { return "n" + why; }

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

DisplayAnswer fromSaid(const std::string& said) {
    DisplayAnswer answer;
    answer.kind = !said.empty() && said.front() == 'y' ? DisplayAnswer::Kind::answered : DisplayAnswer::Kind::refused;
    answer.text = said.empty() ? std::string() : said.substr(1);
    return answer;
}

void endChild(pid_t child) {
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

struct ChildAnswer {
    DisplayAnswer answer;
    // The child, still holding the connection it answered on; -1 once it has ended.
    pid_t holder = -1;
};

// What the child runs, given the way to say that the display has answered
// and that what starts on it has begun.
using Question = std::function<std::string(const std::function<void()>& heard)>;

// Runs `ask` in a child process and gives what it said, or how it ended.
// The child is ended where it has not said all within `bound` of reaching
// for the display, or, once it said the display answered, within `bound`
// of that: a connection waiting for an answer cannot be given up
// otherwise, and a thread left behind with it would still be in the window
// system's libraries as the process ends. Where `hold` and the display
// answered, the child stays, holding its connection, until it is ended
// (endChild()). Nothing where no child can be had, or it ended before it
// reached for the display: that is not the display's doing.
std::optional<ChildAnswer> askInAChild(const Question& ask, std::chrono::milliseconds bound, bool hold) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return std::nullopt;
    }
    if (child == 0) {
        // The only thread of the process forked (see DesktopWindow::connect()).
        // Ended with the process: one ended meanwhile (SIGTERM) leaves no
        // child behind, waiting for a display that may never answer.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
            ::_exit(1);
        }
        writeAll(ends[1], std::string_view(&kReaching, 1));
        const std::string said = ask([&ends] { writeAll(ends[1], std::string_view(&kHeard, 1)); });
        writeAll(ends[1], said + kSaid);
        if (hold && !said.empty() && said.front() == 'y') {
            ::close(ends[1]);  // all is said; the connection stays until the child is ended
            for (;;) {
                ::pause();
            }
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string said;
    bool whole = false;
    bool heard = false;  // the display has answered; what starts on it has not ended
    // The display's time starts once the child reaches for it: on a busy
    // machine a child may wait long to run at all. What starts on it once it
    // has answered is given as long again, and is not the display's time.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    while (!whole) {
        int wait = -1;
        if (deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            wait = static_cast<int>(left.count());
        }
        pollfd answer{ends[0], POLLIN, 0};
        const int ready = ::poll(&answer, 1, wait);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        std::array<char, 512> buffer{};
        const ssize_t got = ::read(ends[0], buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            whole = true;  // the child has closed its end: it has said all it will
        } else if (said.size() < 4096) {
            if (!deadline) {
                deadline = std::chrono::steady_clock::now() + bound;
            }
            said.append(buffer.data(), static_cast<std::size_t>(got));
            if (!heard && said.size() > 1 && said[1] == kHeard) {
                heard = true;
                deadline = std::chrono::steady_clock::now() + bound;
            }
            whole = said.back() == kSaid;
        }
    }
    ::close(ends[0]);
    if (whole && !said.empty() && said.back() == kSaid) {
        said.pop_back();
    } else if (whole) {
        // It ended in the middle of its answer: what it said is not taken
        // for an answer, and how it ended is said instead.
        said.resize(std::min<std::size_t>(said.size(), 1));
    }
    if (!whole) {
        endChild(child);
        if (said.empty()) {
            return std::nullopt;  // it could not be read from: a poll that failed
        }
        return ChildAnswer{DisplayAnswer{heard ? DisplayAnswer::Kind::unstarted : DisplayAnswer::Kind::silent, {}}, -1};
    }
    if (said.empty()) {
        endChild(child);
        return std::nullopt;  // it ended before it reached for the display
    }
    said.erase(0, heard ? 2 : 1);
    if (hold && !said.empty() && said.front() == 'y') {
        return ChildAnswer{fromSaid(said), child};
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that ended without its answer was ended by what it called: by
    // a signal, or by a checker of its own that caught one (the address
    // sanitizer's ends it with a status).
    if (said.empty()) {
        if (WIFSIGNALED(status)) {
            const char* name = ::sigdescr_np(WTERMSIG(status));
            return ChildAnswer{DisplayAnswer{DisplayAnswer::Kind::crashed,
                                             "signal " + std::to_string(WTERMSIG(status)) +
                                                 (name != nullptr ? std::string(", ") + name : std::string())},
                               -1};
        }
        return ChildAnswer{
            DisplayAnswer{DisplayAnswer::Kind::crashed,
                          "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1)},
            -1};
    }
    return ChildAnswer{fromSaid(said), -1};
}

// What the X server said on `display`, which is left open (see
// HeldXConnection); where Xlib could not open it, whether it `answers` all
// the same. Xlib does not say why it could not: a server that answers the
// protocol's first request (and refuses this application's connection, or
// has no screen of the number named) is not one that cannot be reached.
std::string whatTheXServerSaid(Display* display, bool answers) {
    if (display == nullptr) {
        return refused(answers ? kXlibCannotOpenIt : "");
    }
    return answered(std::to_string(ScreenCount(display)));
}

// In the child: the display opened as Xlib opens it, or whether the server
// answers where Xlib cannot open it.
std::string openTheXDisplay(std::chrono::milliseconds bound) {
    Display* display = XOpenDisplay(nullptr);
    if (display != nullptr) {
        return whatTheXServerSaid(display, true);
    }
    int asked = -1;
    const bool answers = askTheXServerHere(bound, asked) == AnswerHere::answered;
    if (asked >= 0) {
        ::close(asked);
    }
    return whatTheXServerSaid(nullptr, answers);
}

// In the child: the compositor's own answer, then SDL's start on it.
std::string reachTheWaylandCompositor(std::chrono::milliseconds bound, const std::function<void()>& heard) {
    leaveOutTheXDisplay();
    // A connection handed over in WAYLAND_SOCKET is SDL's alone: SDL's start
    // is then all there is to wait for.
    if (const char* handed = std::getenv("WAYLAND_SOCKET"); handed == nullptr || *handed == '\0') {
        switch (askTheWaylandCompositorHere(bound)) {
            case AnswerHere::answered:
                heard();
                break;
            case AnswerHere::unreached:
                // Nothing listens where it is named: SDL's start could only
                // say so, and on a busy machine after the bound.
                return refused("");
            case AnswerHere::silent:
                break;  // SDL's start waits for it as long as the bound lets it
        }
    }
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "wayland", SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return refused(SDL_GetError());
    }
    return answered("");
}

}  // namespace

std::chrono::milliseconds displayAnswerBound() {
    const char* text = std::getenv("ZOV_DISPLAY_ANSWER_SECONDS");
    if (text == nullptr || *text == '\0') {
        return kDefaultBound;
    }
    const std::string_view value(text);
    double seconds = 0.0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (error != std::errc() || end != value.data() + value.size() || !(seconds > 0.0) ||
        seconds > kLongestBoundSeconds) {
        // Said once, however often the bound is asked for.
        static const bool said = [&] {
            printLine("DesktopWindow: ZOV_DISPLAY_ANSWER_SECONDS=" + std::string(value) +
                      " is not a number of seconds above 0 and up to 600; a display is given " +
                      secondsText(kDefaultBound) + " to answer.");
            return true;
        }();
        static_cast<void>(said);
        return kDefaultBound;
    }
    return std::max(std::chrono::milliseconds(1),
                    std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000.0))));
}

std::string secondsText(std::chrono::milliseconds bound) {
    return shortestDecimal(static_cast<double>(bound.count()) / 1000.0) + " s";
}

void HeldXConnection::release() {
    if (child_ > 0) {
        endChild(child_);
        child_ = -1;
    }
    if (display_ != nullptr) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

DisplayAnswer askTheXServer(std::chrono::milliseconds bound, int& screens, HeldXConnection& held) {
    held.release();
    DisplayAnswer answer;
    const Question ask = [bound](const std::function<void()>&) { return openTheXDisplay(bound); };
    if (std::optional<ChildAnswer> asked = askInAChild(ask, bound, true)) {
        answer = asked->answer;
        held.child_ = asked->holder;
    } else if (const AnswerHere here = askTheXServerHere(bound, held.socket_); here == AnswerHere::silent) {
        answer.kind = DisplayAnswer::Kind::silent;
        held.release();
    } else {
        held.display_ = XOpenDisplay(nullptr);
        answer = fromSaid(whatTheXServerSaid(held.display_, here == AnswerHere::answered));
    }
    screens = 0;
    if (answer.kind == DisplayAnswer::Kind::answered) {
        const auto [end, error] = std::from_chars(answer.text.data(), answer.text.data() + answer.text.size(), screens);
        if (error != std::errc() || screens <= 0) {
            answer.kind = DisplayAnswer::Kind::refused;
            screens = 0;
            held.release();
        }
    }
    return answer;
}

DisplayAnswer askTheWaylandCompositor(std::chrono::milliseconds bound) {
    const Question ask = [bound](const std::function<void()>& heard) {
        return reachTheWaylandCompositor(bound, heard);
    };
    if (const std::optional<ChildAnswer> asked = askInAChild(ask, bound, false)) {
        return asked->answer;
    }
    // A connection handed over in WAYLAND_SOCKET is SDL's alone (the first
    // to take it takes it from the environment): it is not asked here.
    if (const char* handed = std::getenv("WAYLAND_SOCKET"); handed != nullptr && *handed != '\0') {
        return DisplayAnswer{DisplayAnswer::Kind::answered, {}};
    }
    switch (askTheWaylandCompositorHere(bound)) {
        case AnswerHere::answered:
            return DisplayAnswer{DisplayAnswer::Kind::answered, {}};
        case AnswerHere::silent:
            return DisplayAnswer{DisplayAnswer::Kind::silent, {}};
        case AnswerHere::unreached:
            break;
    }
    return DisplayAnswer{DisplayAnswer::Kind::refused, {}};
}

void leaveOutTheXDisplay() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr) {
        return;
    }
    std::string given = display;
    if (::unsetenv("DISPLAY") != 0) {
        printLine("DesktopWindow: DISPLAY=" + given + " could not be left out of the environment: " +
                  std::strerror(errno) + ".");
        return;
    }
    personsXDisplay() = std::move(given);
}

std::vector<std::string> environmentForPrograms() {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!personsXDisplay() || !std::string_view(*entry).starts_with("DISPLAY=")) {
            environment.emplace_back(*entry);
        }
    }
    if (personsXDisplay()) {
        environment.push_back("DISPLAY=" + *personsXDisplay());
    }
    return environment;
}

}  // namespace platform::ui
