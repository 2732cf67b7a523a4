#include "platform/foundation/regular_file.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace regular_file {

namespace fs = std::filesystem;
using platform::foundation::FileDescriptor;
using platform::foundation::openRegularFile;

// What stands at a name is opened only where it is a regular file itself:
// a link is never followed, and a pipe, a folder or a device never opened.
TEST(RegularFile, OnlyARegularFileAtTheNameItselfIsOpened) {
    zov::test::TempDir dir;
    zov::test::writeFile(dir / "file", "bytes");
    fs::create_symlink(dir / "file", dir / "link");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        int error;  // 0: opened
    };
    for (const Case& c : {Case{"file", 0}, Case{"link", ELOOP}, Case{"folder", EISDIR}, Case{"pipe", EINVAL},
                          Case{"missing", ENOENT}}) {
        SCOPED_TRACE(c.name);
        struct stat status {};
        const FileDescriptor file = openRegularFile(AT_FDCWD, (dir / c.name).string(), &status);
        EXPECT_EQ(file.isOpen(), c.error == 0);
        if (c.error != 0) {
            EXPECT_EQ(errno, c.error);
        } else {
            EXPECT_EQ(status.st_size, 5);
        }
    }
}

// Whoever may write the folder may swap a pipe for the file at the name
// between a look and an open (a rename that exchanges the two): the pipe
// is never opened, however the two fall.
TEST(RegularFile, APipeSwappedInAtTheNameIsNeverOpened) {
    zov::test::TempDir dir;
    zov::test::writeFile(dir / "mark", "on the disk\n");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_GE(::inotify_add_watch(watch.get(), (dir / "pipe").c_str(), IN_OPEN), 0);
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        while (!done) {
            (void)::renameat2(AT_FDCWD, (dir / "mark").c_str(), AT_FDCWD, (dir / "pipe").c_str(), RENAME_EXCHANGE);
        }
    });
    for (int look = 0; look < 20000; ++look) {
        (void)openRegularFile(AT_FDCWD, (dir / "mark").string());
    }
    done = true;
    swapper.join();
    alignas(inotify_event) char events[sizeof(inotify_event) + NAME_MAX + 1];
    EXPECT_LT(::read(watch.get(), events, sizeof events), 0) << "the pipe was opened";
}

}  // namespace regular_file
