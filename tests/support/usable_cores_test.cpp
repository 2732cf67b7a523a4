// The processors the suites count on: a processor quota of the process's
// control groups (a container started with --cpus) caps what its affinity
// allows, in cgroup v2 and v1, from wherever along the group's path it is
// set, and scripts/usable-cores, which tells make how many entries to run
// at once, counts the same as the tests' own waits do.

#include "tests/support/usable_cores.h"

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct GroupTree {
    const char* name;
    std::string mountinfo;                                   // empty: no proc/self at all
    std::string cgroup;                                      // proc/self/cgroup
    std::vector<std::pair<std::string, std::string>> files;  // below the root
    int expected;                                            // for 64 allowed processors
};

// What a failure names the tree by.
void PrintTo(const GroupTree& tree, std::ostream* out) {
    *out << tree.name;
}

std::string mountLine(const std::string& top, const std::string& point, const std::string& type,
                      const std::string& options) {
    return "30 22 0:26 " + top + " " + point + " rw,nosuid,nodev,noexec,relatime shared:4 - " + type + " " + type +
           " " + options + "\n";
}

const std::string kUnified = mountLine("/", "/sys/fs/cgroup", "cgroup2", "rw,nsdelegate");

std::vector<GroupTree> trees() {
    return {
        {"NoProcFiles", "", "", {}, 64},
        {"V2NoLimit",
         kUnified,
         "0::/user.slice/session-1.scope",
         {{"sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"},
          {"sys/fs/cgroup/user.slice/session-1.scope/cpu.max", "max 100000\n"}},
         64},
        {"V2ContainerWithCpus2", kUnified, "0::/", {{"sys/fs/cgroup/cpu.max", "200000 100000\n"}}, 2},
        {"V2AQuotaAboveTheGroupRoundedUp",
         kUnified,
         "0::/a/b",
         {{"sys/fs/cgroup/a/cpu.max", "150000 100000\n"}, {"sys/fs/cgroup/a/b/cpu.max", "max 100000\n"}},
         2},
        {"V2TheSmallestAlongThePath",
         kUnified,
         "0::/a/b",
         {{"sys/fs/cgroup/a/cpu.max", "300000 100000\n"}, {"sys/fs/cgroup/a/b/cpu.max", "400000 100000\n"}},
         3},
        {"V2ALessThanOneProcessorIsOne", kUnified, "0::/a", {{"sys/fs/cgroup/a/cpu.max", "20000 100000\n"}}, 1},
        {"V2AMountShowingAGroupAsItsTop",
         mountLine("/docker/x", "/sys/fs/cgroup", "cgroup2", "rw"),
         "0::/docker/x/inner",
         {{"sys/fs/cgroup/cpu.max", "400000 100000\n"}},
         4},
        {"V2AGroupOutsideTheMountIsLookedForFromItsTop",
         mountLine("/docker/x", "/sys/fs/cgroup", "cgroup2", "rw"),
         "0::/elsewhere",
         {{"sys/fs/cgroup/cpu.max", "500000 100000\n"}},
         5},
        {"V2AFileThatIsNotAQuotaIsNone", kUnified, "0::/a", {{"sys/fs/cgroup/a/cpu.max", "-1 x\n"}}, 64},
        {"V1CpuWithCpuacct",
         mountLine("/", "/sys/fs/cgroup/cpu,cpuacct", "cgroup", "rw,cpu,cpuacct"),
         "12:pids:/\n4:cpu,cpuacct:/g\n1:name=systemd:/g\n",
         {{"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/g/cpu.cfs_quota_us", "250000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/g/cpu.cfs_period_us", "100000\n"}},
         3},
        {"V1CpuacctAloneIsNotTheCpuController",
         mountLine("/", "/sys/fs/cgroup/cpuacct", "cgroup", "rw,cpuacct"),
         "3:cpuacct:/g\n",
         {{"sys/fs/cgroup/cpuacct/g/cpu.cfs_quota_us", "100000\n"},
          {"sys/fs/cgroup/cpuacct/g/cpu.cfs_period_us", "100000\n"}},
         64},
        {"HybridV1QuotaBesideAnEmptyV2",
         mountLine("/", "/sys/fs/cgroup/unified", "cgroup2", "rw") +
             mountLine("/", "/sys/fs/cgroup/cpu", "cgroup", "rw,cpu"),
         "1:cpu:/svc\n0::/svc\n",
         {{"sys/fs/cgroup/cpu/svc/cpu.cfs_quota_us", "600000\n"},
          {"sys/fs/cgroup/cpu/svc/cpu.cfs_period_us", "100000\n"}},
         6},
        {"AMountPointWithASpace",
         mountLine("/", "/sys/fs/cgroup\\040v2", "cgroup2", "rw"),
         "0::/a",
         {{"sys/fs/cgroup v2/a/cpu.max", "700000 100000\n"}},
         7},
        {"AMountPointWithASpaceBeforeADigit",
         mountLine("/", "/sys/fs/cgroup\\0401", "cgroup", "rw,cpu"),
         "1:cpu:/a",
         {{"sys/fs/cgroup 1/a/cpu.cfs_quota_us", "200000\n"}, {"sys/fs/cgroup 1/a/cpu.cfs_period_us", "100000\n"}},
         2},
    };
}

void make(const GroupTree& tree, const fs::path& root) {
    if (!tree.mountinfo.empty()) {
        zov::test::writeFile(root / "proc/self/mountinfo", tree.mountinfo);
        zov::test::writeFile(root / "proc/self/cgroup", tree.cgroup);
    }
    for (const auto& [name, contents] : tree.files) {
        zov::test::writeFile(root / name, contents);
    }
}

// What scripts/usable-cores prints, run as `command` names it: its words
// before the script's path and after it.
zov::test::ProgramRun runScript(const std::string& before, const std::string& after) {
    const char* source = std::getenv("ZOV_SOURCE_DIR");
    EXPECT_NE(source, nullptr) << "CTest names the source folder in ZOV_SOURCE_DIR";
    const fs::path script = fs::path(source == nullptr ? "." : source) / "scripts/usable-cores";
    return zov::test::runProgram(before + "bash " + zov::test::shellQuoted(script) + after);
}

class UsableCores : public testing::TestWithParam<GroupTree> {};

TEST_P(UsableCores, AQuotaCapsTheAllowedProcessorsForTheTestsAndForMake) {
    const GroupTree& tree = GetParam();
    const zov::test::TempDir root;
    make(tree, root.path());
    EXPECT_EQ(zov::test::usableCores(root.path(), 64), tree.expected);

    const auto run = runScript("", " --root " + zov::test::shellQuoted(root.path()));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, std::to_string(std::min(tree.expected, zov::test::allowedProcessors())) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Trees, UsableCores, testing::ValuesIn(trees()),
                         [](const testing::TestParamInfo<GroupTree>& info) { return std::string(info.param.name); });

TEST(UsableCores, OnThisMachineNoMoreThanItsAffinityAllowsAndTheScriptAgrees) {
    const int cores = zov::test::usableCores();
    EXPECT_GE(cores, 1);
    EXPECT_LE(cores, zov::test::allowedProcessors());
    // Not the OpenMP thread counts that nproc would take.
    const auto run = runScript("OMP_NUM_THREADS=64 OMP_THREAD_LIMIT=64 ", "");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, std::to_string(cores) + "\n");
}

}  // namespace
