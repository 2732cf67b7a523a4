#pragma once

#include <filesystem>
#include <string>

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

}  // namespace zov::test
