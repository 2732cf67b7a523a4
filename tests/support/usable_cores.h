#pragma once

#include <filesystem>

namespace zov::test {

// How many processors this process may keep busy: those its affinity allows
// (taskset, a container's cpuset), and no more than a processor quota of its
// control groups grants (a container started with --cpus, a systemd unit's
// CPUQuota), rounded up; at least one. The quota is the smallest along the
// group's path, in cgroup v2 (cpu.max) and in v1's cpu controller
// (cpu.cfs_quota_us over cpu.cfs_period_us), as far up as the process can
// see. scripts/usable-cores counts the same for make.
int usableCores();

// The processors this process's affinity allows (taskset, a container's
// cpuset), as nproc counts them; 1 where it cannot be read.
int allowedProcessors();

// The same as usableCores() for `allowed` processors, reading proc/self and the mounts it
// names below `root` rather than below /.
int usableCores(const std::filesystem::path& root, int allowed);

}  // namespace zov::test
