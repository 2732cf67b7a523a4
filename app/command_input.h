#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zov {

// The typed commands of an interactive session: lines of a descriptor
// (standard input), read on a thread of their own because a read may block
// for as long as the person takes to type. A line is read only when the
// session asks for it, once the commands of the last one have run, so input
// that comes faster than its commands run waits in the pipe, and its writer
// with it, instead of piling up in this process: at most one buffer is ever
// read ahead.
//
// Lines are held as LineReader holds them; a dropped one counts as one line.
//
// Lines and the end of the input are handed over on the main queue.
// Main thread.
class CommandInput {
public:
    // Bytes taken from the descriptor at a time.
    static constexpr std::size_t kBufferBytes = 4096;
    // Far more than any line of commands a person types or a script holds.
    static constexpr std::size_t kLongestLineBytes = 65536;

    // `line` gets each line without its line feed (also a last one without
    // a line feed), `skipped` each line dropped for its length in its
    // place, `end` the end of the input or a failed read, once. The
    // descriptor stays open and is read only after next().
    CommandInput(int fd, std::function<void(std::string)> line, std::function<void()> skipped,
                 std::function<void()> end);
    // Hands over nothing more. The thread ends when it next looks; one in a
    // read (of a terminal, say, which cannot be taken back) ends with the
    // read or with the process.
    ~CommandInput();
    CommandInput(const CommandInput&) = delete;
    CommandInput& operator=(const CommandInput&) = delete;

    // Asks for the next line. While one is asked for and not yet handed
    // over (or the end), asking again changes nothing.
    void next();

private:
    struct Reader;
    std::shared_ptr<Reader> reader_;
};

// Lines of a descriptor, one at a time, read a buffer at a time: never more
// than one buffer ahead of the line handed out. A line is held whole only up
// to CommandInput::kLongestLineBytes: input without line feeds (a binary
// file, say) would otherwise pile up all the same. A longer line is read to
// its end and handed out as dropped. One thread at a time.
class LineReader {
public:
    struct Line {
        std::string text;      // without its line feed
        bool tooLong = false;  // dropped: `text` is empty
    };

    explicit LineReader(int fd) : fd_(fd) {}

    // The next line (also a last one without a line feed); none at the end
    // of the input or after a failed read. May block in a read.
    std::optional<Line> next();

private:
    int fd_;
    std::array<char, CommandInput::kBufferBytes> buffer_{};
    std::size_t start_ = 0;
    std::size_t filled_ = 0;
    bool ended_ = false;
};

}  // namespace zov
