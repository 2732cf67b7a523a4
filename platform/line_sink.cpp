#include "platform/line_sink.h"

#include "platform/output_write.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <type_traits>

namespace platform {

namespace {

// Two locks, so that a child forked from the process, which runs only the
// thread that forked, prints as its parent does. What the sink holds (the
// captures) changes under the first, briefly, and a fork waits for it, so
// that a child never finds a capture half-changed. The second keeps the
// lines written to standard output whole and in turn; a write holds it for
// as long as it waits for room, which may be until the process exits, so a
// fork cannot wait for it: a child gets it free, as none of its threads
// holds it. (A child that found it held would wait for its parent's thread
// at its first line, for good.)
constinit std::mutex capturesMutex;
constinit std::mutex writesMutex;
static_assert(std::is_trivially_destructible_v<std::mutex>);

LineCapture* activeCapture = nullptr;  // guarded by capturesMutex

void beforeFork() { capturesMutex.lock(); }
void afterForkInParent() { capturesMutex.unlock(); }
void afterForkInChild() {
    capturesMutex.unlock();
    // Made anew: a lock that no thread of the child holds (std::mutex is
    // trivially destructible; nothing of the old one is left to end).
    std::construct_at(&writesMutex);
}

// Registered as the library loads, while the process runs one thread.
const bool sinkForksWatched = ::pthread_atfork(&beforeFork, &afterForkInParent, &afterForkInChild) == 0;

std::vector<std::string> splitLines(const std::string& all) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = all.find('\n', start);
        if (end == std::string::npos) {
            result.push_back(all.substr(start));
            break;
        }
        result.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

}  // namespace

void printText(std::string_view text) {
    {
        std::lock_guard lock(capturesMutex);
        if (activeCapture != nullptr) {
            activeCapture->buffer_.append(text);
            return;
        }
    }
    std::lock_guard lock(writesMutex);
    // What others left in the C library's buffer of standard output (a
    // tool's std::cout) goes first, as it came first. The text itself goes
    // to the descriptor, never through the stream: a thread held in a write
    // to a pipe that no one reads would hold the stream's lock, which exit()
    // takes to flush the stream (see writeOutput()).
    std::fflush(stdout);
    writeOutput(STDOUT_FILENO, text);
}

void printLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    printText(line);
}

LineCapture::LineCapture() {
    std::lock_guard lock(capturesMutex);
    outer_ = activeCapture;
    activeCapture = this;
}

LineCapture::~LineCapture() {
    std::lock_guard lock(capturesMutex);
    activeCapture = outer_;
}

std::string LineCapture::text() const {
    std::lock_guard lock(capturesMutex);
    return buffer_;
}

std::vector<std::string> LineCapture::lines() const { return splitLines(text()); }

void LineCapture::clear() {
    std::lock_guard lock(capturesMutex);
    buffer_.clear();
}

std::vector<std::string> LineCapture::take() {
    std::string taken;
    {
        std::lock_guard lock(capturesMutex);
        taken.swap(buffer_);
    }
    return splitLines(taken);
}

}  // namespace platform
