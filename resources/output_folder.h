#pragma once

// Shared by the build's resource tools: the folder a tool may write into.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace zov::resources {

// Whether a tool that writes files whose names `own` takes may write into
// `folder`: one that is not there yet (it is made), an empty one, or one
// that holds nothing but files of such names, which the tool made before and
// now replaces. Anything else is someone else's, and nothing of it may be
// replaced or removed: a link of such a name too, since the tool makes none,
// and a write to it would land wherever it leads. Empty when it may, else
// why not, as a sentence part.
inline std::string whyNotWritable(const std::filesystem::path& folder,
                                  const std::function<bool(const std::string&)>& own) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto status = fs::status(folder, ec);
    if (!fs::exists(status)) {
        if (fs::create_directories(folder, ec); ec) {
            return folder.string() + " cannot be made: " + ec.message();
        }
        return {};
    }
    if (!fs::is_directory(status)) {
        return folder.string() + " is not a folder";
    }
    for (auto entry = fs::directory_iterator(folder, ec); !ec && entry != fs::directory_iterator(); entry.increment(ec)) {
        const auto name = entry->path().filename().string();
        if (!own(name) || entry->symlink_status(ec).type() != fs::file_type::regular) {
            return folder.string() + " holds " + name +
                   ", which this tool does not make; name an empty folder or a new one";
        }
    }
    return ec ? folder.string() + " cannot be read: " + ec.message() : std::string();
}

// The one argument of a tool that writes into a folder. None, with the exit
// status in `status`, for --help (the usage on standard output, 0) and for
// anything but one folder (the usage on standard error, 2). An option is
// never taken for a folder: "./-x" names one.
inline std::optional<std::string> folderArgument(int argc, char** argv, const char* usage, int& status) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        status = 0;
        return std::nullopt;
    }
    if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
        std::fputs(usage, stderr);
        status = 2;
        return std::nullopt;
    }
    return std::string(argv[1]);
}

}  // namespace zov::resources
