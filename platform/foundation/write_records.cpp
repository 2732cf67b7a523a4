#include "platform/foundation/write_records.h"

#include "platform/foundation/folder_entries.h"
#include "platform/foundation/personal_group.h"
#include "platform/foundation/write_destination.h"
#include "platform/foundation/writer_temporaries.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform::foundation {

namespace {

// The first line of every record: what no one but these writers writes.
constexpr std::string_view kSignature = "Zov Chorus write record 1\n";

// How much of a file its digest reads at either end.
constexpr off_t kDigestedEnd = 64 * 1024;

// The most a record holds: a copy's names and sources, some hundred of them.
constexpr off_t kMostRecordBytes = 4 * 1024 * 1024;

constexpr std::string_view kindName(WriteRecord::Kind kind) {
    switch (kind) {
        case WriteRecord::Kind::replacement: return "replacement";
        case WriteRecord::Kind::claim: return "claim";
        case WriteRecord::Kind::copy: return "copy";
        case WriteRecord::Kind::staging: return "staging";
        case WriteRecord::Kind::folder: return "folder";
        case WriteRecord::Kind::pending: return "pending";
    }
    return "";
}

std::string escaped(const std::string& value) {
    std::string text;
    for (const char c : value) {
        text += c == '\\' ? std::string("\\\\") : c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return text;
}

std::string unescaped(std::string_view text) {
    std::string value;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            value += text[++i] == 'n' ? '\n' : text[i];
        } else {
            value += text[i];
        }
    }
    return value;
}

// 64-bit FNV-1a of `count` bytes at `offset` of the file open at `fd`,
// folded into `hash`. False where the file could not be read so far.
bool digestRange(int fd, off_t offset, off_t count, std::uint64_t& hash) {
    std::array<std::uint8_t, 16384> chunk{};
    while (count > 0) {
        const auto want = static_cast<std::size_t>(std::min<off_t>(count, static_cast<off_t>(chunk.size())));
        const ssize_t got = readAt(fd, chunk.data(), want, offset);
        if (got != static_cast<ssize_t>(want)) {
            return false;
        }
        for (std::size_t i = 0; i < want; ++i) {
            hash = (hash ^ chunk[i]) * 0x100000001b3ULL;
        }
        offset += static_cast<off_t>(want);
        count -= static_cast<off_t>(want);
    }
    return true;
}

// The file `name` of the folder open at `folder`, opened to be read
// without following a link or waiting for a pipe's writer.
FileDescriptor openToRead(int folder, const std::string& name) {
    return FileDescriptor(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

std::optional<FileIdentity> parsedIdentity(std::string_view text) {
    const auto space = text.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    FileIdentity identity;
    const auto size = text.substr(0, space);
    const auto digest = text.substr(space + 1);
    if (std::from_chars(size.data(), size.data() + size.size(), identity.size).ec != std::errc() ||
        std::from_chars(digest.data(), digest.data() + digest.size(), identity.digest, 16).ec != std::errc()) {
        return std::nullopt;
    }
    return identity;
}

// A record read back: its kind and fields.
struct Read {
    std::string kind;
    WriteRecord::Fields fields;

    std::string field(std::string_view key) const {
        const auto found = std::find_if(fields.begin(), fields.end(), [key](const auto& f) { return f.first == key; });
        return found == fields.end() ? std::string() : found->second;
    }
};

// The record open at `fd`, where it is one: this user's, writable by no
// one else (see onlyItsOwnerMayWrite()), and beginning with the signature.
std::optional<Read> readRecord(int fd) {
    struct stat file {};
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != ::geteuid() ||
        file.st_size < static_cast<off_t>(kSignature.size()) || file.st_size > kMostRecordBytes ||
        !onlyItsOwnerMayWrite(fd, file)) {
        return std::nullopt;
    }
    // The signature first: a temporary's bytes are read no further.
    std::string bytes(kSignature.size(), '\0');
    if (readAt(fd, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(), 0) !=
            static_cast<ssize_t>(bytes.size()) ||
        bytes != kSignature) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(file.st_size));
    const std::size_t after = bytes.size() - kSignature.size();
    if (readAt(fd, reinterpret_cast<std::uint8_t*>(bytes.data()) + kSignature.size(), after,
               static_cast<off_t>(kSignature.size())) != static_cast<ssize_t>(after)) {
        return std::nullopt;
    }
    Read read;
    std::string_view rest = std::string_view(bytes).substr(kSignature.size());
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        if (end == std::string_view::npos) {
            return std::nullopt;  // cut short: never whole on the disk
        }
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        const auto space = line.find(' ');
        const std::string key(line.substr(0, space));
        const std::string value = space == std::string_view::npos ? std::string() : unescaped(line.substr(space + 1));
        if (key == "kind") {
            read.kind = value;
        } else {
            read.fields.emplace_back(key, value);
        }
    }
    return read;
}

// Whether `name` is an entry's name in a folder, one that leads nowhere
// else: on a stick or a share every file is the user's, so a record that
// someone else put there reads as the user's own, and what it names is
// acted on only where it lies in the record's folder.
bool isEntryName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Where a record names a file: by its name in the record's folder, or by
// a path (one that begins with '/'), which is looked at but never renamed
// nor removed (see isEntryName()).
struct Named {
    int folder;
    std::string name;
    bool inFolder;
};

Named named(int folder, const std::string& value) {
    return isEntryName(value) ? Named{folder, value, true} : Named{AT_FDCWD, value, false};
}

bool stands(const Named& item) {
    struct stat status {};
    return ::fstatat(item.folder, item.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool holds(const Named& item, const std::optional<FileIdentity>& identity) {
    return identity && identityOf(item.folder, item.name) == identity;
}

// Removes `item` while it still holds `identity`.
void removeHolding(const Named& item, const std::optional<FileIdentity>& identity) {
    if (holds(item, identity)) {
        (void)::unlinkat(item.folder, item.name.c_str(), 0);
    }
}

// A replacement cut short: the new file is put at its name where the name
// is free, else the old one is; the one that did not take it goes. Done
// unless the name holds a file that is neither.
bool finishReplacement(int folder, const Read& record) {
    const Named place{folder, record.field("name"), true};
    const Named aside{folder, record.field("aside"), true};
    const Named made = named(folder, record.field("new"));
    const auto oldIdentity = parsedIdentity(record.field("old"));
    const auto madeIdentity = parsedIdentity(record.field("made"));
    if (!isEntryName(place.name) || !hasWriterTemporaryName(aside.name) || !madeIdentity) {
        return true;  // nothing that can be acted on safely
    }
    // Put in place, unless the new file still stands where it was made: a
    // file is told by its ends (see FileIdentity), and a large one changed
    // in its middle alone reads as the old one at the name.
    if (!holds(made, madeIdentity) && holds(place, madeIdentity)) {
        removeHolding(aside, oldIdentity);
        return true;
    }
    if (!stands(place)) {
        // Such a file system's rename takes no name in use.
        if (made.inFolder && holds(made, madeIdentity) &&
            ::renameat(made.folder, made.name.c_str(), folder, place.name.c_str()) == 0) {
            removeHolding(aside, oldIdentity);
            return true;
        }
        if (holds(aside, oldIdentity)) {
            return ::renameat(folder, aside.name.c_str(), folder, place.name.c_str()) == 0;
        }
        return true;
    }
    if (holds(place, oldIdentity)) {
        // The old file never left, or came back: the new one was never put.
        if (made.inFolder && hasWriterTemporaryName(made.name)) {
            removeHolding(made, madeIdentity);
        }
        return true;
    }
    return false;  // another's file took the name: both are kept where they are
}

// Whether the name `place` holds the claim that `record` stands for: the
// claim's bytes, or none at all (the claim made, and its writer killed
// before it wrote them).
bool holdsClaim(const Named& place, const std::string& claimHex) {
    struct stat status {};
    if (::fstatat(place.folder, place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid()) {
        return false;
    }
    if (status.st_size == 0) {
        return true;
    }
    if (status.st_size * 2 != static_cast<off_t>(claimHex.size())) {
        return false;
    }
    const FileDescriptor file = openToRead(place.folder, place.name);
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    if (!file.isOpen() || readAt(file.get(), reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(), 0) !=
                              static_cast<ssize_t>(bytes.size())) {
        return false;
    }
    return bytesField({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}) == claimHex;
}

// A new name taken through a claim, cut short: the file takes it where the
// claim still holds it; else a writer's temporary that was never put there
// goes, as a write that never said it was done leaves nothing. Another's
// file at the name stays.
bool finishClaim(int folder, const Read& record) {
    const Named place{folder, record.field("name"), true};
    const Named from = named(folder, record.field("from"));
    const auto madeIdentity = parsedIdentity(record.field("made"));
    const std::string claim = record.field("claim");
    const bool temporary = record.field("temporary") == "yes";
    if (!isEntryName(place.name) || from.name.empty() || claim.empty() || !madeIdentity) {
        return true;
    }
    if (!stands(from) && holds(place, madeIdentity)) {
        return true;  // put in place before the writer was killed
    }
    if (holdsClaim(place, claim)) {
        // A file of another folder stays at its own name, and the claim goes.
        if (from.inFolder && holds(from, madeIdentity)) {
            if (::renameat(from.folder, from.name.c_str(), folder, place.name.c_str()) == 0) {
                return true;
            }
            // A rename that replaces nothing (fusefat 0.3): the claim goes
            // first, as the writer would have done.
            if (errno == EEXIST && ::unlinkat(folder, place.name.c_str(), 0) == 0) {
                return ::renameat(from.folder, from.name.c_str(), folder, place.name.c_str()) == 0;
            }
            return false;
        }
        return ::unlinkat(folder, place.name.c_str(), 0) == 0 || errno == ENOENT;
    }
    if (temporary && from.inFolder) {
        removeHolding(from, madeIdentity);
    }
    return true;
}

// Whether the file open at `fd`, of `size` bytes, is what a copy of the
// source `source` (of the identity `identity`) cut short leaves: its
// bytes so far, or zeros alone (bytes the disk had not written when the
// power went).
bool isCopyCutShort(int fd, off_t size, const std::string& source, const FileIdentity& identity) {
    if (size > identity.size) {
        return false;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (readAt(fd, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(), 0) != static_cast<ssize_t>(size)) {
        return false;
    }
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; })) {
        return true;
    }
    // A record found on a stick may be anyone's: what it names as the
    // source is opened only where it is a file, as a device may act on
    // being opened (a tape rewinds).
    struct stat kind {};
    if (::fstatat(AT_FDCWD, source.c_str(), &kind, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(kind.st_mode)) {
        return false;
    }
    const FileDescriptor original = openToRead(AT_FDCWD, source);
    std::string head(bytes.size(), '\0');
    return original.isOpen() && identityOf(original.get()) == identity &&
           readAt(original.get(), reinterpret_cast<std::uint8_t*>(head.data()), head.size(), 0) ==
               static_cast<ssize_t>(size) &&
           head == bytes;
}

// The folder that holds `path` (names joined by '/') below the folder open
// at `folder`, reached without following a link, with the last name in
// it: none where the path leads anywhere else (see isEntryName()).
std::optional<std::pair<FileDescriptor, std::string>> beneath(int folder, std::string_view path) {
    FileDescriptor inner(::fcntl(folder, F_DUPFD_CLOEXEC, 3));
    for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/')) {
        const std::string name(path.substr(0, slash));
        if (!inner.isOpen() || !isEntryName(name)) {
            return std::nullopt;
        }
        inner = FileDescriptor(::openat(inner.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        path.remove_prefix(slash + 1);
    }
    if (!inner.isOpen() || !isEntryName(path)) {
        return std::nullopt;
    }
    return std::make_pair(std::move(inner), std::string(path));
}

// Copies written in place, cut short: each that holds less than its
// source (see isCopyCutShort()) goes, so that the next copy makes it whole.
// What holds anything else is another's, or was changed since: it stays,
// and so does anything the record names outside its folder.
bool finishCopy(int folder, const Read& record) {
    std::vector<FileDescriptor> folders;
    for (std::size_t i = 0; i + 2 < record.fields.size(); ++i) {
        const auto& [key, file] = record.fields[i];
        if (key != "file" || record.fields[i + 1].first != "source" || record.fields[i + 2].first != "made") {
            continue;
        }
        const std::string& source = record.fields[i + 1].second;
        const auto identity = parsedIdentity(record.fields[i + 2].second);
        auto place = beneath(folder, file);
        if (!identity || !place) {
            continue;
        }
        const auto& [inner, name] = *place;
        const FileDescriptor copy = openToRead(inner.get(), name);
        struct stat status {};
        if (!copy.isOpen() || ::fstat(copy.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != ::geteuid() || identityOf(copy.get()) == identity ||
            !isCopyCutShort(copy.get(), status.st_size, source, *identity)) {
            continue;
        }
        if (removeEntryIfStill(inner.get(), name, status)) {
            folders.push_back(std::move(place->first));
        }
    }
    for (const auto& inner : folders) {
        syncFolder(inner.get());
    }
    return true;
}

// A new file whose writer was killed before it took its name: it goes, as
// a write that never said it was done leaves nothing.
bool finishPending(int folder, const Read& record) {
    const std::string name = record.field("name");
    struct stat pending {};
    if (hasWriterTemporaryName(name) && ::fstatat(folder, name.c_str(), &pending, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(pending.st_mode) && pending.st_uid == ::geteuid()) {
        (void)::unlinkat(folder, name.c_str(), 0);
    }
    return true;
}

// A writer's own folder whose writer was killed before the record in it
// was whole (see StagingFolder): it goes, while its writer's lock on it
// is free, where it holds nothing but what that record's name finds. One
// that holds more is told by the record in it (see holdsStagingRecord()).
bool finishFolder(int folder, const Read& record) {
    const std::string name = record.field("name");
    const std::string inner = record.field("record");
    if (!hasWriterTemporaryName(name) || !hasWriterTemporaryName(inner)) {
        return true;
    }
    const FileDescriptor made(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!made.isOpen() || ::fstat(made.get(), &status) != 0 || status.st_uid != ::geteuid() ||
        ::flock(made.get(), LOCK_EX | LOCK_NB) != 0) {
        return true;
    }
    const auto names = entryNames(made.get());
    if (!names || names->size() > 1 || (names->size() == 1 && names->front() != inner)) {
        return true;
    }
    struct stat innerStatus {};
    if (!names->empty() && (::fstatat(made.get(), inner.c_str(), &innerStatus, AT_SYMLINK_NOFOLLOW) != 0 ||
                            !S_ISREG(innerStatus.st_mode) || innerStatus.st_uid != ::geteuid() ||
                            ::unlinkat(made.get(), inner.c_str(), 0) != 0)) {
        return true;
    }
    (void)removeEntryIfStill(folder, name, status);
    return true;
}

}  // namespace

std::optional<FileIdentity> identityOf(int fd) {
    struct stat file {};
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
        return std::nullopt;
    }
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const off_t head = std::min(file.st_size, kDigestedEnd);
    const off_t tailStart = std::max(head, file.st_size - kDigestedEnd);
    if (!digestRange(fd, 0, head, hash) || !digestRange(fd, tailStart, file.st_size - tailStart, hash)) {
        return std::nullopt;
    }
    return FileIdentity{file.st_size, hash};
}

std::optional<FileIdentity> identityOf(int folder, const std::string& name) {
    const FileDescriptor file = openToRead(folder, name);
    return file.isOpen() ? identityOf(file.get()) : std::nullopt;
}

std::string identityField(const FileIdentity& identity) {
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(identity.digest));
    return std::to_string(identity.size) + " " + digest;
}

std::string bytesField(std::span<const unsigned char> bytes) {
    std::string hex;
    for (const unsigned char byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

WriteRecord::WriteRecord(FileDescriptor folder, FileDescriptor file, std::string name, const struct stat& made,
                         HeldTemporaryFile held)
    : folder_(std::move(folder)), file_(std::move(file)), name_(std::move(name)), made_(made), held_(std::move(held)) {}

std::optional<WriteRecord> WriteRecord::write(int folder, const std::string& folderPath, Kind kind,
                                              const Fields& fields, bool sync, Error* error) {
    FileDescriptor held(::fcntl(folder, F_DUPFD_CLOEXEC, 3));
    if (!held.isOpen()) {
        failWith(error, errno);
        return std::nullopt;
    }
    auto made = createNamedTemporary(folder, folderPath, 0600, true, error);
    if (!made) {
        return std::nullopt;
    }
    WriteRecord record(std::move(held), std::move(made->file), std::move(made->name), made->made,
                       std::move(made->held));
    std::string text(kSignature);
    text += "kind " + std::string(kindName(kind)) + "\n";
    for (const auto& [key, value] : fields) {
        text += key + " " + escaped(value) + "\n";
    }
    if (!writeAll(record.file_.get(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}) ||
        (sync && ::fsync(record.file_.get()) != 0)) {
        failWith(error, errno);
        return std::nullopt;  // removed as it goes
    }
    if (sync) {
        syncFolder(folder);
    }
    return record;
}

WriteRecord::~WriteRecord() { remove(); }

void WriteRecord::remove() {
    if (!file_.isOpen()) {
        return;
    }
    // While it is still locked: no one finishes the steps it stands for
    // once they are done. A Windows share refuses to remove a file that is
    // open (EBUSY): there it is closed first.
    if (!removeHeldTemporary(folder_.get(), name_, made_, held_) && errno == EBUSY) {
        file_.close();
        HeldTemporaryFile none;
        removeHeldTemporary(folder_.get(), name_, made_, none);
    }
    file_.close();
}

void WriteRecord::keep() {
    held_.forget();
    file_.close();
}

bool writeStagingRecord(int folder, const std::string& name) {
    // Not held for a termination signal: it goes with its folder, which
    // one that it leaves is told by.
    auto made = createNamedTemporary(folder, {}, 0600, false, nullptr, name);
    if (!made) {
        return false;
    }
    const std::string text = std::string(kSignature) + "kind " + std::string(kindName(WriteRecord::Kind::staging)) + "\n";
    return writeAll(made->file.get(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

bool holdsStagingRecord(int folder) {
    const auto names = entryNames(folder);
    if (!names) {
        return false;
    }
    return std::any_of(names->begin(), names->end(), [folder](const std::string& name) {
        struct stat found {};
        if (!hasWriterTemporaryName(name) || ::fstatat(folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(found.st_mode)) {
            return false;
        }
        const FileDescriptor file = openToRead(folder, name);
        const auto record = file.isOpen() ? readRecord(file.get()) : std::nullopt;
        return record && record->kind == kindName(WriteRecord::Kind::staging);
    });
}

bool finishAbandonedRecord(int folder, const std::string& name) {
    // Opened only when it is a regular file: opening a person's device or
    // FIFO may do something.
    struct stat found {};
    if (::fstatat(folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(found.st_mode)) {
        return false;
    }
    const FileDescriptor file = openToRead(folder, name);
    if (!file.isOpen() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        return false;  // not a file, or its writer is still at it
    }
    const auto record = readRecord(file.get());
    if (!record || record->kind == kindName(WriteRecord::Kind::staging)) {
        return false;
    }
    bool done = true;
    if (record->kind == kindName(WriteRecord::Kind::replacement)) {
        done = finishReplacement(folder, *record);
    } else if (record->kind == kindName(WriteRecord::Kind::claim)) {
        done = finishClaim(folder, *record);
    } else if (record->kind == kindName(WriteRecord::Kind::copy)) {
        done = finishCopy(folder, *record);
    } else if (record->kind == kindName(WriteRecord::Kind::pending)) {
        done = finishPending(folder, *record);
    } else if (record->kind == kindName(WriteRecord::Kind::folder)) {
        done = finishFolder(folder, *record);
    }
    struct stat held {};
    if (done && ::fstat(file.get(), &held) == 0) {
        (void)removeEntryIfStill(folder, name, held);
    }
    syncFolder(folder);
    return true;
}

}  // namespace platform::foundation
