#include "platform/line_sink.h"

#include "platform/output_write.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace platform {

namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

LineCapture* activeCapture = nullptr;  // guarded by sinkMutex()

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
    std::lock_guard lock(sinkMutex());
    if (activeCapture != nullptr) {
        activeCapture->buffer_.append(text);
        return;
    }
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
    std::lock_guard lock(sinkMutex());
    outer_ = activeCapture;
    activeCapture = this;
}

LineCapture::~LineCapture() {
    std::lock_guard lock(sinkMutex());
    activeCapture = outer_;
}

std::string LineCapture::text() const {
    std::lock_guard lock(sinkMutex());
    return buffer_;
}

std::vector<std::string> LineCapture::lines() const { return splitLines(text()); }

void LineCapture::clear() {
    std::lock_guard lock(sinkMutex());
    buffer_.clear();
}

std::vector<std::string> LineCapture::take() {
    std::string taken;
    {
        std::lock_guard lock(sinkMutex());
        taken.swap(buffer_);
    }
    return splitLines(taken);
}

}  // namespace platform
