/*
 * Pins down how parseLaunchOptions() turns an argument list into options: the defaults, each
 * option's value, and the exact text of each refusal. A good list gives a result that can be
 * dereferenced; a bad one gives an empty result and puts the reason in the caller's string. The
 * first test therefore asserts each result before it looks inside, and prints the reason if there
 * is none.
 */
#include "app/launch_options.h"
#include "platform/c_locale.h"

#include <gtest/gtest.h>

namespace {

using zov::LaunchOptions;
using zov::parseLaunchOptions;

TEST(LaunchOptions, EveryOptionIsReadAndNoneIsNeeded) {
    std::string error;
    const auto defaults = parseLaunchOptions({}, error);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->out, "session.wav");
    EXPECT_EQ(defaults->seconds, 10.0);
    EXPECT_FALSE(defaults->offline || defaults->interactive || defaults->browser || defaults->help);
    EXPECT_FALSE(defaults->components || defaults->resources || defaults->screen || defaults->seed || defaults->script);

    const auto all = parseLaunchOptions({"--components", "/c", "--resources", "/r", "--out", "o.wav", "--screen",
                                         "s.png", "--offline", "--seed", "42", "--script", "unit; play",
                                         "--interactive", "--browser", "--help"},
                                        error);
    ASSERT_TRUE(all) << error;
    EXPECT_EQ(all->components, "/c");
    EXPECT_EQ(all->resources, "/r");
    EXPECT_EQ(all->out, "o.wav");
    EXPECT_EQ(all->screen, "s.png");
    EXPECT_EQ(all->seed, 42u);
    EXPECT_EQ(all->script, "unit; play");
    EXPECT_TRUE(all->offline && all->interactive && all->browser && all->help);
    // --seconds alone says how long a session without commands plays.
    const auto timed = parseLaunchOptions({"--seconds", "2.5", "--offline"}, error);
    ASSERT_TRUE(timed) << error;
    EXPECT_EQ(timed->seconds, 2.5);
    // No time, however written, is said as "0" where a line names it.
    const auto none = parseLaunchOptions({"--seconds", "-0"}, error);
    // Compared as text because -0.0 == 0.0 holds for doubles: a check of the number alone would
    // pass even if the minus sign were still there to be printed.
    ASSERT_TRUE(none) << error;
    EXPECT_EQ(platform::shortestDecimal(none->seconds), "0");
}

TEST(LaunchOptions, WhatCannotBeReadIsRefusedWithTheReason) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // The numbers sit at the edges of what is taken: 4294967296 is 2^32, one more than 32 unsigned
    // bits hold, and 2e14 is finite yet still too long. In the last two cases each option is good
    // by itself and only the pair is refused, with the message naming the option that clashes with
    // --seconds.
    const Case cases[] = {
        {{"--sound"}, "unknown option '--sound'"},
        {{"unit"}, "unknown option 'unit'"},
        {{"--out"}, "--out needs a value"},
        {{"--out", ""}, "'' is no value for --out"},
        {{"--components", ""}, "'' is no value for --components"},
        {{"--seconds", "-1"}, "'-1' is no value for --seconds"},
        {{"--seconds", "ten"}, "'ten' is no value for --seconds"},
        {{"--seconds", "inf"}, "'inf' is no value for --seconds"},
        {{"--seconds", "2e14"}, "'2e14' is no value for --seconds"},
        {{"--seed", "-3"}, "'-3' is no value for --seed"},
        {{"--seed", "4294967296"}, "'4294967296' is no value for --seed"},
        {{"--seconds", "2", "--script", "unit; play; wait 1"},
         "--seconds is for a session without --script; its waits say how long it plays"},
        {{"--interactive", "--seconds", "2"}, "--seconds is for a session without --interactive; its waits say how long it plays"},
    };
    for (const auto& c : cases) {
        // Needs at least one argument in every case. Several cases share a first argument, so the
        // error text tells them apart.
        SCOPED_TRACE(c.arguments.front());
        std::string error;
        EXPECT_FALSE(parseLaunchOptions(c.arguments, error));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
