/*
 * Parses session scripts and compares what comes back, without running any command. An accepted
 * script must give the expected commands in order, each built by hand from make(). A refused one
 * must give no list, and its exact message through the `error` argument.
 */
#include "app/session_script.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using namespace std::string_view_literals;

using zov::SessionCommand;
using Kind = SessionCommand::Kind;

// Fields other than the kind keep their defaults, so the comparison also catches a parser that
// fills in a field the command does not use.
SessionCommand make(Kind kind) {
    SessionCommand command;
    command.kind = kind;
    return command;
}

TEST(SessionScript, CommandsAreSeparatedBySemicolonsOrLinesWithBlanksAround) {
    std::string error;
    const auto commands =
        zov::parseSessionScript(" unit;play ; wait 2.5\n touch begin 10,20;touch move 12.5, 30\n"
                                "touch end 12.5,30;;screen out/a b.png; stop; help; info; quit\n",
                                error);
    ASSERT_TRUE(commands) << error;
    SessionCommand wait = make(Kind::wait);
    wait.seconds = 2.5;
    // The phase is left at its default, which therefore has to equal what "touch begin" parses to.
    SessionCommand begin = make(Kind::touch);
    begin.point = {10, 20};
    SessionCommand move = begin;
    move.phase = SessionCommand::Phase::move;
    move.point = {12.5, 30};
    SessionCommand end = move;
    end.phase = SessionCommand::Phase::end;
    SessionCommand screen = make(Kind::screen);
    screen.file = "out/a b.png";
    EXPECT_EQ(*commands, (std::vector<SessionCommand>{make(Kind::unit), make(Kind::play), wait, begin, move, end,
                                                      screen, make(Kind::stop), make(Kind::help), make(Kind::info),
                                                      make(Kind::quit)}));
    // Separators alone give an empty list, not a refusal.
    EXPECT_TRUE(zov::parseSessionScript("  ;\n ", error)->empty());
    // The limit itself is accepted; 86400.5 is refused in the test below.
    EXPECT_EQ(zov::parseSessionScript("wait 86400", error)->front().seconds, 86400.0);
}

TEST(SessionScript, AScriptWithABadCommandIsRefusedWhole) {
    struct Case {
        // A view with its own length, so that the script with a NUL in it reaches the parser
        // whole.
        std::string_view script;
        const char* error;
    };
    // The semicolon splits before the point is read: "touch move 1;2" is refused at "touch move
    // 1", which has no Y.
    const Case cases[] = {
        {"unit; jump", "unknown command 'jump'"},
        {"play now", "'play' takes nothing after it"},
        {"wait", "'wait' needs a number of seconds"},
        {"wait -1", "'wait' needs a number of seconds"},
        {"wait soon", "'wait' needs a number of seconds"},
        // Longer than a day: far longer would overflow the frames rendered.
        {"wait 86400.5", "'wait 86400.5' is out of range: at most 86400 seconds"},
        {"wait 2e14", "'wait 2e14' is out of range: at most 86400 seconds"},
        {"wait 1e300", "'wait 1e300' is out of range: at most 86400 seconds"},
        {"screen", "'screen' needs a file name"},
        // Typed input may hold anything; the file written would be "a".
        {"screen a\0b.png"sv, "'screen' needs a file name without NUL bytes"},
        {"touch", "'touch' needs begin, move or end"},
        {"touch up 1,2", "'touch' needs begin, move or end"},
        {"touch begin", "'touch begin' needs a point X,Y"},
        {"touch move 1;2", "'touch move' needs a point X,Y"},
        {"touch end x,2", "'touch end' needs a point X,Y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Fresh for each case, so no message is carried over from the one before.
        std::string error;
        EXPECT_FALSE(zov::parseSessionScript(c.script, error));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
