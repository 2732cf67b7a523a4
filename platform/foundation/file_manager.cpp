#include "platform/foundation/file_manager.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace platform::foundation {

namespace {

std::mutex& containerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::string>& containerOverride() {
    static std::optional<std::string> value;
    return value;
}

void report(Error* error, const std::error_code& code) {
    if (error != nullptr) {
        *error = Error::fromErrorCode(code);
    }
}

}  // namespace

FileManager& FileManager::defaultManager() {
    static FileManager manager;
    return manager;
}

FileManager::FileManager() {
    std::error_code ec;
    currentDirectory_ = fs::current_path(ec).string();
    if (ec) {
        currentDirectory_ = "/";
    }
}

std::string FileManager::absolutePath(const std::string& path) const {
    if (!path.empty() && path.front() == '/') {
        return path;
    }
    std::lock_guard lock(mutex_);
    return (fs::path(currentDirectory_) / path).lexically_normal().string();
}

std::string FileManager::currentDirectoryPath() const {
    std::lock_guard lock(mutex_);
    return currentDirectory_;
}

bool FileManager::changeCurrentDirectoryPath(const std::string& path) {
    const std::string target = absolutePath(path);
    std::error_code ec;
    if (!fs::is_directory(target, ec)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    currentDirectory_ = fs::path(target).lexically_normal().string();
    if (currentDirectory_.size() > 1 && currentDirectory_.back() == '/') {
        currentDirectory_.pop_back();
    }
    return true;
}

bool FileManager::fileExists(const std::string& path) const {
    bool isDirectory = false;
    return fileExists(path, isDirectory);
}

bool FileManager::fileExists(const std::string& path, bool& isDirectory) const {
    std::error_code ec;
    const auto status = fs::status(absolutePath(path), ec);
    if (ec || !fs::exists(status)) {
        // A dangling link still stands at the path.
        const auto linkStatus = fs::symlink_status(absolutePath(path), ec);
        isDirectory = false;
        return !ec && fs::is_symlink(linkStatus);
    }
    isDirectory = fs::is_directory(status);
    return true;
}

bool FileManager::createDirectory(const URL& url, bool withIntermediateDirectories, Error* error) {
    const fs::path path = absolutePath(url.path());
    std::error_code ec;
    if (withIntermediateDirectories) {
        fs::create_directories(path, ec);
        if (!ec && !fs::is_directory(path, ec)) {
            ec = std::make_error_code(std::errc::not_a_directory);
        }
    } else if (!fs::create_directory(path, ec) && !ec) {
        ec = std::make_error_code(std::errc::file_exists);
    }
    if (ec) {
        report(error, ec);
        return false;
    }
    return true;
}

bool FileManager::removeItem(const URL& url, Error* error) {
    std::error_code ec;
    const fs::path path = absolutePath(url.path());
    if (!fs::exists(fs::symlink_status(path, ec))) {
        report(error, std::make_error_code(std::errc::no_such_file_or_directory));
        return false;
    }
    fs::remove_all(path, ec);
    if (ec) {
        report(error, ec);
        return false;
    }
    return true;
}

bool FileManager::copyItem(const URL& source, const URL& destination, Error* error) {
    std::error_code ec;
    const fs::path to = absolutePath(destination.path());
    if (fs::exists(fs::symlink_status(to, ec))) {
        report(error, std::make_error_code(std::errc::file_exists));
        return false;
    }
    fs::copy(absolutePath(source.path()), to,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        report(error, ec);
        return false;
    }
    return true;
}

bool FileManager::moveItem(const URL& source, const URL& destination, Error* error) {
    std::error_code ec;
    const fs::path to = absolutePath(destination.path());
    if (fs::exists(fs::symlink_status(to, ec))) {
        report(error, std::make_error_code(std::errc::file_exists));
        return false;
    }
    fs::rename(absolutePath(source.path()), to, ec);
    if (ec) {
        report(error, ec);
        return false;
    }
    return true;
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectory(const std::string& path,
                                                                         Error* error) const {
    std::error_code ec;
    fs::directory_iterator it(absolutePath(path), ec);
    if (ec) {
        report(error, ec);
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    if (ec) {
        report(error, ec);
        return std::nullopt;
    }
    std::sort(names.begin(), names.end());
    return names;
}

void FileManager::setContainerHome(std::optional<std::string> path) {
    std::lock_guard lock(containerMutex());
    containerOverride() = std::move(path);
}

std::string FileManager::containerHome() {
    {
        std::lock_guard lock(containerMutex());
        if (containerOverride()) {
            return *containerOverride();
        }
    }
    if (const char* home = std::getenv("ZOV_CONTAINER_HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
        return std::string(data) + "/ZovChorus";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return std::string(home) + "/.local/share/ZovChorus";
    }
    return {};
}

std::vector<URL> FileManager::urls(SearchPathDirectory directory, SearchPathDomainMask) const {
    const std::string home = containerHome();
    if (home.empty()) {
        return {};
    }
    switch (directory) {
        case SearchPathDirectory::documentDirectory:
            return {URL::fileURL(home + "/Documents")};
        case SearchPathDirectory::libraryDirectory:
            return {URL::fileURL(home + "/Library")};
        case SearchPathDirectory::cachesDirectory:
            return {URL::fileURL(home + "/Library/Caches")};
        case SearchPathDirectory::applicationSupportDirectory:
            return {URL::fileURL(home + "/Library/Application Support")};
    }
    return {};
}

}  // namespace platform::foundation
