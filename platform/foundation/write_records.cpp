#include "platform/foundation/write_records.h"

#include "platform/foundation/error.h"
#include "platform/foundation/personal_group.h"
#include "platform/foundation/regular_file.h"
#include "platform/foundation/write_destination.h"
#include "platform/foundation/write_record_store.h"
#include "platform/foundation/writer_temporaries.h"
#include "platform/line_sink.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform::foundation {

namespace {

// The first line of every record.
constexpr std::string_view kSignature = "Zov Chorus write record 2\n";
// The last: a record that lacks it was never whole.
constexpr std::string_view kEnd = "end\n";

// How much of a file its digest reads at either end.
constexpr off_t kDigestedEnd = 64 * 1024;

// The most a record holds: a copy's names and sources, some hundred of them.
constexpr off_t kMostRecordBytes = 1024 * 1024;

// The most files a copy's record names: more than any set of presets has.
constexpr std::size_t kMostCopies = 4096;

// The most bytes a claim holds (see renameOverClaim()).
constexpr std::size_t kMostClaimBytes = 64;

// How many records done a look holds locked before it lets go of them.
constexpr std::size_t kMostHeldAtOnce = 64;

// How many identities a start keeps while it finishes a folder's records.
constexpr std::size_t kMostIdentitiesKept = 1024;

constexpr std::string_view kindName(WriteRecord::Kind kind) {
    switch (kind) {
        case WriteRecord::Kind::replacement: return "replacement";
        case WriteRecord::Kind::claim: return "claim";
        case WriteRecord::Kind::copy: return "copy";
        case WriteRecord::Kind::folder: return "folder";
        case WriteRecord::Kind::pending: return "pending";
    }
    return "";
}

std::string escaped(std::string_view value) {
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

std::optional<FileIdentity> parsedIdentity(std::string_view text) {
    const auto space = text.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    FileIdentity identity;
    const auto size = text.substr(0, space);
    const auto digest = text.substr(space + 1);
    const auto sized = std::from_chars(size.data(), size.data() + size.size(), identity.size);
    const auto digested = std::from_chars(digest.data(), digest.data() + digest.size(), identity.digest, 16);
    if (sized.ec != std::errc() || sized.ptr != size.data() + size.size() || identity.size < 0 ||
        digested.ec != std::errc() || digested.ptr != digest.data() + digest.size()) {
        return std::nullopt;
    }
    return identity;
}

// What the kernel gave the file open at `fd` when it made it, and no copy
// of it has: its number and its birth time, as a record's "born" line
// holds them. None where its file system keeps no birth times.
std::optional<std::string> birthOf(int fd) {
    struct statx file {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &file) != 0 ||
        (file.stx_mask & (STATX_INO | STATX_BTIME)) != (STATX_INO | STATX_BTIME)) {
        return std::nullopt;
    }
    return std::to_string(file.stx_ino) + " " + std::to_string(file.stx_btime.tv_sec) + " " +
           std::to_string(file.stx_btime.tv_nsec);
}

// Says, once in the process, that the steps of writes go unrecorded, and why.
void sayUnrecorded(const Error& why) {
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
        platform::printLine("WARNING: The steps of writes that a file system cannot take in one go are not recorded, "
                            "as the folder for their records ('" +
                            recordStorePath() + "') cannot be used: " + why.localizedDescription +
                            ". What a writer ended in their midst leaves there is not put in order by a later start.");
    }
}

// Whether `name` is an entry's name in a folder, one that leads nowhere
// else: a record acts only on what lies in its own folder.
bool isEntryName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// A record read back: its folder, its kind and its fields.
struct Read {
    std::string folder;
    std::string kind;
    WriteRecord::Fields fields;
    // Whether it found nothing it names at an earlier look in its folder (see
    // Outcome::nothingFound): a claim then takes only its own bytes at its
    // name for itself, not an empty file, which the person may have made
    // there since.
    bool strict = false;

    std::string field(std::string_view key) const {
        const auto found = std::find_if(fields.begin(), fields.end(), [key](const auto& f) { return f.first == key; });
        return found == fields.end() ? std::string() : found->second;
    }
};

// The folder and the kind that the record open at `fd` names, read from
// its head alone (its first lines: the signature, its birth, its folder,
// its kind); none where it names none there.
std::optional<std::pair<std::string, std::string>> headOf(int fd) {
    std::array<char, 16384> head{};
    const ssize_t got = readAt(fd, reinterpret_cast<std::uint8_t*>(head.data()), head.size(), 0);
    std::string_view text(head.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
    if (!text.starts_with(kSignature)) {
        return std::nullopt;
    }
    text.remove_prefix(kSignature.size());
    const auto born = text.find('\n');
    if (born == std::string_view::npos) {
        return std::nullopt;
    }
    text.remove_prefix(born + 1);
    constexpr std::string_view kFolder = "folder ";
    constexpr std::string_view kKind = "kind ";
    const auto end = text.find('\n');
    if (!text.starts_with(kFolder) || end == std::string_view::npos) {
        return std::nullopt;
    }
    std::string folder = unescaped(text.substr(kFolder.size(), end - kFolder.size()));
    text.remove_prefix(end + 1);
    const auto kindEnd = text.find('\n');
    if (!text.starts_with(kKind) || kindEnd == std::string_view::npos) {
        return std::nullopt;
    }
    return std::pair(std::move(folder), unescaped(text.substr(kKind.size(), kindEnd - kKind.size())));
}

// The record open at `fd`, where it is one of this machine's writers': this
// user's, writable by no one else (see onlyItsOwnerMayWrite()), whole, and
// bearing the number and the birth time of its own file (see birthOf()); and
// where the folder and the kind it names are those that `wanted` takes,
// which are read first, so that another's is read no further.
std::optional<Read> readRecord(int fd,
                               const std::function<bool(const std::string& folder, const std::string& kind)>& wanted) {
    struct stat file {};
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != ::geteuid() ||
        file.st_size < static_cast<off_t>(kSignature.size() + kEnd.size()) || file.st_size > kMostRecordBytes ||
        !onlyItsOwnerMayWrite(fd, file)) {
        return std::nullopt;
    }
    if (const auto head = headOf(fd); !head || !wanted(head->first, head->second)) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(file.st_size), '\0');
    if (readAt(fd, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(), 0) !=
            static_cast<ssize_t>(bytes.size()) ||
        !std::string_view(bytes).starts_with(kSignature) || !std::string_view(bytes).ends_with(kEnd)) {
        return std::nullopt;
    }
    std::string_view rest = std::string_view(bytes).substr(kSignature.size());
    rest.remove_suffix(kEnd.size());
    Read read;
    std::string born;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        const auto space = line.find(' ');
        const std::string_view key = line.substr(0, space);
        std::string value = space == std::string_view::npos ? std::string() : unescaped(line.substr(space + 1));
        if (key == "born") {
            born = std::move(value);
        } else if (key == "folder") {
            read.folder = std::move(value);
        } else if (key == "kind") {
            read.kind = std::move(value);
        } else {
            read.fields.emplace_back(key, std::move(value));
        }
    }
    if (born.empty() || birthOf(fd) != born || read.folder.empty()) {
        return std::nullopt;
    }
    return read;
}

// What finishing a record came to.
enum class Outcome {
    // Every file it names is at its own name, or gone where it should.
    done,
    // Another's file stands in the way: the files are left where they are.
    left,
    // Nothing it names, that its writer made, stands in the folder: the
    // folder at its path is another (a stick of the same name mounted there
    // since), or its writer was killed after its last step. Kept for the
    // folder it was written for, for a while.
    nothingFound,
};

// What a start looks at while it finishes the records of one folder: the
// folder, and the identities it has read, each file's once.
class Finishing {
public:
    explicit Finishing(int folder) : folder_(folder) {}

    int folder() const { return folder_; }

    // Whether something stands at the entry `name` of the folder, or at the
    // path `name` (looked at, never followed).
    bool stands(const std::string& name) const {
        struct stat status {};
        return (isEntryName(name) || name.starts_with('/')) &&
               ::fstatat(isEntryName(name) ? folder_ : AT_FDCWD, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    }

    // The identity of the regular file `name` in the folder open at `at`,
    // with its status; none for anything else.
    std::optional<FileIdentity> identityAt(int at, const std::string& name, struct stat* status = nullptr) {
        struct stat found {};
        const FileDescriptor file = openRegularFile(at, name, &found);
        if (!file.isOpen()) {
            return std::nullopt;
        }
        if (status != nullptr) {
            *status = found;
        }
        return identityOfOpen(file.get(), found);
    }

    // The identity of the regular file open at `fd`, of status `status`.
    std::optional<FileIdentity> identityOfOpen(int fd, const struct stat& status) {
        const auto key = std::make_pair(status.st_dev, status.st_ino);
        if (const auto found = identities_.find(key); found != identities_.end() && unchanged(found->second.first, status)) {
            return found->second.second;
        }
        if (identities_.size() >= kMostIdentitiesKept) {
            identities_.clear();
        }
        const auto identity = identityOf(fd);
        identities_[key] = {status, identity};
        return identity;
    }

    // Whether the entry `name` of the folder holds a file of `identity`;
    // its status in `status`.
    bool holds(const std::string& name, const std::optional<FileIdentity>& identity, struct stat* status = nullptr) {
        return identity && isEntryName(name) && identityAt(folder_, name, status) == identity;
    }

    // Notes what became of the record whose steps were to put the writer's
    // file `made` of the folder in place, and gives it back: a record of
    // that file's own making has nothing left to find where that record is
    // done, and leaves the file for it where it is left (see
    // finishPending()).
    Outcome settle(const std::string& made, Outcome outcome) {
        if (outcome != Outcome::nothingFound) {
            settled_[made] = outcome;
        }
        return outcome;
    }
    // What became of the record whose steps put `made` in place, where one
    // was finished at this look.
    std::optional<Outcome> settled(const std::string& made) const {
        const auto found = settled_.find(made);
        return found == settled_.end() ? std::nullopt : std::optional(found->second);
    }

    // Removes the entry `name` of the folder while it holds `identity`.
    void removeHolding(const std::string& name, const std::optional<FileIdentity>& identity) {
        struct stat status {};
        if (holds(name, identity, &status)) {
            (void)removeEntryIfStill(folder_, name, status);
        }
    }

private:
    static bool unchanged(const struct stat& a, const struct stat& b) {
        return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
               a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
               a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    }

    int folder_;
    std::map<std::pair<dev_t, ino_t>, std::pair<struct stat, std::optional<FileIdentity>>> identities_;
    std::map<std::string, Outcome> settled_;
};

// A replacement cut short: the new file is put at its name where the name
// is free, else the old one is; the one that did not take it goes.
Outcome finishReplacement(Finishing& in, const Read& record) {
    const std::string place = record.field("name");
    const std::string aside = record.field("aside");
    const std::string made = record.field("new");
    const auto oldIdentity = parsedIdentity(record.field("old"));
    const auto madeIdentity = parsedIdentity(record.field("made"));
    const bool temporary = record.field("temporary") == "yes";
    if (!isEntryName(place) || !isEntryName(aside) || !hasWriterTemporaryName(aside) || !madeIdentity) {
        return Outcome::done;  // nothing that can be acted on safely
    }
    const int folder = in.folder();
    const bool madeInFolder = isEntryName(made);
    const bool madeIsTemporary = madeInFolder && temporary && hasWriterTemporaryName(made);
    // Put in place, unless the new file still stands where it was made: a
    // file is told by its ends (see FileIdentity), and a large one changed
    // in its middle alone reads as the old one at the name.
    const bool madeStands = madeInFolder ? in.holds(made, madeIdentity) : in.stands(made);
    const bool asideHolds = in.holds(aside, oldIdentity);
    if (!madeStands && in.holds(place, madeIdentity)) {
        in.removeHolding(aside, oldIdentity);
        return Outcome::done;
    }
    if (!in.stands(place)) {
        if (!asideHolds) {
            // The writer never moved the old one aside: another freed the
            // name since, and nothing is put there. A temporary of the
            // writer's that never took it goes.
            if (madeIsTemporary && madeStands) {
                in.removeHolding(made, madeIdentity);
                return Outcome::done;
            }
            return Outcome::nothingFound;
        }
        // Such a file system's rename takes no name in use.
        if (madeInFolder && madeStands && ::renameat(folder, made.c_str(), folder, place.c_str()) == 0) {
            in.removeHolding(aside, oldIdentity);
            return Outcome::done;
        }
        return ::renameat(folder, aside.c_str(), folder, place.c_str()) == 0 ? Outcome::done : Outcome::left;
    }
    if (in.holds(place, oldIdentity)) {
        // The old file never left, or came back: the new one was never put.
        if (madeIsTemporary && madeStands) {
            in.removeHolding(made, madeIdentity);
            return Outcome::done;
        }
        return asideHolds ? Outcome::done : Outcome::nothingFound;
    }
    // Another's file took the name: both are kept where they are.
    return asideHolds || madeIsTemporary ? Outcome::left : Outcome::nothingFound;
}

// What stands at a claim's name.
enum class ClaimFound { none, empty, claim };

// Whether the entry `place` of the folder holds the claim whose bytes are
// `claimHex`, or none at all (the claim made, and its writer killed before
// it wrote them); its status in `status`.
ClaimFound claimAt(int folder, const std::string& place, const std::string& claimHex, struct stat& status) {
    const FileDescriptor file = openRegularFile(folder, place, &status);
    if (!file.isOpen() || status.st_uid != ::geteuid()) {
        return ClaimFound::none;
    }
    if (status.st_size == 0) {
        return ClaimFound::empty;
    }
    std::array<unsigned char, kMostClaimBytes> bytes{};
    const auto size = static_cast<std::size_t>(status.st_size);
    if (size * 2 != claimHex.size() || size > bytes.size() ||
        readAt(file.get(), bytes.data(), size, 0) != static_cast<ssize_t>(size)) {
        return ClaimFound::none;
    }
    return bytesField({bytes.data(), size}) == claimHex ? ClaimFound::claim : ClaimFound::none;
}

// A new name taken through a claim, cut short: the file takes it where the
// claim still holds it; else a writer's temporary that was never put there
// goes, as a write that never said it was done leaves nothing. Another's
// file at the name stays.
Outcome finishClaim(Finishing& in, const Read& record) {
    const std::string place = record.field("name");
    const std::string from = record.field("from");
    const auto madeIdentity = parsedIdentity(record.field("made"));
    const std::string claimHex = record.field("claim");
    const bool temporary = record.field("temporary") == "yes";
    if (!isEntryName(place) || from.empty() || claimHex.empty() || claimHex.size() > 2 * kMostClaimBytes ||
        !madeIdentity) {
        return Outcome::done;
    }
    const int folder = in.folder();
    const bool fromInFolder = isEntryName(from);
    const bool fromHolds = fromInFolder && in.holds(from, madeIdentity);
    const bool fromStands = fromInFolder ? fromHolds : in.stands(from);
    if (!fromStands && in.holds(place, madeIdentity)) {
        return Outcome::done;  // put in place before the writer was killed
    }
    struct stat claimed {};
    const ClaimFound found = claimAt(folder, place, claimHex, claimed);
    // An empty file is the claim, but where what it was made for, of this
    // folder, is gone: then another put it there. What was made for it in
    // another folder may be gone by now with that folder (a writer's own,
    // which its record removes).
    if (found == ClaimFound::claim || (found == ClaimFound::empty && !record.strict && (!fromInFolder || fromHolds))) {
        // A file of another folder stays at its own name, and the claim goes.
        if (fromHolds) {
            if (::renameat(folder, from.c_str(), folder, place.c_str()) == 0) {
                return Outcome::done;
            }
            // A rename that replaces nothing (fusefat 0.3): the claim goes
            // first, as the writer would have done.
            if (errno == EEXIST && removeEntryIfStill(folder, place, claimed) &&
                ::renameat(folder, from.c_str(), folder, place.c_str()) == 0) {
                return Outcome::done;
            }
            return Outcome::left;
        }
        return removeEntryIfStill(folder, place, claimed) || errno == ENOENT ? Outcome::done : Outcome::left;
    }
    if (temporary && fromHolds && hasWriterTemporaryName(from)) {
        in.removeHolding(from, madeIdentity);
        return Outcome::done;
    }
    return Outcome::nothingFound;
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

// Whether the file open at `fd`, of `size` bytes, is what a copy of the
// source `source` (of the identity `identity`) cut short leaves: its
// bytes so far, or zeros alone (bytes the disk had not written when the
// power went). Each is read once, a piece at a time, and no further than
// they tell.
bool isCopyCutShort(Finishing& in, int fd, off_t size, const std::string& source, const FileIdentity& identity) {
    if (size >= identity.size) {
        return false;
    }
    struct stat status {};
    FileDescriptor original = openRegularFile(AT_FDCWD, source, &status);
    if (original.isOpen() && in.identityOfOpen(original.get(), status) != identity) {
        original.close();
    }
    bool zeros = true;
    bool alike = original.isOpen();
    std::array<std::uint8_t, 16384> copy{};
    std::array<std::uint8_t, 16384> from{};
    for (off_t offset = 0; offset < size && (zeros || alike);) {
        const auto want = static_cast<std::size_t>(std::min<off_t>(size - offset, static_cast<off_t>(copy.size())));
        const auto end = copy.begin() + static_cast<std::ptrdiff_t>(want);
        if (readAt(fd, copy.data(), want, offset) != static_cast<ssize_t>(want)) {
            return false;
        }
        zeros = zeros && std::all_of(copy.begin(), end, [](std::uint8_t b) { return b == 0; });
        alike = alike && readAt(original.get(), from.data(), want, offset) == static_cast<ssize_t>(want) &&
                std::equal(copy.begin(), end, from.begin());
        offset += static_cast<off_t>(want);
    }
    return zeros || alike;
}

// Copies written in place, cut short: each that holds less than its
// source (see isCopyCutShort()) goes, so that the next copy makes it whole.
// What holds anything else is another's, or was changed since: it stays,
// and so does anything the record names outside its folder.
Outcome finishCopy(Finishing& in, const Read& record) {
    std::vector<FileDescriptor> folders;
    std::set<std::string> looked;
    std::size_t whole = 0;
    for (std::size_t i = 0; i + 2 < record.fields.size() && looked.size() < kMostCopies; ++i) {
        const auto& [key, file] = record.fields[i];
        if (key != "file" || record.fields[i + 1].first != "source" || record.fields[i + 2].first != "made" ||
            !looked.insert(file).second) {
            continue;
        }
        const std::string& source = record.fields[i + 1].second;
        const auto identity = parsedIdentity(record.fields[i + 2].second);
        auto place = beneath(in.folder(), file);
        if (!identity || !place) {
            continue;
        }
        const auto& [inner, name] = *place;
        struct stat status {};
        const FileDescriptor copy = openRegularFile(inner.get(), name, &status);
        // One as large as its source, or larger, is no copy cut short of it.
        if (!copy.isOpen() || status.st_uid != ::geteuid()) {
            continue;
        }
        if (status.st_size == identity->size) {
            whole += in.identityOfOpen(copy.get(), status) == identity ? 1 : 0;
            continue;
        }
        if (status.st_size > identity->size || !isCopyCutShort(in, copy.get(), status.st_size, source, *identity)) {
            continue;
        }
        if (removeEntryIfStill(inner.get(), name, status)) {
            folders.push_back(std::move(place->first));
        }
    }
    for (const auto& inner : folders) {
        syncFolder(inner.get());
    }
    // Done where a copy cut short was found, or where every copy is whole.
    return !folders.empty() || (whole > 0 && whole == looked.size()) ? Outcome::done : Outcome::nothingFound;
}

// A new file whose writer was killed before it took its name: it goes, as
// a write that never said it was done leaves nothing; one that the record
// of the steps that put it in place (finished before) put there or undid
// is done with, and one that such a record left as it is stays for it.
Outcome finishPending(Finishing& in, const Read& record) {
    const std::string name = record.field("name");
    const auto settled = in.settled(name);
    if (settled == Outcome::left) {
        return Outcome::left;
    }
    struct stat pending {};
    if (isEntryName(name) && hasWriterTemporaryName(name) &&
        ::fstatat(in.folder(), name.c_str(), &pending, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(pending.st_mode) &&
        pending.st_uid == ::geteuid()) {
        return removeEntryIfStill(in.folder(), name, pending) ? Outcome::done : Outcome::left;
    }
    return settled == Outcome::done ? Outcome::done : Outcome::nothingFound;
}

// A writer's own folder whose writer was killed before it removed it: it
// goes, with what it holds.
Outcome finishFolder(Finishing& in, const Read& record) {
    const std::string name = record.field("name");
    struct stat found {};
    if (!isEntryName(name) || !hasWriterTemporaryName(name) ||
        ::fstatat(in.folder(), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
        return Outcome::nothingFound;
    }
    return removeLeftWritersFolder(in.folder(), name) ? Outcome::done : Outcome::left;
}

// Whether `kind` is one this version finishes.
bool isKnownKind(std::string_view kind) {
    return kind == kindName(WriteRecord::Kind::replacement) || kind == kindName(WriteRecord::Kind::claim) ||
           kind == kindName(WriteRecord::Kind::copy) || kind == kindName(WriteRecord::Kind::pending) ||
           kind == kindName(WriteRecord::Kind::folder);
}

Outcome finish(Finishing& in, const Read& record) {
    // What a replacement or a claim came to settles the file it puts in
    // place, for the record of that file's making.
    if (record.kind == kindName(WriteRecord::Kind::replacement)) {
        return in.settle(record.field("new"), finishReplacement(in, record));
    }
    if (record.kind == kindName(WriteRecord::Kind::claim)) {
        return in.settle(record.field("from"), finishClaim(in, record));
    }
    if (record.kind == kindName(WriteRecord::Kind::copy)) {
        return finishCopy(in, record);
    }
    if (record.kind == kindName(WriteRecord::Kind::pending)) {
        return finishPending(in, record);
    }
    return finishFolder(in, record);
}

// A record being finished: its name in the store and its file, held
// locked until it is removed.
struct Held {
    std::string name;
    FileDescriptor file;
    struct stat status {};
};

// A folder whose records are being finished: held open, with what its
// finishing has read and the records done or left.
struct Place {
    FileDescriptor opened;
    std::optional<Finishing> finishing;
    std::vector<Held> done;
    bool sayLeft = false;
};

// Which pass of a look finishes a record of `kind`: those of the steps by
// which a file takes its place first, as they name the temporaries that the
// records of a new file or a writer's own folder name too, and know what
// became of them.
int passOf(std::string_view kind) {
    return kind == kindName(WriteRecord::Kind::pending) || kind == kindName(WriteRecord::Kind::folder) ? 1 : 0;
}

// Whether the record open at `fd` was made longer ago than a record that
// finds nothing it names is kept for (see Outcome::nothingFound).
bool isPastKeeping(int fd) {
    constexpr std::int64_t kKeptSeconds = 30 * 24 * 60 * 60;
    struct statx file {};
    struct timespec now {};
    return ::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &file) == 0 && (file.stx_mask & STATX_BTIME) != 0 &&
           ::clock_gettime(CLOCK_REALTIME, &now) == 0 && now.tv_sec - file.stx_btime.tv_sec > kKeptSeconds;
}

// Finishes the records of the folder open at `folder`, and with `below` of
// every folder below it too (see finishAbandonedRecordsBelow()).
void finishRecordsOf(int folder, bool below) {
    const std::string path = folderPathOf(folder);
    if (path.empty()) {
        return;
    }
    const FileDescriptor store = openRecordStore(false);
    if (!store.isOpen()) {
        return;
    }
    std::map<std::string, Place> places;
    std::size_t held = 0;
    // What was put in order is on the disk before its records go; they go
    // a few at a time, so that no more descriptors are held than that.
    const auto letGo = [&] {
        for (auto& [named, place] : places) {
            if (!place.done.empty()) {
                syncFolder(place.opened.get());
                for (const Held& record : place.done) {
                    (void)removeEntryIfStill(store.get(), record.name, record.status);
                }
                place.done.clear();
            }
        }
        held = 0;
    };
    // Said once for each record: its name says so from now on.
    const auto rename = [&](const std::string& name, std::string_view suffix) {
        const auto dot = name.rfind('.');
        (void)::renameat(store.get(), name.c_str(), store.get(), (name.substr(0, dot) + std::string(suffix)).c_str());
    };
    const auto names = recordNamesOf(store.get(), below ? std::string() : recordKeyOf(path));
    for (const int pass : {0, 1}) {
        const auto wanted = [&](const std::string& named, const std::string& kind) {
            return (named == path || (below && named.starts_with(path + "/"))) && isKnownKind(kind) &&
                   passOf(kind) == pass;
        };
        for (const std::string& name : names) {
            Held record{name, openRegularFile(store.get(), name), {}};
            struct stat named {};
            // Locked, and still at its name: a writer removes its record
            // while it holds the lock, and then lets go of it.
            if (!record.file.isOpen() || ::flock(record.file.get(), LOCK_EX | LOCK_NB) != 0 ||
                ::fstat(record.file.get(), &record.status) != 0 ||
                ::fstatat(store.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                named.st_dev != record.status.st_dev || named.st_ino != record.status.st_ino) {
                continue;  // its writer is still at it, or done
            }
            if (name.ends_with(".making")) {
                // Its writer was killed before it was whole, and took no step.
                if (record.status.st_uid == ::geteuid()) {
                    (void)removeEntryIfStill(store.get(), name, record.status);
                }
                continue;
            }
            auto read = readRecord(record.file.get(), wanted);
            if (!read) {
                continue;  // none of this machine's writers', another folder's, a later version's, or another pass's
            }
            read->strict = name.ends_with(".kept");
            Place& place = places[read->folder];
            if (!place.finishing) {
                // A folder below is reached by the path its writer was given
                // by the kernel, and only where it leads there still.
                place.opened = FileDescriptor(read->folder == path
                                                  ? ::fcntl(folder, F_DUPFD_CLOEXEC, 3)
                                                  : ::open(read->folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (place.opened.isOpen() && folderPathOf(place.opened.get()) != read->folder) {
                    place.opened.close();
                }
                place.finishing.emplace(place.opened.get());
            }
            // A folder that is gone, or leads elsewhere now (a stick not
            // mounted), is waited for as long as one that shows nothing.
            if (!place.opened.isOpen()) {
                if (isPastKeeping(record.file.get())) {
                    (void)removeEntryIfStill(store.get(), name, record.status);
                }
                continue;
            }
            const Outcome outcome = finish(*place.finishing, *read);
            if (outcome == Outcome::done || (outcome == Outcome::nothingFound && isPastKeeping(record.file.get()))) {
                place.done.push_back(std::move(record));
                if (++held == kMostHeldAtOnce) {
                    letGo();
                }
            } else if (outcome == Outcome::left && !name.ends_with(".said")) {
                place.sayLeft = true;
                rename(name, ".said");
            } else if (outcome == Outcome::nothingFound && name.ends_with(".record")) {
                rename(name, ".kept");
            }
        }
    }
    letGo();
    for (const auto& [named, place] : places) {
        if (place.sayLeft) {
            platform::printLine("WARNING: What a write that was cut short left in the folder '" + named +
                                "' could not be put in order: it is left as it is, and tried again at later starts.");
        }
    }
}

// A record's file in the store, once it has its name there: open, locked
// and held for removal by a termination signal.
struct KeptRecord {
    FileDescriptor file;
    std::string name;
    struct stat made {};
    HeldTemporaryFile held;
};

// Gives the text of the record whose file is open at `fd`; none, with errno
// set, where it cannot be had.
using TextOf = std::function<std::optional<std::string>(int fd)>;

// A new name in the store for a record of the folder whose key is `key`.
std::string newRecordName(const std::string& key, std::string_view suffix) {
    const std::string letters = newTemporaryName();
    return key + letters.substr(letters.rfind('-')) + std::string(suffix);
}

// Writes the text that `textOf` gives into the file open at `fd`, and puts
// it on the disk where `sync` is set.
bool fill(int fd, const TextOf& textOf, bool sync) {
    const auto text = textOf(fd);
    return text && writeAll(fd, {reinterpret_cast<const std::uint8_t*>(text->data()), text->size()}) &&
           (!sync || ::fsync(fd) == 0);
}

// A record made without a name, locked and written, and given its name
// only once it is whole: no start ever finds it in the making. None, with
// errno set, where the store's file system or the kernel makes no such
// file or gives it no name (no /proc), or it cannot be written.
std::optional<KeptRecord> keepUnnamed(int store, const std::string& key, const TextOf& textOf, bool sync,
                                      bool heldForTermination) {
    KeptRecord kept;
    kept.file = FileDescriptor(::openat(store, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!kept.file.isOpen() || ::flock(kept.file.get(), LOCK_EX) != 0 || !fill(kept.file.get(), textOf, sync)) {
        return std::nullopt;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(kept.file.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        kept.name = newRecordName(key, ".record");
        // Held for a termination signal from the moment it has a name.
        const TerminationHeld termination;
        if (!termination) {
            errno = EINTR;
            return std::nullopt;
        }
        if (::linkat(AT_FDCWD, self.c_str(), store, kept.name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            if (heldForTermination) {
                kept.held =
                    HeldTemporaryFile(addTemporaryFile(recordStorePath() + "/" + kept.name, kept.file.get(), true));
            }
            if (::fstat(kept.file.get(), &kept.made) != 0) {
                kept.made = {};
            }
            return kept;
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Renames `from` to `to` in the folder open at `folder` unless something
// stands at `to`.
bool renameUnlessTaken(int folder, const std::string& from, const std::string& to) {
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    struct stat taken {};
    if ((errno != EINVAL && errno != ENOSYS) || ::fstatat(folder, to.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = errno == EINVAL || errno == ENOSYS ? EEXIST : errno;
        return false;
    }
    return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0;
}

// A record made under a name of its own (".making"), locked, written and
// renamed once whole, where keepUnnamed() makes none (a home on NFS): a
// writer killed before the rename leaves a file that the next start that
// uses the folder removes unread, as no step was taken after it. One that
// such a start took for left before it was locked is made again.
std::optional<KeptRecord> keepNamed(int store, const std::string& key, const TextOf& textOf, bool sync,
                                    bool heldForTermination) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        KeptRecord kept;
        const std::string making = newRecordName(key, ".making");
        kept.file = FileDescriptor(makeTemporaryFile(
            recordStorePath() + "/" + making,
            [&] { return ::openat(store, making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); },
            kept.made, kept.held));
        if (!kept.file.isOpen()) {
            if (errno == EEXIST) {
                continue;
            }
            return std::nullopt;
        }
        const auto dropped = [&] {
            const int code = errno;
            removeHeldTemporary(store, making, kept.made, kept.held);
            errno = code;
            return std::nullopt;
        };
        if (::flock(kept.file.get(), LOCK_EX) != 0 || !fill(kept.file.get(), textOf, sync)) {
            return dropped();
        }
        for (int named = 0; named < 100; ++named) {
            kept.name = newRecordName(key, ".record");
            const TerminationHeld termination;
            if (!termination) {
                errno = EINTR;
                return dropped();
            }
            if (renameUnlessTaken(store, making, kept.name)) {
                kept.held = heldForTermination ? HeldTemporaryFile(addTemporaryFile(recordStorePath() + "/" + kept.name,
                                                                                    kept.file.get(), true))
                                               : HeldTemporaryFile();
                return kept;
            }
            if (errno != EEXIST) {
                break;
            }
        }
        if (errno != ENOENT) {
            return dropped();
        }
    }
    errno = EEXIST;
    return std::nullopt;
}

// finishAbandonedRecords() and finishAbandonedRecordsBelow().
void finishAbandonedRecordsOf(int folder, bool below) noexcept {
    // Whatever fails here fails this look alone: the records stay for the
    // next, and what uses the folder goes on.
    try {
        finishRecordsOf(folder, below);
    } catch (const std::exception& failure) {
        try {
            platform::printLine(std::string("WARNING: What writes that were cut short left in a folder could not be "
                                            "put in order: ") +
                                failure.what() + ".");
        } catch (...) {
        }
    } catch (...) {
    }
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
    const FileDescriptor file = openRegularFile(folder, name);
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

WriteRecord::WriteRecord(FileDescriptor store, FileDescriptor file, std::string name, const struct stat& made,
                         HeldTemporaryFile held)
    : store_(std::move(store)), file_(std::move(file)), name_(std::move(name)), made_(made), held_(std::move(held)) {}

std::optional<WriteRecord> WriteRecord::write(int folder, Kind kind, const Fields& fields, bool sync) {
    const std::string path = folderPathOf(folder);
    if (path.empty()) {
        sayUnrecorded({"NSPOSIXErrorDomain", ENOENT,
                       "The kernel does not name the folder written in (no /proc, or a path too long)"});
        return std::nullopt;
    }
    Error why;
    FileDescriptor store = openRecordStore(true, &why);
    if (!store.isOpen()) {
        sayUnrecorded(why);
        return std::nullopt;
    }
    // A store whose file system keeps no birth times could not tell its
    // records from copies.
    if (!birthOf(store.get())) {
        sayUnrecorded({"NSPOSIXErrorDomain", ENOTSUP, "Its file system keeps no birth times"});
        return std::nullopt;
    }
    const auto textOf = [&](int fd) -> std::optional<std::string> {
        const auto born = birthOf(fd);
        if (!born) {
            errno = EIO;
            return std::nullopt;
        }
        std::string text(kSignature);
        text += "born " + *born + "\nfolder " + escaped(path) + "\nkind " + std::string(kindName(kind)) + "\n";
        for (const auto& [key, value] : fields) {
            text += key + " " + escaped(value) + "\n";
        }
        text += kEnd;
        // One that a start would not read is not kept.
        if (text.size() > static_cast<std::size_t>(kMostRecordBytes)) {
            errno = EFBIG;
            return std::nullopt;
        }
        return text;
    };
    const std::string key = recordKeyOf(path);
    // A termination signal removes a record together with the files whose
    // steps it stands for, a new file's temporary or a claim; but not a
    // writer's own folder, nor copies written in place, which it leaves:
    // their records stay for the next start.
    const bool heldForTermination = kind != Kind::folder && kind != Kind::copy;
    auto kept = keepUnnamed(store.get(), key, textOf, sync, heldForTermination);
    if (!kept && errno != EINTR) {
        kept = keepNamed(store.get(), key, textOf, sync, heldForTermination);
    }
    if (!kept) {
        if (errno != EINTR) {
            sayUnrecorded(Error::posix(errno));
        }
        return std::nullopt;
    }
    if (sync) {
        syncFolder(store.get());
    }
    return WriteRecord(std::move(store), std::move(kept->file), std::move(kept->name), kept->made,
                       std::move(kept->held));
}

WriteRecord::~WriteRecord() { remove(); }

void WriteRecord::remove() {
    if (!file_.isOpen()) {
        return;
    }
    // While it is still locked: no one finishes the steps it stands for
    // once they are done.
    removeHeldTemporary(store_.get(), name_, made_, held_);
    file_.close();
}

void WriteRecord::keep() {
    held_.forget();
    file_.close();
}

void finishAbandonedRecords(int folder) noexcept { finishAbandonedRecordsOf(folder, false); }

void finishAbandonedRecordsBelow(int folder) noexcept { finishAbandonedRecordsOf(folder, true); }

}  // namespace platform::foundation
