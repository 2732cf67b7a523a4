#include "platform/foundation/user_defaults.h"

#include "platform/ascii.h"
#include "platform/c_locale.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data_file.h"
#include "platform/foundation/file_descriptor.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/made_for_folder_owner.h"
#include "platform/foundation/write_destination.h"
#include "platform/foundation/writer_temporaries.h"
#include "platform/line_sink.h"
#include "platform/plist/property_list_serialization.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace platform::foundation {

using plist::PropertyListSerialization;
using platform::printLine;

namespace {

// Another process holds the lock only while it writes the file, which
// takes milliseconds; this much is a process that will not let go.
constexpr std::chrono::seconds kLockWait{5};
constexpr mode_t kLockMode = 0600;

}  // namespace

// The contents of one domain, shared by every store that reads or writes it.
//
// The file is shared with every other process that uses the domain, so what
// is in memory is what the file held when last read, read again whenever
// the file has changed since, and the changes of this process that could
// not be written yet. A change is made under a lock on the file (a lock
// file beside it), over what the file holds at that moment: only the
// changed key is this process's, every other key stays as the other
// processes left it. Readers take no lock: the file is replaced whole, in
// one step, so a read sees one writer's file or the next one's.
//
// What is in memory always fits the file: a change that the file could not
// hold is refused when it is made. A file whose contents are not settings
// is never written over; it is moved aside before the first change is
// saved. A file that could not be read at all (no descriptor left, no
// permission, a folder in its place) may hold settings: it stays as it is,
// is read again on the next use, and no change is saved until it has been
// read.
struct UserDefaults::Domain {
    // How the file looked when it was read: a write replaces it by a file
    // of its own, so a new file differs at least in its identity.
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        bool operator==(const Stamp& other) const {
            return exists == other.exists && device == other.device && inode == other.inode &&
                   size == other.size && modified.tv_sec == other.modified.tv_sec &&
                   modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
                   changed.tv_nsec == other.changed.tv_nsec;
        }
    };

    std::string name;
    std::string path;  // its file; empty when there is nowhere to keep it
    std::mutex mutex;
    bool read = false;       // `values` holds what the file held at `stamp`
    bool swept = false;      // its folder has been rid of abandoned temporaries
    std::optional<Stamp> stamp;
    // A file changed less than a second before it was read may change again
    // within the file system's clock tick, so keep the same stamp: it is
    // read again on every use until it is older (and taken in only when its
    // bytes differ).
    bool recent = false;
    bool unreadable = false;  // the file at `path` holds no settings and is still there
    std::optional<Stamp> unreadableReported;  // the unreadable file last said so of
    std::optional<Error> readFailure;  // why the last attempt to read the file failed
    // Changes of this process not yet written, in the order they were made;
    // an absent value removes the key.
    std::vector<std::pair<std::string, std::optional<plist::Value>>> pending;
    plist::Dictionary values;  // what the file held with `pending` applied: what reads see
    std::optional<std::vector<std::uint8_t>> readBytes;  // the file as `values` was read from it
    // Another process held the lock for the whole of the last wait, and may
    // hold it for good: until the lock is had again, a change takes it only
    // if it is free at once, so that a run of changes does not wait
    // kLockWait each, nor a reader behind each of them.
    bool lockHeldElsewhere = false;

    // How the file looks now.
    Stamp look() const {
        Stamp now;
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0) {
            now = {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
        }
        return now;
    }

    static bool isRecent(const Stamp& stamp) {
        if (!stamp.exists) {
            return false;
        }
        timespec clock{};
        ::clock_gettime(CLOCK_REALTIME, &clock);
        return stamp.modified.tv_sec + 1 >= clock.tv_sec;
    }

    // Makes `values` what the file holds, `contents`, with `pending`
    // applied. Called with `mutex` held.
    void takeRead(plist::Dictionary contents) {
        values = std::move(contents);
        for (const auto& [key, value] : pending) {
            apply(key, value);
        }
    }
    void apply(const std::string& key, const std::optional<plist::Value>& value) {
        if (value) {
            values.set(key, *value);
        } else {
            values.erase(key);
        }
    }

    // How far refresh() may trust the file's look.
    enum class Look {
        // Its look tells whether it changed: enough for a read.
        trusted,
        // Its bytes are read whatever it looks like: before a change is
        // written, which must be made over what the file holds. On a network
        // file system (NFS, sshfs) the look of a path is what the client
        // saw last, for seconds, however the file changed meanwhile on
        // another machine sharing the home.
        doubted,
    };

    // Reads the file when it has changed since it was last read (or was
    // never read, or could not be). Called with `mutex` held.
    void refresh(Look trust = Look::trusted) {
        if (path.empty()) {
            read = true;
            return;
        }
        if (!swept) {
            // What writers killed earlier left beside the file goes on first use.
            removeAbandonedTemporaries(path.substr(0, path.rfind('/')));
            swept = true;
        }
        const Stamp now = look();
        if (trust == Look::trusted && read && stamp && *stamp == now && !recent) {
            return;
        }
        Error error;
        const auto bytes = contentsOfFile(URL::fileURL(path), PropertyListSerialization::maximumInputSize, &error);
        const bool posix = error.domain == "NSPOSIXErrorDomain";
        // Too large is what the file holds, not a failure of the read.
        if (!bytes && !(posix && (error.code == ENOENT || error.code == EFBIG))) {
            if (!readFailure) {
                printLine("UserDefaults: WARNING: The settings file '" + path + "' could not be read: " +
                          error.localizedDescription +
                          ". It is left as it is and read again when next used; until then its settings are "
                          "missing and no change is saved.");
            }
            readFailure = error;
            read = false;
            readBytes.reset();
            takeRead({});
            return;
        }
        const bool unchanged = read && bytes && readBytes && *bytes == *readBytes;
        read = true;
        readFailure.reset();
        stamp = now;
        recent = isRecent(now);
        if (unchanged) {
            return;  // read again only because it was new or doubted: what is here holds
        }
        unreadable = false;
        readBytes = bytes;
        if (!bytes && error.code == ENOENT) {
            takeRead({});
            return;  // nothing stored yet
        }
        auto contents = bytes ? PropertyListSerialization::propertyList(*bytes, nullptr, &error) : std::nullopt;
        if (contents && contents->asDictionary()) {
            takeRead(std::move(*contents->asDictionary()));
            return;
        }
        takeRead({});
        if (contents) {
            error.localizedDescription = "The property list is not a dictionary.";
        }
        unreadable = true;
        if (unreadableReported && *unreadableReported == now) {
            return;  // read again only because it was new; said already
        }
        unreadableReported = now;
        std::string reason = error.localizedDescription;
        if (!reason.ends_with('.')) {
            reason += '.';
        }
        printLine("UserDefaults: WARNING: The settings file '" + path + "' cannot be read: " + reason +
                  " Its settings are missing until it is mended; it is kept.");
    }

    // Opens the lock file `name` in the folder open at `folder`, made 0600
    // (less what the umask takes) when there is none; `made` says whether
    // this call made it.
    static FileDescriptor openLock(int folder, const std::string& name, bool& made) {
        constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
        // Removed between the two opens, it is made again; a few times at most.
        for (int attempt = 0; attempt < 3; ++attempt) {
            FileDescriptor file(::openat(folder, name.c_str(), flags | O_CREAT | O_EXCL, kLockMode));
            if (file.isOpen() || errno != EEXIST) {
                made = file.isOpen();
                return file;
            }
            file = FileDescriptor(::openat(folder, name.c_str(), flags));
            if (file.isOpen() || errno != ENOENT) {
                return file;
            }
        }
        return FileDescriptor();
    }

    // Takes the lock that every process holds while it changes the file,
    // waiting for another one's change to end, but no longer than
    // kLockWait: a lock that stays taken (a process stopped while it
    // changed the file, or another user's holding it on purpose) must not
    // hold this store, and its every reader, for good. Called with `mutex`
    // held.
    FileDescriptor lock(Error& error) {
        // The folders on the way are made as the superuser makes them in a
        // person's folder (see made_for_folder_owner.h); one that could not
        // be made fails the opening below, which says why.
        const std::string folderPath = folderOf(path);
        makeFolders(folderPath);
        const FileDescriptor folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        // Opened for reading only: a lock takes no more, and the file may be
        // one that another user's process made, which this one may not write.
        // Without waiting: opening a named pipe waits for a writer, and this
        // store's every reader with it.
        const std::string lockPath = path + ".lock";
        const std::string lockName = lockPath.substr(lockPath.rfind('/') + 1);
        bool made = false;
        FileDescriptor file = folder.isOpen() ? openLock(folder.get(), lockName, made) : FileDescriptor();
        if (!file.isOpen()) {
            error = Error::posix(errno);
            return file;
        }
        struct stat status {};
        if (::fstat(file.get(), &status) != 0) {
            error = Error::posix(errno);
            return FileDescriptor();
        }
        if (!S_ISREG(status.st_mode)) {
            error = {"NSPOSIXErrorDomain", EINVAL, "its lock file '" + lockPath + "' is not a file"};
            return FileDescriptor();
        }
        // Whoever may open the lock may hold it, so it is its owner's alone,
        // whatever the umask made it or an earlier version left it.
        if (status.st_uid == ::geteuid() && (status.st_mode & 07777) != kLockMode) {
            ::fchmod(file.get(), kLockMode);
        }
        // One the superuser makes in a person's folder (an executable run
        // with sudo in the person's session) is the person's, as if they had
        // made it: the superuser's alone, it would shut them out of their
        // own settings.
        if (made && !giveToFolderOwner(file.get(), folder.get())) {
            // Left the superuser's, it would shut the person out for good
            // (a file system that keeps its files' owners to itself, such
            // as a network home that maps the superuser to nobody): the lock
            // goes again, while its name is still the one made here, and
            // this change waits in the process for the next one.
            const int code = errno;
            removeEntryIfStill(folder.get(), lockName, status);
            error = {"NSPOSIXErrorDomain", code,
                     "its lock file '" + lockPath + "' could not be given to the folder's owner (" +
                         Error::posix(code).localizedDescription + ")"};
            return FileDescriptor();
        }
        const auto deadline =
            std::chrono::steady_clock::now() + (lockHeldElsewhere ? std::chrono::seconds(0) : kLockWait);
        auto pause = std::chrono::milliseconds(1);
        while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EWOULDBLOCK) {
                error = Error::posix(errno);
                return FileDescriptor();
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                error = {"NSPOSIXErrorDomain", ETIMEDOUT,
                         "its lock file '" + lockPath + "' is " +
                             (lockHeldElsewhere ? std::string("still held by another process")
                                                : "held by another process (waited " +
                                                      std::to_string(kLockWait.count()) + " s)")};
                lockHeldElsewhere = true;
                return FileDescriptor();
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(32));
        }
        lockHeldElsewhere = false;
        return file;
    }

    // The file's bytes for `values`; nullopt when they cannot be written
    // in a form that refresh() reads back. Called with `mutex` held.
    std::optional<plist::Data> encode(Error& error) {
        plist::Value root(std::move(values));
        auto bytes = PropertyListSerialization::data(root, plist::PropertyListFormat::xml, &error);
        values = std::move(*root.asDictionary());
        return bytes;
    }

    // Replaces the file with `bytes`, first moving an unreadable one aside;
    // what was pending is then stored. Called with `mutex` and the lock held.
    bool write(const plist::Data& bytes) {
        if (path.empty()) {
            return false;
        }
        if (unreadable && !moveAside()) {
            return false;
        }
        // A new file the superuser makes in a person's folder is the
        // person's, as its lock is (see made_for_folder_owner.h): left the
        // superuser's, it would be read-only to them, and every change of
        // theirs refused.
        Error error;
        if (!writeAtomically(URL::fileURL(path), bytes, &error)) {
            printLine("UserDefaults: ERROR: The settings file '" + path + "' could not be written: " +
                      error.localizedDescription);
            return false;
        }
        pending.clear();
        readBytes = bytes;
        // The file is this process's own: another one's file replacing it
        // has an identity of its own, as this one is still there while that
        // is made, so it is known by its stamp however soon it comes.
        stamp = look();
        recent = false;
        return true;
    }

    // Renames the unreadable file to "<file>.unreadable" (or ".unreadable.2"
    // and on, never over another file).
    bool moveAside() {
        Error error;
        for (int attempt = 1; attempt <= 100; ++attempt) {
            const std::string aside =
                path + ".unreadable" + (attempt == 1 ? std::string() : "." + std::to_string(attempt));
            if (renameWithoutReplacing(path, aside, &error)) {
                printLine("UserDefaults: The unreadable settings file '" + path + "' was moved aside to '" +
                          aside + "'.");
                unreadable = false;
                return true;
            }
            if (error.code == ENOENT) {
                unreadable = false;  // gone meanwhile: nothing left to keep
                return true;
            }
            if (error.code != EEXIST) {
                break;
            }
        }
        printLine("UserDefaults: ERROR: The unreadable settings file '" + path +
                  "' could not be moved aside: " + error.localizedDescription + ". No change is saved over it.");
        return false;
    }

    // Saves `values` as they are. Called with `mutex` and the lock held.
    bool save() {
        Error error;
        const auto bytes = encode(error);
        return bytes && write(*bytes);
    }
};

namespace {

constexpr const char* kGlobalDomain = "NSGlobalDomain";

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

struct Registry {
    std::map<std::string, std::weak_ptr<UserDefaults::Domain>> domains;
    std::shared_ptr<UserDefaults> standard;
};

Registry& registry() {
    static Registry shared;
    return shared;
}

std::string applicationDomainName() {
    if (auto identifier = Bundle::main().bundleIdentifier(); identifier && isSinglePathComponent(*identifier)) {
        return *identifier;
    }
    if (auto executable = Bundle::main().executableURL()) {
        return executable->lastPathComponent();
    }
    return "ZovChorus";
}

std::string preferencesFile(const std::string& domain) {
    std::string home = FileManager::containerHome();
    if (domain.starts_with("group.")) {
        // Shared by every executable of the group.
        if (auto group = FileManager::defaultManager().containerURLForSecurityApplicationGroupIdentifier(domain)) {
            home = group->path();
        }
    }
    return home.empty() ? std::string() : home + "/Library/Preferences/" + domain + ".plist";
}

// The text's leading number, as the platform reads numbers from texts:
// with a decimal point, whatever the locale.
double leadingNumber(const std::string& text) {
    return ::strtod_l(text.c_str(), nullptr, platform::cLocale());
}

std::int64_t saturatedInteger(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63 is the first double beyond the range; converting it would be undefined.
    if (value >= 9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value < -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

bool textMeansTrue(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        ++at;
    }
    while (at < text.size() && text[at] == '0') {
        ++at;
    }
    if (at == text.size()) {
        return false;
    }
    const char first = asciiUppercase(text[at]);
    return first == 'Y' || first == 'T' || (first >= '1' && first <= '9');
}

}  // namespace

std::shared_ptr<UserDefaults::Domain> UserDefaults::domainNamed(const std::string& name) {
    std::lock_guard lock(registryMutex());
    auto& slot = registry().domains[name];
    if (auto existing = slot.lock()) {
        return existing;
    }
    auto domain = std::make_shared<Domain>();
    domain->name = name;
    domain->path = preferencesFile(name);
    slot = domain;
    return domain;
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    {
        std::lock_guard lock(registryMutex());
        if (registry().standard) {
            return registry().standard;
        }
    }
    auto made = std::make_shared<UserDefaults>(applicationDomainName());
    std::lock_guard lock(registryMutex());
    if (!registry().standard) {
        registry().standard = std::move(made);
    }
    return registry().standard;
}

void UserDefaults::resetStandardUserDefaults() {
    std::lock_guard lock(registryMutex());
    registry().standard.reset();
    registry().domains.clear();
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const std::string& suiteName) {
    if (!isSinglePathComponent(suiteName) || suiteName == kGlobalDomain ||
        suiteName == applicationDomainName()) {
        return nullptr;
    }
    return std::make_shared<UserDefaults>(suiteName);
}

UserDefaults::UserDefaults(std::string domain) : domain_(std::move(domain)), own_(domainNamed(domain_)) {}

void UserDefaults::addSuite(const std::string& suiteName) {
    if (!isSinglePathComponent(suiteName) || suiteName == kGlobalDomain || suiteName == domain_) {
        return;
    }
    auto domain = domainNamed(suiteName);
    std::lock_guard lock(mutex_);
    for (const auto& present : suites_) {
        if (present->name == suiteName) {
            return;
        }
    }
    suites_.push_back(std::move(domain));
}

void UserDefaults::removeSuite(const std::string& suiteName) {
    std::lock_guard lock(mutex_);
    std::erase_if(suites_, [&](const auto& domain) { return domain->name == suiteName; });
}

std::vector<std::shared_ptr<UserDefaults::Domain>> UserDefaults::searchList() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Domain>> list{own_};
    list.insert(list.end(), suites_.begin(), suites_.end());
    return list;
}

std::optional<plist::Value> UserDefaults::objectForKey(const std::string& key) const {
    for (const auto& domain : searchList()) {
        std::lock_guard lock(domain->mutex);
        domain->refresh();
        if (const auto* value = domain->values.find(key)) {
            return *value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) {
        return std::nullopt;
    }
    if (const auto* text = value->asString()) {
        return *text;
    }
    if (value->numberValue()) {
        return value->asBoolean() ? std::string(*value->asBoolean() ? "1" : "0") : value->description();
    }
    return std::nullopt;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) {
        return 0;
    }
    // Integers beyond the signed range saturate like reals, below.
    if (const auto* integer = value->asInteger(); integer != nullptr && integer->signedValue()) {
        return *integer->signedValue();
    }
    if (const auto number = value->numberValue()) {
        return saturatedInteger(*number);
    }
    if (const auto* text = value->asString()) {
        return ::strtoll_l(text->c_str(), nullptr, 10, platform::cLocale());  // saturates on overflow
    }
    return 0;
}

float UserDefaults::floatForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) {
        return 0.0f;
    }
    if (const auto number = value->numberValue()) {
        return static_cast<float>(*number);
    }
    if (const auto* text = value->asString()) {
        return static_cast<float>(leadingNumber(*text));
    }
    return 0.0f;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) {
        return false;
    }
    if (const auto number = value->numberValue()) {
        return *number != 0.0;
    }
    if (const auto* text = value->asString()) {
        return textMeansTrue(*text);
    }
    return false;
}

std::optional<URL> UserDefaults::urlForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    const auto* text = value ? value->asString() : nullptr;
    if (text == nullptr || text->empty()) {
        return std::nullopt;
    }
    if ((*text)[0] == '/') {
        return URL::fileURL(*text);
    }
    if ((*text)[0] == '~') {
        const char* home = std::getenv("HOME");
        return URL::fileURL(std::string(home != nullptr ? home : "") + text->substr(1));
    }
    return URL::string(*text);
}

void UserDefaults::setObject(std::optional<plist::Value> value, const std::string& key) {
    std::lock_guard guard(own_->mutex);
    const auto refuse = [&](const std::string& reason) {
        printLine("UserDefaults: ERROR: The value for the key '" + key + "' cannot be stored in '" + domain_ +
                  "' and is not set: " + reason);
    };
    const auto unreadFile = [&] {
        // Saved now, the change would replace the settings the file holds.
        refuse("its settings file could not be read: " + own_->readFailure->localizedDescription);
    };
    Error lockFailure;
    const FileDescriptor lock = own_->path.empty() ? FileDescriptor() : own_->lock(lockFailure);
    // What the file holds now, with every other process's keys.
    own_->refresh(Domain::Look::doubted);
    if (own_->readFailure) {
        unreadFile();
        return;
    }
    if (!value && !own_->values.contains(key)) {
        return;
    }
    // A settings file that the person may not write (made read-only, say)
    // is written over by no change: the change is refused, as one that
    // the file could not hold is, not kept to be written later.
    if (Error refusal;
        !own_->path.empty() && !WriteDestination::of(own_->path, &refusal) && isReadOnlyRefusal(refusal)) {
        refuse("its settings file '" + own_->path + "' is read-only");
        return;
    }
    // Kept as a change of this process until it is written.
    auto& pending = own_->pending;
    const auto earlier = std::find_if(pending.begin(), pending.end(), [&](const auto& c) { return c.first == key; });
    std::optional<std::optional<plist::Value>> earlierChange;
    if (earlier != pending.end()) {
        earlierChange = earlier->second;
        earlier->second = value;
    } else {
        pending.emplace_back(key, value);
    }
    std::optional<plist::Value> previous;
    if (const plist::Value* present = own_->values.find(key)) {
        previous = *present;
    }
    own_->apply(key, value);
    Error error;
    const auto bytes = own_->encode(error);
    if (!bytes) {
        // Refused now, so that the domain never holds what its file cannot.
        own_->apply(key, previous);
        const auto change = std::find_if(pending.begin(), pending.end(), [&](const auto& c) { return c.first == key; });
        if (earlierChange) {
            change->second = std::move(*earlierChange);
        } else {
            pending.erase(change);
        }
        refuse(error.localizedDescription);
        return;
    }
    if (!lock.isOpen()) {
        // Kept here, as a failed write keeps it: the next change writes it.
        if (!own_->path.empty()) {
            printLine("UserDefaults: ERROR: The settings file '" + own_->path + "' could not be written: " +
                      lockFailure.localizedDescription);
        }
        return;
    }
    // A failed write keeps the value here; the next change writes it again.
    own_->write(*bytes);
}

void UserDefaults::setInteger(std::int64_t value, const std::string& key) {
    setObject(plist::Value::integer(value), key);
}

void UserDefaults::setFloat(float value, const std::string& key) {
    setObject(plist::Value::real(value), key);
}

void UserDefaults::setBool(bool value, const std::string& key) {
    setObject(plist::Value::boolean(value), key);
}

void UserDefaults::setURL(std::optional<URL> value, const std::string& key) {
    setObject(value ? std::optional(plist::Value(value->absoluteString())) : std::nullopt, key);
}

void UserDefaults::removeObject(const std::string& key) { setObject(std::nullopt, key); }

plist::Dictionary UserDefaults::dictionaryRepresentation() const {
    plist::Dictionary merged;
    for (const auto& domain : searchList()) {
        std::lock_guard lock(domain->mutex);
        domain->refresh();
        for (const auto& [key, value] : domain->values) {
            if (!merged.contains(key)) {
                merged.set(key, value);
            }
        }
    }
    return merged;
}

bool UserDefaults::synchronize() {
    std::lock_guard guard(own_->mutex);
    if (own_->path.empty()) {
        return false;
    }
    Error lockFailure;
    const FileDescriptor lock = own_->lock(lockFailure);
    own_->refresh(Domain::Look::doubted);
    return lock.isOpen() && !own_->readFailure && own_->save();
}

}  // namespace platform::foundation
