#include "tests/support/usable_cores.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sched.h>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace zov::test {

namespace {

namespace fs = std::filesystem;

// A mount of a cgroup hierarchy that holds the cpu controller.
struct GroupMount {
    bool unified = false;  // cgroup v2's one hierarchy, else v1's cpu
    std::string top;       // the group the mount shows as its top
    std::string point;     // where it is mounted
};

// A field of mountinfo as it names a file: \040 is a space, \011 a tab, \012
// a newline, \134 a backslash.
std::string unescaped(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            int value = 0;
            const auto [end, error] = std::from_chars(field.data() + i + 1, field.data() + i + 4, value, 8);
            if (error == std::errc() && end == field.data() + i + 4) {
                text += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

bool listHas(std::string_view list, std::string_view word) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        if (list.substr(0, comma) == word) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 1);
    }
    return false;
}

std::vector<GroupMount> groupMounts(const fs::path& mountinfo) {
    std::vector<GroupMount> mounts;
    std::ifstream file(mountinfo);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) {
            words.push_back(word);
        }
        const auto dash = std::find(words.begin(), words.end(), "-");
        if (words.size() < 5 || dash == words.end() || words.end() - dash < 4) {
            continue;
        }
        const std::string& type = dash[1];
        const std::string& options = dash[3];
        if (type == "cgroup2" || (type == "cgroup" && listHas(options, "cpu"))) {
            mounts.push_back({type == "cgroup2", unescaped(words[3]), unescaped(words[4])});
        }
    }
    return mounts;
}

// The process's group in the v2 hierarchy, or in v1's cpu; empty if none.
std::string groupPath(const fs::path& cgroup, bool unified) {
    std::ifstream file(cgroup);
    std::string line;
    while (std::getline(file, line)) {
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string_view id = std::string_view(line).substr(0, first);
        const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
        const bool matches = unified ? id == "0" && controllers.empty() : listHas(controllers, "cpu");
        if (matches) {
            return line.substr(second + 1);
        }
    }
    return {};
}

std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() || value <= 0) {
        return std::nullopt;
    }
    return value;
}

// The quota one group's folder sets, in whole processors rounded up.
std::optional<std::int64_t> quotaIn(const fs::path& folder) {
    std::string quota;
    std::string period;
    if (std::ifstream max(folder / "cpu.max"); max) {
        max >> quota >> period;
    } else {
        std::ifstream quotaFile(folder / "cpu.cfs_quota_us");
        std::ifstream periodFile(folder / "cpu.cfs_period_us");
        quotaFile >> quota;
        periodFile >> period;
    }
    const auto q = wholeNumber(quota);
    const auto p = wholeNumber(period);
    if (!q || !p) {
        return std::nullopt;
    }
    return (*q + *p - 1) / *p;
}

}  // namespace

int allowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    return CPU_COUNT(&set);
}

int usableCores(const fs::path& root, int allowed) {
    std::int64_t cores = allowed;
    const fs::path procSelf = root / "proc/self";
    for (const GroupMount& mount : groupMounts(procSelf / "mountinfo")) {
        const std::string path = groupPath(procSelf / "cgroup", mount.unified);
        if (path.empty()) {
            continue;
        }
        // The group's place below the mount: a group outside what the mount
        // shows (another namespace's) is looked for from the mount's top.
        std::string below;
        if (mount.top == "/") {
            below = path;
        } else if (path == mount.top || path.starts_with(mount.top + "/")) {
            below = path.substr(mount.top.size());
        }
        const fs::path top = (root / fs::path(mount.point).relative_path()).lexically_normal();
        fs::path folder = (top / fs::path(below).relative_path()).lexically_normal();
        if (!folder.has_filename()) {
            folder = folder.parent_path();
        }
        for (;;) {
            if (const auto quota = quotaIn(folder)) {
                cores = std::min(cores, *quota);
            }
            const auto rest = folder.lexically_relative(top);
            if (rest.empty() || rest == "." || *rest.begin() == "..") {
                break;
            }
            folder = folder.parent_path();
        }
    }
    return static_cast<int>(std::max<std::int64_t>(1, cores));
}

int usableCores() {
    return usableCores("/", allowedProcessors());
}

}  // namespace zov::test
