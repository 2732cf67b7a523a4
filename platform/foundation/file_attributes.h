#pragma once

#include "platform/foundation/date.h"

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace platform::foundation {

// The name of one file-system attribute, as the file manager reports it.
struct FileAttributeKey {
    std::string rawValue;

    static const FileAttributeKey type;                   // text, one of the FileType* values
    static const FileAttributeKey size;                   // bytes
    static const FileAttributeKey modificationDate;       // Date
    static const FileAttributeKey creationDate;           // Date; absent where the file system keeps none
    static const FileAttributeKey referenceCount;         // hard links
    static const FileAttributeKey systemNumber;           // device of the file system
    static const FileAttributeKey systemFileNumber;       // inode
    static const FileAttributeKey posixPermissions;       // mode bits 07777
    static const FileAttributeKey ownerAccountID;
    static const FileAttributeKey groupOwnerAccountID;
    static const FileAttributeKey ownerAccountName;       // only when the user is known
    static const FileAttributeKey groupOwnerAccountName;  // only when the group is known

    auto operator<=>(const FileAttributeKey&) const = default;
};

inline const FileAttributeKey FileAttributeKey::type{"NSFileType"};
inline const FileAttributeKey FileAttributeKey::size{"NSFileSize"};
inline const FileAttributeKey FileAttributeKey::modificationDate{"NSFileModificationDate"};
inline const FileAttributeKey FileAttributeKey::creationDate{"NSFileCreationDate"};
inline const FileAttributeKey FileAttributeKey::referenceCount{"NSFileReferenceCount"};
inline const FileAttributeKey FileAttributeKey::systemNumber{"NSFileSystemNumber"};
inline const FileAttributeKey FileAttributeKey::systemFileNumber{"NSFileSystemFileNumber"};
inline const FileAttributeKey FileAttributeKey::posixPermissions{"NSFilePosixPermissions"};
inline const FileAttributeKey FileAttributeKey::ownerAccountID{"NSFileOwnerAccountID"};
inline const FileAttributeKey FileAttributeKey::groupOwnerAccountID{"NSFileGroupOwnerAccountID"};
inline const FileAttributeKey FileAttributeKey::ownerAccountName{"NSFileOwnerAccountName"};
inline const FileAttributeKey FileAttributeKey::groupOwnerAccountName{"NSFileGroupOwnerAccountName"};

// Values of FileAttributeKey::type.
inline constexpr const char* FileTypeRegular = "NSFileTypeRegular";
inline constexpr const char* FileTypeDirectory = "NSFileTypeDirectory";
inline constexpr const char* FileTypeSymbolicLink = "NSFileTypeSymbolicLink";
inline constexpr const char* FileTypeSocket = "NSFileTypeSocket";
inline constexpr const char* FileTypeCharacterSpecial = "NSFileTypeCharacterSpecial";
inline constexpr const char* FileTypeBlockSpecial = "NSFileTypeBlockSpecial";
inline constexpr const char* FileTypeUnknown = "NSFileTypeUnknown";

// One attribute value: a number, a text or a date.
using FileAttributeValue = std::variant<std::int64_t, std::string, Date>;
using FileAttributes = std::map<FileAttributeKey, FileAttributeValue>;

// Text forms for diagnostics: a number in decimal, a text as it stands, a
// date as describe(Date); a dictionary as "[key: value, key: value]" in key
// order ("[:]" when empty).
std::string describe(const FileAttributeValue& value);
std::string describe(const FileAttributes& attributes);

}  // namespace platform::foundation
