#include "tests/support/watched_calls.h"

#include "tests/support/child_process.h"
#include "tests/support/system_call_filter.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <future>
#include <linux/seccomp.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zov::test {

namespace {

struct Watch {
    std::mutex mutex;
    std::vector<WatchedCall> seen;
};

Watch& watch() {
    static Watch* const held = new Watch;  // lives on with the watcher thread
    return *held;
}

// The argument that holds the new name of a call that gives one; -1 for
// the other calls.
int newNameArgument(long call) {
    switch (call) {
#ifdef SYS_link
        case SYS_link:
        case SYS_rename: return 1;
#endif
        case SYS_linkat:
        case SYS_renameat:
        case SYS_renameat2: return 3;
        default: return -1;
    }
}

// The argument that holds the name a call takes away; -1 for the other
// calls.
int removedNameArgument(long call) {
    switch (call) {
#ifdef SYS_unlink
        case SYS_unlink:
        case SYS_rmdir: return 0;
#endif
        case SYS_unlinkat: return 1;
        default: return -1;
    }
}

// What the kernel tells of a call, noted. The calling thread waits in the
// call meanwhile, so its descriptors and memory (this process's own) stay
// as they were when it made it.
WatchedCall noted(const seccomp_data& call) {
    WatchedCall seen;
    const int name = newNameArgument(call.nr);
    if (name >= 0) {
        seen.kind = WatchedCall::Kind::naming;
        seen.name = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(call.args[name]));
        return seen;
    }
    if (const int removed = removedNameArgument(call.nr); removed >= 0) {
        seen.kind = WatchedCall::Kind::removal;
        seen.name = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(call.args[removed]));
        return seen;
    }
    struct stat status {};
    if (::fstat(static_cast<int>(call.args[0]), &status) == 0) {
        seen.inode = status.st_ino;
        seen.device = status.st_dev;
        seen.folder = S_ISDIR(status.st_mode);
    }
    seen.fileSystem = call.nr == SYS_syncfs;
    return seen;
}

// Notes each call told through `listener` and lets it run, for good; the
// first sync of a file fails with `firstFileSyncFails` where that is set.
void noteCalls(int listener, int firstFileSyncFails) {
    seccomp_notif_sizes sizes{};
    if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) {
        return;
    }
    std::vector<std::uint8_t> received(std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
    std::vector<std::uint8_t> answer(std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
    for (;;) {
        std::memset(received.data(), 0, received.size());
        auto* request = reinterpret_cast<seccomp_notif*>(received.data());
        if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, request) != 0) {
            if (errno == EINTR || errno == ENOENT) {
                continue;
            }
            return;
        }
        WatchedCall seen = noted(request->data);
        const bool fails = firstFileSyncFails != 0 && seen.kind == WatchedCall::Kind::sync &&
                           (!seen.folder || seen.fileSystem);
        {
            std::lock_guard lock(watch().mutex);
            watch().seen.push_back(std::move(seen));
        }
        std::memset(answer.data(), 0, answer.size());
        auto* response = reinterpret_cast<seccomp_notif_resp*>(answer.data());
        response->id = request->id;
        if (fails) {
            response->error = -std::exchange(firstFileSyncFails, 0);
        } else {
            response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        }
        // ENOENT: the calling thread went meanwhile (a signal ended it).
        if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, response) != 0 && errno != ENOENT) {
            return;
        }
    }
}

}  // namespace

bool watchSyncsAndNamings(int firstFileSyncFails) {
    SystemCallFilter filter;
    if (!SystemCallFilter::whyUnavailable().empty()) {
        return false;
    }
    for (const long call : {long{SYS_fsync}, long{SYS_fdatasync}, long{SYS_syncfs}, long{SYS_linkat},
                            long{SYS_renameat}, long{SYS_renameat2}, long{SYS_unlinkat}}) {
        filter.tell(call);
    }
#ifdef SYS_link
    filter.tell(SYS_link);
    filter.tell(SYS_rename);
#endif
#ifdef SYS_unlink
    filter.tell(SYS_unlink);
    filter.tell(SYS_rmdir);
#endif
    // The watcher starts before the filter, so that its own calls are not
    // watched: it would wait for itself.
    std::promise<int> listener;
    std::thread watcher([ready = listener.get_future(), firstFileSyncFails]() mutable {
        noteCalls(ready.get(), firstFileSyncFails);
    });
    watcher.detach();
    const int told = filter.installTelling();
    listener.set_value(told);
    return told >= 0;
}

std::vector<WatchedCall> takeWatchedCalls() {
    std::lock_guard lock(watch().mutex);
    return std::exchange(watch().seen, {});
}

bool canWatchSyncsAndNamings() {
    const auto probe = forkUntilKilled([] { return watchSyncsAndNamings(); });
    if (probe.pid <= 0) {
        return false;
    }
    ::kill(probe.pid, SIGKILL);
    while (::waitpid(probe.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return probe.prepared;
}

std::size_t syncOf(const std::vector<WatchedCall>& calls, ino_t inode, bool folder, std::size_t from) {
    for (std::size_t i = from; i < calls.size(); ++i) {
        if (calls[i].kind == WatchedCall::Kind::sync && calls[i].inode == inode && calls[i].folder == folder) {
            return i;
        }
    }
    return calls.size();
}

std::size_t syncOf(const std::vector<WatchedCall>& calls, const struct stat& item, std::size_t from) {
    for (std::size_t i = from; i < calls.size(); ++i) {
        const WatchedCall& call = calls[i];
        if (call.kind == WatchedCall::Kind::sync && call.device == item.st_dev &&
            (call.fileSystem || (call.inode == item.st_ino && call.folder == S_ISDIR(item.st_mode)))) {
            return i;
        }
    }
    return calls.size();
}

namespace {

std::size_t lastOf(const std::vector<WatchedCall>& calls, WatchedCall::Kind kind, const std::string& name) {
    for (std::size_t i = calls.size(); i-- > 0;) {
        std::string given = calls[i].name;
        while (given.size() > 1 && given.back() == '/') {
            given.pop_back();
        }
        if (calls[i].kind == kind && given.substr(given.rfind('/') + 1) == name) {
            return i;
        }
    }
    return calls.size();
}

}  // namespace

std::size_t lastNamingOf(const std::vector<WatchedCall>& calls, const std::string& name) {
    return lastOf(calls, WatchedCall::Kind::naming, name);
}

std::size_t lastRemovalOf(const std::vector<WatchedCall>& calls, const std::string& name) {
    return lastOf(calls, WatchedCall::Kind::removal, name);
}

}  // namespace zov::test
