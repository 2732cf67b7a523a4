#pragma once

#include "platform/ui/geometry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zov {

// The longest a session may be asked to play on in one go: a day. Far
// longer waits would overflow the count of frames or clock ticks they are
// turned into, and be skipped without a word.
inline constexpr double kLongestWaitSeconds = 86400.0;

// One thing a person does with the container, as a word:
//   unit, play, stop, help, info   press that button of the main screen
//   touch begin|move|end X,Y       a finger at X,Y, in points of the main
//                                  screen (its top left 0,0), on whatever
//                                  shows there
//   screen FILE                    a screenshot of the window (PNG)
//   wait SECONDS                   let the session play on, at most
//                                  kLongestWaitSeconds
//   quit                           end the application
struct SessionCommand {
    enum class Kind { unit, play, stop, help, info, touch, screen, wait, quit };
    enum class Phase { begin, move, end };

    Kind kind = Kind::quit;
    Phase phase = Phase::begin;       // touch
    platform::ui::CGPoint point;      // touch
    std::string file;                 // screen
    double seconds = 0.0;             // wait

    bool operator==(const SessionCommand&) const = default;
};

// The commands of a script: separated by ';' or line breaks, blanks around
// them ignored, empty ones skipped. None, with the reason in `error`, when a
// command is unknown or its argument is missing or bad.
std::optional<std::vector<SessionCommand>> parseSessionScript(std::string_view script, std::string& error);

}  // namespace zov
