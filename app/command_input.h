#pragma once

#include <cstddef>
#include <functional>
#include <memory>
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
// A line is held whole only up to kLongestLineBytes: input without line
// feeds (a binary file, say) would otherwise pile up all the same. A longer
// line is read to its end, dropped and counted as one line.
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

}  // namespace zov
