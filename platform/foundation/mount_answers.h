#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace platform::foundation {

// What a file system does, found once for each mount and kept for the
// life of the process: finding it takes steps on the disk, and the answer
// holds for every folder of the mount. A mount is told from another by its
// number where the kernel gives one that is never used again (Linux 6.8
// on), else by the number it has while mounted (Linux 5.8 on) and its
// device, else by its device alone; a file system mounted where another
// was unmounted may then be taken for it. Any thread.

// What was found of `question` (a constant naming it) for the mount that
// holds the folder open at `folder` (any descriptor of it); none yet.
std::optional<bool> knownOfMount(int folder, std::string_view question);

// Keeps `answer` to `question` for that mount, found by a writer's own
// step (the first rename over a claim of its own, say).
void learnOfMount(int folder, std::string_view question, bool answer);

// The answer to `question` for that mount: the one kept, or `probe()`'s,
// kept where `probe()` is sure of it (see MountAnswer). Probes run one at
// a time.
struct MountAnswer {
    bool yes = false;
    // Whether it holds for the mount: a probe that could not take its
    // steps (a full disk, a folder this process may not write) answers
    // for this time only.
    bool sure = true;
};
bool askMount(int folder, std::string_view question, const std::function<MountAnswer()>& probe);

}  // namespace platform::foundation
