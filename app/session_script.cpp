/*
 * Turns the text of a session script into a list of typed commands. The script is cut at
 * separators, each piece is trimmed and matched by its first word, and the rest of the piece is
 * checked as that word's argument. Parsing is all or nothing: the first bad piece ends it, and the
 * commands read before it are dropped. The error text is written only on failure, so callers
 * should test the result and not the string.
 */
#include "app/session_script.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace zov {

namespace {

// Returns a view into the same characters, so it lives no longer than the script. The carriage
// return counts as blank so that lines ending in CR LF parse like those ending in LF.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    // Text of blanks alone has to leave here, since substr throws when its start is npos.
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::optional<double> number(std::string_view text) {
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "1.5s" stops at the "s" and is refused, as is empty text.
    // from_chars also reads "inf" and "nan", hence the test for a finite value.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// "X,Y" in points.
std::optional<platform::ui::CGPoint> point(std::string_view text) {
    // Cuts at the first comma, so "1,2,3" fails when "2,3" is read as a number. Blanks around
    // either number are allowed, and negative values pass.
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const auto x = number(trimmed(text.substr(0, comma)));
    const auto y = number(trimmed(text.substr(comma + 1)));
    if (!x || !y) {
        return std::nullopt;
    }
    return platform::ui::CGPoint{*x, *y};
}

// Expects a trimmed, non-empty piece, so the first word is never empty. Words are matched exactly,
// case included: "Play" is unknown.
std::optional<SessionCommand> command(std::string_view text, std::string& error) {
    using Kind = SessionCommand::Kind;
    const auto space = text.find_first_of(" \t");
    const std::string_view word = text.substr(0, space);
    // For "touch  begin 1,2" the word is "touch" and the rest "begin 1,2". Without a blank there
    // is no rest, and substr must not be given npos as its start.
    const std::string_view rest = space == std::string_view::npos ? std::string_view() : trimmed(text.substr(space));
    SessionCommand result;
    const auto bare = [&](Kind kind) -> std::optional<SessionCommand> {
        if (!rest.empty()) {
            error = "'" + std::string(word) + "' takes nothing after it";
            return std::nullopt;
        }
        result.kind = kind;
        return result;
    };
    if (word == "unit") return bare(Kind::unit);
    if (word == "play") return bare(Kind::play);
    if (word == "stop") return bare(Kind::stop);
    if (word == "help") return bare(Kind::help);
    if (word == "info") return bare(Kind::info);
    if (word == "quit") return bare(Kind::quit);
    if (word == "screen") {
        if (rest.empty()) {
            error = "'screen' needs a file name";
            return std::nullopt;
        }
        // The system would end the name at the NUL and write another file
        // than the one the session then says it wrote.
        if (rest.find('\0') != std::string_view::npos) {
            error = "'screen' needs a file name without NUL bytes";
            return std::nullopt;
        }
        result.kind = Kind::screen;
        // The rest is kept whole, so a file name may have blanks inside it. It can't hold ';' or a
        // line break, which have already ended the piece.
        result.file = std::string(rest);
        return result;
    }
    if (word == "wait") {
        const auto seconds = number(rest);
        if (!seconds || *seconds < 0.0) {
            error = "'wait' needs a number of seconds";
            return std::nullopt;
        }
        // The limit itself is accepted. The cast to long in the message prints 86400 without
        // decimals.
        if (*seconds > kLongestWaitSeconds) {
            error = "'wait " + std::string(rest) + "' is out of range: at most " +
                    std::to_string(static_cast<long>(kLongestWaitSeconds)) + " seconds";
            return std::nullopt;
        }
        result.kind = Kind::wait;
        result.seconds = *seconds;
        return result;
    }
    if (word == "touch") {
        const auto blank = rest.find_first_of(" \t");
        const std::string_view phase = rest.substr(0, blank);
        // Read before the phase is checked but reported after it, so "touch tap" complains of the
        // phase and "touch end" of the missing point.
        const auto at = blank == std::string_view::npos ? std::nullopt : point(trimmed(rest.substr(blank)));
        result.kind = Kind::touch;
        if (phase == "begin") {
            result.phase = SessionCommand::Phase::begin;
        } else if (phase == "move") {
            result.phase = SessionCommand::Phase::move;
        } else if (phase == "end") {
            result.phase = SessionCommand::Phase::end;
        } else {
            error = "'touch' needs begin, move or end";
            return std::nullopt;
        }
        if (!at) {
            error = "'touch " + std::string(phase) + "' needs a point X,Y";
            return std::nullopt;
        }
        result.point = *at;
        return result;
    }
    error = "unknown command '" + std::string(word) + "'";
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<SessionCommand>> parseSessionScript(std::string_view script, std::string& error) {
    std::vector<SessionCommand> commands;
    std::size_t start = 0;
    // Equality is let in for a script that ends in a separator: after "play;" start is 5, the
    // size, and the last piece is empty and skipped. An empty script gives an empty list, not a
    // failure.
    while (start <= script.size()) {
        const auto end = script.find_first_of(";\n", start);
        // substr takes a count, not an end position; npos is passed on as it is and means up to
        // the end of the script.
        const auto piece = trimmed(script.substr(start, end == std::string_view::npos ? end : end - start));
        if (!piece.empty()) {
            auto parsed = command(piece, error);
            if (!parsed) {
                return std::nullopt;
            }
            commands.push_back(std::move(*parsed));
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return commands;
}

}  // namespace zov
