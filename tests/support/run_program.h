#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace zov::test {

// What a program run to its end printed, standard output and error together.
struct ProgramRun {
    int status = -1;  // its exit status; -1 when a signal ended it
    std::string output;
};

// Runs `command` through the shell and waits for it.
ProgramRun runProgram(const std::string& command);

// `path` quoted for the shell, whatever it holds (spaces, quotes).
std::string shellQuoted(const std::filesystem::path& path);

// Writes `text` whole to `fd`, the input of a program the test started. To
// a program that has ended the write fails (false) rather than end the
// test's process, and the tests after it, with SIGPIPE: the signal is held
// back, and taken away where the write raised it. A program that takes
// none of its input for `bound` fails it too, rather than hold the test
// for ever on a full pipe. Any thread; `fd` is left non-blocking.
bool writeToProgram(int fd, std::string_view text, std::chrono::milliseconds bound = std::chrono::minutes(1));

}  // namespace zov::test
