// A file system for the tests, mounted through FUSE, that behaves as a
// Windows share does when a Linux desktop reaches it through libsmbclient
// (smbnetfs): the share's server refuses to rename or remove a file that is
// open (a sharing violation, EBUSY), and a rename over a file removes that
// file first, to make room, also where it then refuses to rename. A file in
// use, or read-only, is not removed, as a server keeps them. It has no hard
// links, no extended attributes, no files without a name and no rename that
// refuses to replace (EINVAL), and keeps what it has looked up for a minute,
// as a network client does.
//
//   zov_strict_share SERVER CONTROL MOUNTPOINT
//
// SERVER is the folder the share holds; CONTROL a folder where the test
// says how the server fares: while CONTROL/away exists it answers nothing
// (EIO), while CONTROL/full exists it takes no more bytes (ENOSPC). It
// mounts, goes to the background once mounted and ends when unmounted.

#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

std::string server;
std::string control;

// How many times each of the server's files is open, by device and inode.
// One thread serves every request (-s).
std::map<std::pair<dev_t, ino_t>, int> opened;

std::string onServer(const char* path) { return server + path; }

bool controlled(const char* what) { return ::access((control + "/" + what).c_str(), F_OK) == 0; }

bool away() { return controlled("away"); }

int result(int returned) { return returned < 0 ? -errno : returned; }

int sized(ssize_t count) { return count < 0 ? -errno : static_cast<int>(count); }

bool isOpen(const struct stat& file) {
    const auto found = opened.find({file.st_dev, file.st_ino});
    return found != opened.end() && found->second > 0;
}

// A file no one may write: the share's read-only attribute, which its
// server keeps for everyone.
bool isReadOnly(const struct stat& file) { return S_ISREG(file.st_mode) && (file.st_mode & 0222) == 0; }

// Whether the server lets the file at `path` be removed; 0, or why not.
int removable(const std::string& path) {
    struct stat file {};
    if (::lstat(path.c_str(), &file) != 0) {
        return -errno;
    }
    if (isOpen(file)) {
        return -EBUSY;
    }
    return isReadOnly(file) ? -EACCES : 0;
}

// What the share does with each request.
namespace serve {

void* start(fuse_conn_info*, fuse_config* config) {
    // Removals reach the server, which decides, rather than being hidden
    // by the library while the file is open.
    config->hard_remove = 1;
    config->entry_timeout = 60;
    config->attr_timeout = 60;
    config->negative_timeout = 0;
    return nullptr;
}

int getattr(const char* path, struct stat* status, fuse_file_info*) {
    if (away()) {
        return -EIO;
    }
    return result(::lstat(onServer(path).c_str(), status));
}

int access(const char* path, int mask) {
    if (away()) {
        return -EIO;
    }
    struct stat file {};
    if (::lstat(onServer(path).c_str(), &file) != 0) {
        return -errno;
    }
    return (mask & W_OK) != 0 && isReadOnly(file) ? -EACCES : 0;
}

int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    if (away()) {
        return -EIO;
    }
    DIR* folder = ::opendir(onServer(path).c_str());
    if (folder == nullptr) {
        return -errno;
    }
    while (const dirent* entry = ::readdir(folder)) {
        fill(buffer, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    }
    ::closedir(folder);
    return 0;
}

int mkdir(const char* path, mode_t mode) { return away() ? -EIO : result(::mkdir(onServer(path).c_str(), mode)); }

int rmdir(const char* path) { return away() ? -EIO : result(::rmdir(onServer(path).c_str())); }

int unlink(const char* path) {
    if (away()) {
        return -EIO;
    }
    const int refused = removable(onServer(path));
    return refused != 0 ? refused : result(::unlink(onServer(path).c_str()));
}

int rename(const char* from, const char* to, unsigned int flags) {
    if (away()) {
        return -EIO;
    }
    if (flags != 0) {
        return -EINVAL;
    }
    struct stat source {};
    struct stat target {};
    if (::lstat(onServer(from).c_str(), &source) != 0) {
        return -errno;
    }
    // A share renames only to a free name: what stands there is removed
    // first, where the server lets it be, and then the rename may still be
    // refused.
    if (::lstat(onServer(to).c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
        const int refused = removable(onServer(to));
        if (refused != 0) {
            return refused;
        }
        if (::unlink(onServer(to).c_str()) != 0) {
            return -errno;
        }
    }
    if (isOpen(source)) {
        return -EBUSY;
    }
    return result(::rename(onServer(from).c_str(), onServer(to).c_str()));
}

int chmod(const char* path, mode_t mode, fuse_file_info*) {
    return away() ? -EIO : result(::chmod(onServer(path).c_str(), mode));
}

int chown(const char* path, uid_t user, gid_t group, fuse_file_info*) {
    return away() ? -EIO : result(::lchown(onServer(path).c_str(), user, group));
}

int truncate(const char* path, off_t size, fuse_file_info* file) {
    if (away()) {
        return -EIO;
    }
    return result(file != nullptr ? ::ftruncate(static_cast<int>(file->fh), size)
                                  : ::truncate(onServer(path).c_str(), size));
}

int utimens(const char* path, const struct timespec times[2], fuse_file_info*) {
    return away() ? -EIO : result(::utimensat(AT_FDCWD, onServer(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

// Counts the file open, by what it is on the server.
int held(int fd, fuse_file_info* file) {
    struct stat status {};
    if (fd < 0) {
        return -errno;
    }
    if (::fstat(fd, &status) != 0) {
        const int code = errno;
        ::close(fd);
        return -code;
    }
    ++opened[{status.st_dev, status.st_ino}];
    file->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int open(const char* path, fuse_file_info* file) {
    if (away()) {
        return -EIO;
    }
    struct stat status {};
    if ((file->flags & O_ACCMODE) != O_RDONLY && ::lstat(onServer(path).c_str(), &status) == 0 &&
        isReadOnly(status)) {
        return -EACCES;
    }
    return held(::open(onServer(path).c_str(), file->flags & ~O_NOFOLLOW), file);
}

int create(const char* path, mode_t mode, fuse_file_info* file) {
    if (away()) {
        return -EIO;
    }
    return held(::open(onServer(path).c_str(), file->flags | O_CREAT, mode), file);
}

int read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    if (away()) {
        return -EIO;
    }
    return sized(::pread(static_cast<int>(file->fh), buffer, size, offset));
}

int write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    if (away()) {
        return -EIO;
    }
    if (controlled("full")) {
        return -ENOSPC;
    }
    return sized(::pwrite(static_cast<int>(file->fh), buffer, size, offset));
}

int statfs(const char*, struct statvfs* status) {
    return away() ? -EIO : result(::statvfs(server.c_str(), status));
}

int flush(const char*, fuse_file_info*) { return away() ? -EIO : 0; }

int fsync(const char*, int, fuse_file_info* file) {
    return away() ? -EIO : result(::fsync(static_cast<int>(file->fh)));
}

// Let go of whether the server answers or not.
int release(const char*, fuse_file_info* file) {
    const int fd = static_cast<int>(file->fh);
    struct stat status {};
    if (::fstat(fd, &status) == 0) {
        const auto found = opened.find({status.st_dev, status.st_ino});
        if (found != opened.end() && --found->second == 0) {
            opened.erase(found);
        }
    }
    ::close(fd);
    return 0;
}

}  // namespace serve

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SERVER CONTROL MOUNTPOINT\n", argv[0]);
        return 2;
    }
    server = argv[1];
    control = argv[2];
    // The kernel has applied the writer's umask to what it creates.
    ::umask(0);
    fuse_operations operations{};
    operations.init = serve::start;
    operations.getattr = serve::getattr;
    operations.access = serve::access;
    operations.readdir = serve::readdir;
    operations.mkdir = serve::mkdir;
    operations.rmdir = serve::rmdir;
    operations.unlink = serve::unlink;
    operations.rename = serve::rename;
    operations.chmod = serve::chmod;
    operations.chown = serve::chown;
    operations.truncate = serve::truncate;
    operations.utimens = serve::utimens;
    operations.open = serve::open;
    operations.create = serve::create;
    operations.read = serve::read;
    operations.write = serve::write;
    operations.statfs = serve::statfs;
    operations.flush = serve::flush;
    operations.fsync = serve::fsync;
    operations.release = serve::release;
    std::string program = argv[0];
    std::string mountPoint = argv[3];
    std::string singleThread = "-s";
    std::string options = "-o";
    std::string named = "fsname=zov-strict-share,subtype=strict-share";
    std::vector<char*> arguments{program.data(), mountPoint.data(), singleThread.data(), options.data(), named.data()};
    return fuse_main(static_cast<int>(arguments.size()), arguments.data(), &operations, nullptr);
}
