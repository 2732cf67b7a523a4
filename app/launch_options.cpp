/*
 * Turns the command line into a LaunchOptions and writes the help text. Two tables map each
 * option's exact spelling to a small closure, one for options that stand alone and one for those
 * that take the next argument, and a single pass over the arguments calls them. The closures write
 * straight into the options being built, or into locals that are settled after the pass. The first
 * bad argument ends the pass with a reason, so a caller gets a complete set of options or none.
 */
#include "app/launch_options.h"

#include "app/session_script.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace zov {

namespace {

// The whole text must be one number: "2.5" gives 2.5, while "2.5s" stops at the 's' and is
// refused, as are an empty text and a leading '+' or space. std::from_chars also reads "inf" and
// "nan", hence the test for a finite value.
std::optional<double> parseSeconds(const std::string& text) {
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The session's play is one wait, with a wait's limit.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0.0 ||
        value > kLongestWaitSeconds) {
        return std::nullopt;
    }
    // "-0" is no time, and lines say it as "0".
    return value == 0.0 ? 0.0 : value;
}

// Reading into an unsigned type refuses "-1" at its sign, and 4294967296, one past the largest
// 32-bit value, fails as out of range instead of wrapping to 0.
std::optional<std::uint32_t> parseSeed(const std::string& text) {
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// `error` is written only on failure. An option given twice keeps its last value. --help does not
// stop the pass, so a bad option after it is still refused.
std::optional<LaunchOptions> parseLaunchOptions(const std::vector<std::string>& arguments, std::string& error) {
    LaunchOptions options;
    using Flag = std::function<void()>;
    using Valued = std::function<bool(const std::string&)>;
    // Keys are matched whole, so "--seconds=5" is an unknown option; the value has to be an
    // argument of its own.
    const std::map<std::string, Flag> flags = {
        {"--offline", [&] { options.offline = true; }},
        {"--interactive", [&] { options.interactive = true; }},
        {"--browser", [&] { options.browser = true; }},
        {"--help", [&] { options.help = true; }},
    };
    // A file or folder name: anything but empty.
    const auto name = [](std::optional<std::string>& field) {
        // The closure refers to the caller's optional, not to a copy, so that optional must
        // outlive the table.
        return [&field](const std::string& value) {
            // Stored before it is checked: a refused value ends the parse, and the half-filled
            // options are dropped.
            field = value;
            return !value.empty();
        };
    };
    // `options.out` is a plain string with a default, while name() fills an optional, so the name
    // waits here until the pass is over.
    std::optional<std::string> out;
    // Kept apart from the number, since "--seconds 10" equals the default and could not be told
    // from no option at all.
    bool seconds = false;
    const std::map<std::string, Valued> valued = {
        {"--components", name(options.components)},
        {"--resources", name(options.resources)},
        {"--screen", name(options.screen)},
        {"--out", name(out)},
        {"--script",
         [&](const std::string& value) {
             // An empty script is accepted and still counts as one, so it too rules out --seconds.
             options.script = value;
             return true;
         }},
        {"--seconds",
         [&](const std::string& value) {
             const auto parsed = parseSeconds(value);
             // The 0.0 is never seen by a caller, because a failed parse returns false below.
             options.seconds = parsed.value_or(0.0);
             seconds = true;
             return parsed.has_value();
         }},
        {"--seed",
         [&](const std::string& value) {
             options.seed = parseSeed(value);
             return options.seed.has_value();
         }},
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (const auto flag = flags.find(argument); flag != flags.end()) {
            flag->second();
            continue;
        }
        const auto option = valued.find(argument);
        if (option == valued.end()) {
            error = "unknown option '" + argument + "'";
            return std::nullopt;
        }
        if (i + 1 == arguments.size()) {
            error = argument + " needs a value";
            return std::nullopt;
        }
        // The value is taken as it stands, even when it looks like an option: "--out --offline"
        // names a file "--offline". Stepping `i` here keeps the value from being read as an
        // option: with "--seed 7 --offline", the loop goes from index 0 to 2.
        const std::string& value = arguments[++i];
        if (!option->second(value)) {
            error = "'" + value + "' is no value for " + argument;
            return std::nullopt;
        }
    }
    // A script or typed commands say with their waits how long it plays.
    if (seconds && (options.script || options.interactive)) {
        // Checked after the pass, so the order of the options does not matter. With both --script
        // and --interactive present, the line names --script.
        error = std::string("--seconds is for a session without ") + (options.script ? "--script" : "--interactive") +
                "; its waits say how long it plays";
        return std::nullopt;
    }
    // Without --out, the default name stays.
    options.out = out.value_or(options.out);
    options.secondsGiven = seconds;
    return options;
}

// The folders come from the caller, but the other defaults, session.wav and 10 seconds, are typed
// into the text and must be changed together with LaunchOptions.
std::string launchOptionsUsage(const DefaultFolders& defaults) {
    return "Usage: Zov_Chorus [options]\n"
           "  --components DIR   the folder of installed effects\n"
           "                     (default " + defaults.components.value_or("none") + ")\n"
           "  --resources DIR    the application's resources (demo loops, manual)\n"
           "                     (default " + defaults.resources + ")\n"
           "  --out FILE         where the sound goes when it goes to a file (default session.wav),\n"
           "                     of the kind its extension names: .wav, .aif, .aiff, .caf, .flac,\n"
           "                     .ogg, .m4a, .mp4 or .mp3; FILE is replaced only once it is whole,\n"
           "                     and not by a session that failed or played nothing\n"
           "  --seconds N        how long a headless session plays (default 10); not with --script\n"
           "                     or --interactive, whose waits say how long; a window with a sound\n"
           "                     card has no use for it (a line says so)\n"
           "  --screen FILE      a screenshot (PNG) of the main screen at the end; not the --out FILE\n"
           "  --offline          headless, rendered as fast as it goes (with --seed, the same\n"
           "                     samples every time)\n"
           "  --seed N           the demo loops are picked from this seed (otherwise at random)\n"
           "  --script \"CMDS\"    commands separated by ';'\n"
           "  --interactive      commands read from standard input\n"
           "  --browser          open the maker's web page in the browser\n"
           "A relative DIR or FILE is taken from the current folder.\n"
           "Commands: unit, play, stop, help, info, screen FILE, wait SECONDS, quit,\n"
           "          touch begin|move|end X,Y (a finger at a point of the main screen)\n"
           "With a display and a sound card the main screen shows in a window and the sound goes to\n"
           "the sound card. With a display and no sound card, a session without --script or\n"
           "--interactive runs headless for --seconds, and one with them shows the window and plays\n"
           "into the --out file. Without a display the session runs headless and plays into --out.\n"
           "In a window the session lasts until the window is closed or `quit`: the end of the script\n"
           "or of standard input leaves it open. Headless, it ends with --seconds, the script, `quit`\n"
           "or the end of standard input.\n"
           "Into the --out file, in real time as offline, the sound is what the waits play, to the\n"
           "frame: it holds while the other commands run (a screenshot is drawn), and runs on only\n"
           "while the session waits for a typed line or for the person at the window.\n"
           "The exit status is 1 when the sound or a screenshot cannot be written, a play finds\n"
           "no demo loop it can play, a play went through the effect while it could not render,\n"
           "the unit or play button was pressed and no effect could be loaded (the sound, made\n"
           "without it, is kept), the window's display or the sound card is lost, the audio engine\n"
           "cannot start, or a thread the session needs cannot be started; 2 for options that\n"
           "cannot be used.";
}

}  // namespace zov
