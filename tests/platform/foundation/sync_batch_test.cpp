#include "platform/foundation/sync_batch.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/other_file_system.h"
#include "tests/support/process_usage.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_bounds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>

namespace {

namespace fs = std::filesystem;
using platform::foundation::FileDescriptor;
using platform::foundation::SyncBatch;

// Hands a batch more files than wait for its threads, with each allocation
// of the calling thread failing in its turn (the first, then the second,
// and so on): each batch that runs out of memory fails with std::bad_alloc
// and gives back its descriptors and threads, and the process goes on. A
// batch whose note of a thread it had just started took memory it could not
// have ended the process (a thread never joined), where the files lay on a
// file system that takes a sync of each (a memory one); where one sync of
// the whole file system stands for theirs (the temporary folder on a local
// disk) the batch starts no thread.
TEST(SyncBatch, ABatchWithoutMemoryFailsAndGivesBackWhatItTook) {
    const zov::test::TempDir temporary;
    const auto memory = zov::test::OtherFileSystemDir::create(temporary.path());
    std::vector<fs::path> places{temporary.path()};
    if (memory) {
        places.push_back(memory->path());
    }
    for (const fs::path& place : places) {
        SCOPED_TRACE(place);
        std::vector<fs::path> files;
        for (int i = 0; i < 40; ++i) {
            files.push_back(place / ("Preset " + std::to_string(i) + ".aupreset"));
        }
        const auto syncAll = [&files] {
            SyncBatch batch;
            for (const fs::path& file : files) {
                batch.addFile(FileDescriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));
            }
            return batch.finish();
        };
        // Once with memory first: what the process starts for its first
        // threads (a sanitizer's own thread) stays.
        ASSERT_TRUE(syncAll());
        const auto before = zov::test::processUsage();
        bool met = true;
        std::uint64_t failing = 0;
        for (; met; ++failing) {
            try {
                const zov::test::FailingAllocation allocation(failing);
                EXPECT_TRUE(syncAll()) << "allocation " << failing;
                met = allocation.met();
            } catch (const std::bad_alloc&) {
            }
            ASSERT_EQ(zov::test::processUsage().descriptors, before.descriptors) << "allocation " << failing;
            ASSERT_TRUE(zov::test::waitFor([&] { return zov::test::processUsage().threads == before.threads; }))
                << "allocation " << failing << ": its threads were not given back";
        }
        EXPECT_GE(failing, 2u) << "the batch allocated nothing";
    }
}

}  // namespace
