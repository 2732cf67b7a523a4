/*
 * Keeps yes-or-no answers in one map for the whole process, keyed by the question's text and the
 * mount that keyOf() reads from a descriptor with statx(). askMount() looks there first, and on a
 * miss runs the caller's probe and stores what it is sure of through learnOfMount(). Where statx()
 * fails there is no key: nothing is found or stored, and askMount() probes at every call.
 */
#include "platform/foundation/mount_answers.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

namespace platform::foundation {

namespace {

// A mount's number that is never given to another (Linux 6.8), where the
// C library's headers do not name it yet.
#ifndef STATX_MNT_ID_UNIQUE
constexpr unsigned kMountIdUnique = 0x00004000U;
#else
constexpr unsigned kMountIdUnique = STATX_MNT_ID_UNIQUE;
#endif

struct Mount {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint64_t id = 0;  // 0 where the kernel gives none
    bool operator<(const Mount& other) const {
        return std::tie(major, minor, id) < std::tie(other.major, other.minor, other.id);
    }
};

using Key = std::pair<std::string, Mount>;

struct Kept {
    std::mutex probing;  // held while a probe runs, so that one runs at a time
    std::mutex mutex;
    std::map<Key, bool> answers;
};

Kept& kept() {
    static Kept answers;
    return answers;
}

std::optional<Key> keyOf(int folder, std::string_view question) {
    struct statx status {};
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID | kMountIdUnique, &status) != 0) {
        return std::nullopt;
    }
    Mount mount{status.stx_dev_major, status.stx_dev_minor, 0};
    // The kernel sets in stx_mask the bits it filled: an older one ignores the unique bit and
    // gives the plain number, and one that knows neither leaves the id 0, so the device alone
    // tells mounts apart.
    if ((status.stx_mask & (STATX_MNT_ID | kMountIdUnique)) != 0) {
        mount.id = status.stx_mnt_id;
    }
    return Key(std::string(question), mount);
}

}  // namespace

std::optional<bool> knownOfMount(int folder, std::string_view question) {
    const auto key = keyOf(folder, question);
    if (!key) {
        return std::nullopt;
    }
    std::lock_guard lock(kept().mutex);
    const auto found = kept().answers.find(*key);
    return found == kept().answers.end() ? std::nullopt : std::optional(found->second);
}

void learnOfMount(int folder, std::string_view question, bool answer) {
    if (auto key = keyOf(folder, question)) {
        std::lock_guard lock(kept().mutex);
        kept().answers.insert_or_assign(std::move(*key), answer);
    }
}

bool askMount(int folder, std::string_view question, const std::function<MountAnswer()>& probe) {
    std::lock_guard probing(kept().probing);
    // Looked up under `probing`, so a thread that waited out another's probe finds its answer. A
    // probe must not call askMount() itself: the mutex is not recursive.
    if (const auto known = knownOfMount(folder, question)) {
        return *known;
    }
    const MountAnswer answer = probe();
    if (answer.sure) {
        learnOfMount(folder, question, answer.yes);
    }
    return answer.yes;
}

}  // namespace platform::foundation
