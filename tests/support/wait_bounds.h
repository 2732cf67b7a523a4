#pragma once

#include <chrono>
#include <functional>
#include <string>

// How long the tests wait, sized for the machine that runs them. Every wait
// of a test that starts display servers, compositors, window managers or
// real-time sessions, and every bound such a test gives the application,
// comes from here rather than from a number of its own: a busy two-core
// machine takes many times as long as a quiet large one to start an X
// server, a compositor and the application under AddressSanitizer, and a
// number that was enough on one is not on the other.
namespace zov::test {

// How many times as long as on a quiet machine this one may take: the
// machine's load (runnable processes, over the last minute) for each core
// this process may keep busy (usableCores()), at least 1 and at most 10;
// ZOV_TEST_TIME_SCALE, a number from 1 to 100, where it is set (another
// value is said on standard error and not used). Looked at again on each
// call: a test that needs one value for two bounds keeps the first it takes.
double timeScale();

// How long a test waits for what comes unless something is wrong (a line,
// a window, a picture, a process's end, a server's start): two minutes on a
// quiet machine, times timeScale(). Only a failure waits it out.
std::chrono::milliseconds patience();

// `quiet` times timeScale(), in whole tenths of a second: a bound a test
// gives the application short, for what never comes (a display that never
// answers, a device that takes no sound), which what does come (a display
// that answers, a device that plays) keeps on this machine as it keeps
// `quiet` on a quiet one.
std::chrono::milliseconds scaledBound(std::chrono::milliseconds quiet);

// `bound` in seconds as the application's environment takes them and its
// lines say them: "1", "2.5".
std::string secondsText(std::chrono::milliseconds bound);

// The environment entry "VARIABLE=SECONDS" that sets a bound of the
// application's (ZOV_SOUND_CARD_SILENT_SECONDS, say) to `bound`.
std::string boundSetting(const std::string& variable, std::chrono::milliseconds bound);

// The one that gives the application `bound` for a display to answer
// (ZOV_DISPLAY_ANSWER_SECONDS), at most the 600 s it takes.
std::string displayAnswerBound(std::chrono::milliseconds bound);

// "timeout N ", with N the seconds of patience(): the words that put a
// command run through the shell under the same bound as a test's waits.
std::string shellTimeout();

// Waits until `done` holds, looking every 50 ms, at most `timeout`.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = patience());

}  // namespace zov::test
