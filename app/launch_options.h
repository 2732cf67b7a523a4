#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zov {

// How Zov_Chorus was asked to run, from its command line:
//   --components DIR   the folder of installed effects (default: the build's)
//   --resources DIR    the application's resources: the demo loops, the
//                      manual (default: its bundle folder)
//   (a relative DIR is taken from the current folder)
//   --out FILE         where the session's sound is written when it goes to
//                      a file (headless, offline, or no sound card), of the
//                      kind its extension names; left as it was by a session
//                      that fails or plays nothing
//   --seconds N        how long a headless session plays without a script;
//                      refused with --script or --interactive, and said to
//                      have no use where a window with a sound card shows
//   --screen FILE      a screenshot of the main screen at the end
//   --offline          headless, rendered as fast as it goes; with --seed
//                      the same samples every time
//   --seed N           the demo loops are picked from this seed
//   --script "CMDS"    commands run in turn, separated by ';' (see
//                      session_script.h)
//   --interactive      the same commands read from standard input
//   --browser          the maker's web page opens in the desktop's browser
//                      (otherwise its address is only printed)
//   --help             what these are
struct LaunchOptions {
    std::optional<std::string> components;
    std::optional<std::string> resources;
    std::string out = "session.wav";
    double seconds = 10.0;
    bool secondsGiven = false;  // --seconds was on the command line
    std::optional<std::string> screen;
    bool offline = false;
    std::optional<std::uint32_t> seed;
    std::optional<std::string> script;
    bool interactive = false;
    bool browser = false;
    bool help = false;
};

// The options of the arguments (the program's name left out); none, with
// the reason in `error`, for an unknown option, a missing or bad value.
std::optional<LaunchOptions> parseLaunchOptions(const std::vector<std::string>& arguments, std::string& error);

// The folders the application uses when it is not told others.
struct DefaultFolders {
    std::optional<std::string> components;  // none: no effects are loaded
    std::string resources;
};

// The text --help prints, naming the default folders.
std::string launchOptionsUsage(const DefaultFolders& defaults);

}  // namespace zov
