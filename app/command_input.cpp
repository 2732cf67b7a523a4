#include "app/command_input.h"

#include "platform/dispatch/queue.h"
#include "platform/thread_start.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <utility>

namespace zov {

namespace {

// Adds a piece of the line, unless the line grows too long to keep.
void keep(LineReader::Line& read, const char* from, std::size_t length) {
    if (read.tooLong) {
        return;
    }
    if (length > CommandInput::kLongestLineBytes - read.text.size()) {
        read.tooLong = true;
        std::string().swap(read.text);
        return;
    }
    read.text.append(from, length);
}

}  // namespace

// Reads more only while the buffer holds no line feed.
std::optional<LineReader::Line> LineReader::next() {
    Line read;
    bool any = false;
    for (;;) {
        if (start_ == filled_) {
            if (ended_) {
                return any ? std::optional(std::move(read)) : std::nullopt;
            }
            const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                ended_ = true;
                continue;
            }
            start_ = 0;
            filled_ = static_cast<std::size_t>(got);
        }
        const char* from = buffer_.data() + start_;
        const auto* feed = static_cast<const char*>(std::memchr(from, '\n', filled_ - start_));
        const std::size_t length = feed != nullptr ? static_cast<std::size_t>(feed - from) : filled_ - start_;
        any = true;
        keep(read, from, length);
        start_ += length;
        if (feed != nullptr) {
            ++start_;
            return read;
        }
    }
}

// What the reading thread and the main queue share; the thread holds it, so
// it may outlive the CommandInput.
struct CommandInput::Reader {
    Reader(int fd, std::function<void(std::string)> line, std::function<void()> skipped,
           std::function<void()> end)
        : line(std::move(line)), skipped(std::move(skipped)), end(std::move(end)), lines(fd) {}

    void run() {
        for (;;) {
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return asked || closed; });
                if (closed) {
                    return;
                }
                asked = false;
            }
            std::optional<LineReader::Line> read = lines.next();
            if (!read) {
                hand([self = this] { self->end(); });
                return;
            }
            if (read->tooLong) {
                hand([self = this] { self->skipped(); });
            } else {
                hand([self = this, text = std::move(read->text)]() mutable { self->line(std::move(text)); });
            }
        }
    }

    // On the main queue, unless the input was closed by then.
    template <typename Block>
    void hand(Block block) {
        platform::dispatch::DispatchQueue::main().async(
            [reader = weak, block = std::move(block)]() mutable {
                const auto alive = reader.lock();
                if (alive && !alive->closed.load()) {
                    alive->outstanding = false;
                    block();
                }
            });
    }

    const std::function<void(std::string)> line;
    const std::function<void()> skipped;
    const std::function<void()> end;
    std::weak_ptr<Reader> weak;  // for the blocks handed to the main queue

    std::mutex mutex;
    std::condition_variable wake;
    bool asked = false;
    std::atomic<bool> closed{false};
    bool outstanding = false;  // main thread: a line is asked for and not yet handed over

    LineReader lines;  // the reading thread's own
};

CommandInput::CommandInput(int fd, std::function<void(std::string)> line, std::function<void()> skipped,
                           std::function<void()> end)
    : reader_(std::make_shared<Reader>(fd, std::move(line), std::move(skipped), std::move(end))) {
    reader_->weak = reader_;
    // Not joined: it may be blocked in a read that only the writer ends.
    if (auto thread = platform::startThread("Zov_Chorus", [reader = reader_] { reader->run(); })) {
        thread->detach();
    } else {
        // Nothing can be read (the line has said why): the input ends.
        reader_->hand([reader = reader_.get()] { reader->end(); });
    }
}

CommandInput::~CommandInput() {
    {
        std::lock_guard lock(reader_->mutex);
        reader_->closed = true;
    }
    reader_->wake.notify_one();
}

void CommandInput::next() {
    if (std::exchange(reader_->outstanding, true)) {
        return;
    }
    {
        std::lock_guard lock(reader_->mutex);
        reader_->asked = true;
    }
    reader_->wake.notify_one();
}

}  // namespace zov
