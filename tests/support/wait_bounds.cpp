/*
 * Turns waits meant for a quiet machine into waits for this one. A single factor, asked for in the
 * environment or else taken from the load per core, multiplies the bounds; the results are handed
 * out as durations, as environment entries or as a shell prefix. The factor is worked out afresh
 * on each call, so two bounds taken one after the other can differ.
 */
#include "tests/support/wait_bounds.h"

#include "platform/c_locale.h"
#include "tests/support/usable_cores.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <thread>

namespace zov::test {

namespace {

using namespace std::chrono_literals;

constexpr double kMostScaleOfLoad = 10.0;
constexpr double kMostScaleAsked = 100.0;
constexpr auto kQuietPatience = 120s;
constexpr auto kLongestDisplayBound = 600s;

// The machine's load over the last minute; 0 where it cannot be read.
double loadOfTheLastMinute() {
    // Stays 0 when the file cannot be opened or parsed, which timeScale() then raises to 1.
    double load = 0.0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "re")) {
        char text[32] = {};
        if (std::fscanf(file, "%31s", text) == 1) {
            const std::string_view value(text);
            // The kernel writes it with a decimal point, whatever the locale.
            std::from_chars(value.data(), value.data() + value.size(), load);
        }
        std::fclose(file);
    }
    return load;
}

// ZOV_TEST_TIME_SCALE, where it is set to a scale the tests take.
std::optional<double> scaleAsked() {
    const char* text = std::getenv("ZOV_TEST_TIME_SCALE");
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    const std::string_view value(text);
    double scale = 0.0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), scale);
    // The end check refuses trailing text such as "2x". The negated comparison also refuses NaN,
    // which from_chars can parse and for which `scale < 1.0` would be false.
    if (error != std::errc() || end != value.data() + value.size() || !(scale >= 1.0) || scale > kMostScaleAsked) {
        std::fprintf(stderr, "ZOV_TEST_TIME_SCALE=%s is not a number from 1 to 100; the machine's load decides.\n",
                     text);
        return std::nullopt;
    }
    return scale;
}

std::chrono::milliseconds times(std::chrono::milliseconds quiet, double scale) {
    return std::chrono::milliseconds(std::llround(static_cast<double>(quiet.count()) * scale));
}

}  // namespace

double timeScale() {
    if (const auto asked = scaleAsked()) {
        return *asked;
    }
    // A load of 12 on 4 cores gives 3; a load of 2 on 4 cores gives 0.5, raised to 1, so a bound
    // is never shorter than its quiet length.
    return std::clamp(loadOfTheLastMinute() / usableCores(), 1.0, kMostScaleOfLoad);
}

std::chrono::milliseconds patience() {
    return times(kQuietPatience, timeScale());
}

std::chrono::milliseconds scaledBound(std::chrono::milliseconds quiet) {
    const auto scaled = times(quiet, timeScale());
    // Rounds to the nearest tenth: 250 ms at a scale of 1.5 is 375 ms, which becomes 4 tenths, 400
    // ms.
    const std::chrono::milliseconds tenths = std::chrono::round<std::chrono::duration<long long, std::deci>>(scaled);
    // Without this floor, a bound of 40 ms would round to zero.
    return std::max<std::chrono::milliseconds>(100ms, tenths);
}

std::string secondsText(std::chrono::milliseconds bound) {
    return platform::shortestDecimal(static_cast<double>(bound.count()) / 1000.0);
}

std::string boundSetting(const std::string& variable, std::chrono::milliseconds bound) {
    return variable + "=" + secondsText(bound);
}

std::string displayAnswerBound(std::chrono::milliseconds bound) {
    // At a scale of 10, patience() is 1200 s, and passing it here gives 600.
    return boundSetting("ZOV_DISPLAY_ANSWER_SECONDS", std::min<std::chrono::milliseconds>(bound, kLongestDisplayBound));
}

std::string shellTimeout() {
    // Rounded up, so that the command is never cut off before patience() has passed: 120.48 s
    // becomes 121.
    return "timeout " + std::to_string(std::chrono::ceil<std::chrono::seconds>(patience()).count()) + " ";
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition comes before the clock, so it is tried at least once even with a zero timeout.
    // A last sleep, or a slow `done`, can carry the wait past the deadline.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

}  // namespace zov::test
