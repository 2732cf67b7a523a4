#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The one place where printed text leaves the process: standard output by
// default, or a capture buffer while a LineCapture is alive (tests).
// Thread-safe; it takes a lock, so it is never called from the render thread.
// A write waits for a reader that lets standard output fill up, until the
// process exits (see writeOutput()). A child forked from the process prints
// as the process does, whatever another thread of the process was printing
// as it forked.

// Writes `text` followed by one line feed, whole, never interleaved with
// another thread's output.
void printLine(std::string_view text);

// Writes `text` as it stands (for callers that bring their own line feeds).
void printText(std::string_view text);

// Collects everything printed while it lives instead of writing it to
// standard output. Captures nest; the innermost one receives the text.
class LineCapture {
public:
    LineCapture();
    ~LineCapture();
    LineCapture(const LineCapture&) = delete;
    LineCapture& operator=(const LineCapture&) = delete;

    // Everything printed so far, as one text.
    std::string text() const;

    // The printed text split at line feeds; a trailing line feed does not
    // start another line, so "a\n\n" gives {"a", ""}.
    std::vector<std::string> lines() const;

    void clear();

    // lines(), then clear(), in one step: a line another thread prints
    // meanwhile is left for the next take(), never dropped.
    std::vector<std::string> take();

private:
    friend void printText(std::string_view text);
    std::string buffer_;
    LineCapture* outer_ = nullptr;
};

}  // namespace platform
