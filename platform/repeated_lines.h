#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Keeps a line that a library prints over and over (a sound library that
// spins on a device gone bad reports the same failure hundreds of thousands
// of times a second) from flooding standard error: the first kShown copies
// of a line pass, the rest are counted and left out, and the count is said
// in one line, "Repeated N more times: " and the line. The count is said
// when the line is no longer watched (another kWatched lines came since),
// when flush() is called, and while the line goes on, at most once per
// while, a while twice as long each time (10 s, 20 s, 40 s, ...).
// Other lines pass as they come. Not thread-safe: its owner serialises.
class RepeatedLines {
public:
    using Clock = std::chrono::steady_clock;
    using Write = std::function<void(std::string_view text)>;

    static constexpr int kShown = 3;
    static constexpr std::size_t kWatched = 16;
    // A line longer than this passes whole and is not watched.
    static constexpr std::size_t kLongestWatched = 4096;
    static constexpr Clock::duration kFirstCountAfter = std::chrono::seconds(10);

    explicit RepeatedLines(Write write);

    // Text as it was written, in pieces of any size; `now` is when it came.
    // A line is looked at once its line feed has come.
    void take(std::string_view text, Clock::time_point now);
    // Says the counts not said yet, and passes an unfinished line on.
    void flush();

private:
    struct Watched {
        std::string line;  // with its line feed
        std::int64_t seen = 0;
        std::int64_t leftOut = 0;  // since its count was last said
        std::uint64_t lastSeen = 0;
        Clock::time_point countDue{};
        Clock::duration countAfter = kFirstCountAfter;
    };

    void takeLine(std::string_view line, Clock::time_point now);
    void sayCount(Watched& watched);

    Write write_;
    std::vector<Watched> watched_;
    std::string partial_;
    bool passingLongLine_ = false;  // the rest of a line too long to watch passes as it comes
    std::uint64_t lines_ = 0;
};

// Sends what the C library's standard error stream carries (the reports of
// the libraries in the process, the product's own last words) through
// RepeatedLines on its way to descriptor 2, unbuffered as it was; the
// counts not said yet are said as the process exits, where descriptor 2
// has room for them. Writes wait for room until the process exits (see
// writeOutput()), so that a thread held in one does not hold the exit.
// What is written to descriptor 2 directly (the sanitizers' reports, the C
// library's own last words) is left alone, and so is what a child forked
// from the process writes (which says none of the process's counts as it
// exits). Once, on the main thread at the start of the program, before
// other threads run; later calls do nothing.
void limitRepeatedLinesOnStandardError();

}  // namespace platform
