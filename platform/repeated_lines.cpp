#include "platform/repeated_lines.h"

#include "platform/bounded_lock.h"
#include "platform/output_write.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {

RepeatedLines::RepeatedLines(Write write) : write_(std::move(write)) {}

void RepeatedLines::take(std::string_view text, Clock::time_point now) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view piece = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        text.remove_prefix(piece.size());
        const bool whole = piece.back() == '\n';
        if (passingLongLine_) {
            write_(piece);
            passingLongLine_ = !whole;
            continue;
        }
        if (partial_.size() + piece.size() > kLongestWatched) {
            partial_ += piece;
            write_(partial_);
            partial_.clear();
            passingLongLine_ = !whole;
            continue;
        }
        if (!whole) {
            partial_ += piece;
            continue;
        }
        if (partial_.empty()) {
            takeLine(piece, now);
        } else {
            partial_ += piece;
            takeLine(partial_, now);
            partial_.clear();
        }
    }
}

void RepeatedLines::takeLine(std::string_view line, Clock::time_point now) {
    ++lines_;
    auto found = std::find_if(watched_.begin(), watched_.end(), [&](const Watched& w) { return w.line == line; });
    if (found == watched_.end()) {
        if (watched_.size() == kWatched) {
            found = std::min_element(watched_.begin(), watched_.end(),
                                     [](const Watched& a, const Watched& b) { return a.lastSeen < b.lastSeen; });
            sayCount(*found);
            *found = Watched{};
        } else {
            found = watched_.emplace(watched_.end());
        }
        found->line = line;
    }
    Watched& w = *found;
    w.lastSeen = lines_;
    if (++w.seen <= kShown) {
        write_(line);
        return;
    }
    if (w.seen == kShown + 1) {
        w.countDue = now + w.countAfter;
    }
    ++w.leftOut;
    if (now >= w.countDue) {
        sayCount(w);
        w.countAfter *= 2;
        w.countDue = now + w.countAfter;
    }
}

void RepeatedLines::sayCount(Watched& watched) {
    if (watched.leftOut == 0) {
        return;
    }
    write_("Repeated " + std::to_string(watched.leftOut) + (watched.leftOut == 1 ? " more time: " : " more times: ") +
           watched.line);
    watched.leftOut = 0;
}

void RepeatedLines::flush() {
    for (auto& w : watched_) {
        sayCount(w);
    }
    if (!partial_.empty()) {
        write_(partial_);
        partial_.clear();
    }
}

namespace {

void writeToStandardError(std::string_view text) { writeOutput(STDERR_FILENO, text); }

// How long the process, as it exits, waits for a thread in the filter
// before it says the counts not said yet. A thread that was waiting for
// room gives up as the exit begins; only one held in a write that no exit
// ends (a file on a server that is gone) holds the filter longer.
constexpr auto kExitWait = std::chrono::seconds(1);

// Never destroyed: libraries write to standard error until the process ends.
struct StandardErrorFilter {
    BoundedLock mutex;
    RepeatedLines lines{&writeToStandardError};
    FILE* unfiltered = nullptr;
    // In a child forked from the process: the counts not said yet are the
    // parent's, which says them as it exits.
    bool forked = false;

    static StandardErrorFilter& shared() {
        static auto* const filter = new StandardErrorFilter;
        return *filter;
    }
    static ssize_t take(void*, const char* text, std::size_t size) {
        auto& filter = shared();
        std::lock_guard lock(filter.mutex);
        filter.lines.take({text, size}, RepeatedLines::Clock::now());
        return static_cast<ssize_t>(size);
    }
    // A thread held in a write to a standard error that takes no more (a
    // pipe that its reader leaves full) holds the C library's lock of the
    // stream, which exit() takes after this: it gives up its text first.
    // The counts are said where there is room for them.
    static void flushAtExit() {
        endOutputWaits();
        auto& filter = shared();
        if (filter.forked) {
            return;
        }
        std::unique_lock lock(filter.mutex, kExitWait);
        if (lock.owns_lock()) {
            filter.lines.flush();
        }
    }
    // A child forked while another thread was in the filter would wait for
    // that thread, which it does not have, at its first line: it writes
    // through the C library's own stream, whose lock the C library gives the
    // child free. The counts it has are its parent's, said once, by the
    // parent.
    static void inForkedChild() {
        auto& filter = shared();
        stderr = filter.unfiltered;
        filter.forked = true;
    }
};

}  // namespace

void limitRepeatedLinesOnStandardError() {
    static std::once_flag once;
    std::call_once(once, [] {
        cookie_io_functions_t io{};
        io.write = &StandardErrorFilter::take;
        FILE* filtered = ::fopencookie(nullptr, "w", io);
        if (filtered == nullptr || std::setvbuf(filtered, nullptr, _IONBF, 0) != 0) {
            if (filtered != nullptr) {
                std::fclose(filtered);
            }
            return;  // standard error stays as it was
        }
        // A library may ask the stream for its descriptor before it writes:
        // GLib leaves out every message (pango's, a fatal error's last words
        // among them) for a stream that has none, as a stream of the C
        // library's own making has not. It is told the one the stream ends
        // in; what is written through the stream is filtered all the same,
        // and the C library's writes and closing go through the cookie's
        // functions, never through this field.
        filtered->_fileno = STDERR_FILENO;
        StandardErrorFilter::shared().unfiltered = stderr;
        std::atexit(&StandardErrorFilter::flushAtExit);
        ::pthread_atfork(nullptr, nullptr, &StandardErrorFilter::inForkedChild);
        std::fflush(stderr);
        // The C library lets a program set its standard streams; every
        // library in the process reads this one when it writes.
        stderr = filtered;
    });
}

}  // namespace platform
