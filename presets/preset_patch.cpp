/*
 * Turns the body of a preset into a property-list dictionary and back, and moves that dictionary
 * to and from disk. Both ways of saving share one routine, which serializes first and then either
 * replaces the file or insists on a new one. Loading checks, reads and parses in turn, and hands
 * the dictionary to the patch only when each step has succeeded. Type codes that are read go to
 * the parent preset's description as well as to the patch, so the two must be changed together.
 */
#include "presets/preset_patch.h"

#include "common/log.h"
#include "platform/foundation/data_file.h"
#include "platform/foundation/file_manager.h"
#include "platform/plist/property_list_serialization.h"
#include "presets/preset_value_reading.h"
#include "presets/zov_preset.h"

#include <cerrno>

namespace zov {

using platform::foundation::Error;
using platform::foundation::FileManager;
using platform::foundation::URL;
using platform::plist::Data;
using platform::plist::Dictionary;
using platform::plist::PropertyListFormat;
using platform::plist::PropertyListSerialization;
using platform::plist::Value;

Dictionary PresetPatch::toDictionary() {
    Dictionary dict;
    dict.set("version", Value::integer(version));
    dict.set("type", Value::unsignedInteger(type));
    dict.set("manufacturer", Value::unsignedInteger(manufacturer));
    dict.set("subtype", Value::unsignedInteger(subtype));
    dict.set("number", Value::integer(number));
    dict.set("name", name);
    dict.set("data", data);
    // Reading ignores this entry: fromDictionary finds groups by their keys, so a count that
    // disagrees with them has no effect.
    dict.set("count", Value::integer(static_cast<std::int64_t>(groups.size())));
    for (std::size_t i = 0; i < groups.size(); ++i) {
        dict.set("group " + std::to_string(i), groups[i]->toDictionary());
    }
    dict.set("link", link);
    return dict;
}

void PresetPatch::fromDictionary(const Dictionary& dict) {
    // The parent compares its own description in checkDescription, so each code read below has to
    // land there as well as in the patch.
    auto& description = parent_.componentDescription;
    // Only the groups start afresh. A field whose key is absent keeps its present value, so
    // reading into a used patch can mix old fields with new ones.
    groups.clear();
    for (const auto& [key, entry] : dict) {
        if (key == "version") {
            version = presetSignedInteger(entry).value_or(version);
        } else if (key == "type") {
            // An unusable code, such as 4294967296, leaves both the patch and the description as
            // they were.
            if (const auto code = presetComponentCode(entry)) {
                type = *code;
                description.componentType = *code;
            }
        } else if (key == "manufacturer") {
            if (const auto code = presetComponentCode(entry)) {
                manufacturer = *code;
                description.componentManufacturer = *code;
            }
        } else if (key == "subtype") {
            if (const auto code = presetComponentCode(entry)) {
                subtype = *code;
                description.componentSubType = *code;
            }
        } else if (key == "number") {
            number = presetSignedInteger(entry).value_or(number);
        } else if (key == "name") {
            if (const std::string* text = entry.asString()) {
                name = *text;
            }
        } else if (key == "data") {
            if (const Data* bytes = entry.asData()) {
                data = *bytes;
            }
        } else if (key.find("group") != std::string::npos) {
            // The test above is for a substring, so the number in the key is never parsed: groups
            // are appended in the order in which the dictionary yields its entries.
            if (const Dictionary* groupDict = entry.asDictionary()) {
                groups.push_back(std::make_unique<PresetGroup>());
                groups.back()->fromDictionary(*groupDict);
            }
        } else if (key == "link") {
            if (const std::string* text = entry.asString()) {
                link = *text;
            }
        }
    }
}

bool PresetPatch::saveToFile(const URL& url, Error* reported) { return write(url, false, reported); }

bool PresetPatch::saveToNewFile(const URL& url, Error* reported) { return write(url, true, reported); }

// Both failures, of serializing and of writing, fall through to the shared end, which hands the
// error out. Success returns earlier and leaves the caller's error untouched. Since serializing
// comes first, a patch that cannot be serialized never touches the file.
bool PresetPatch::write(const URL& url, bool createNew, Error* reported) {
    Error error;
    const auto bytes = PropertyListSerialization::data(toDictionary(), PropertyListFormat::xml, &error);
    if (!bytes) {
        safeprint("ZovPreset::saveToFile() : ERROR: Could not serialize.");
    } else if (createNew ? !platform::foundation::writeExclusively(url, *bytes, &error)
                         : !platform::foundation::writeAtomically(url, *bytes, &error)) {
        // A name taken is the caller's to handle (it takes another), not a
        // failure to write.
        if (!(createNew && error.domain == "NSPOSIXErrorDomain" && error.code == EEXIST)) {
            safeprint("ZovPreset::saveToFile() : ERROR: Could not save the file '" + url.path() + "'. (" +
                      error.debugDescription() + ")");
        }
    } else {
        return true;
    }
    // A taken name arrives here too, so the caller can recognise it by its domain and code
    // although nothing was logged.
    if (reported != nullptr) {
        *reported = error;
    }
    return false;
}

bool PresetPatch::loadFromFile(const URL& url, Error* reported) {
    const std::string& path = url.path();
    // Gives a missing file its own message and ENOENT. A file that disappears after this check is
    // caught by the read below.
    if (!FileManager::defaultManager().fileExists(path)) {
        safeprint("ZovPreset::loadFromFile() : ERROR: The path " + path + " does not exist.");
        platform::failWith(reported, ENOENT);
        return false;
    }
    Error error;
    const auto bytes =
        platform::foundation::contentsOfFile(url, PropertyListSerialization::maximumInputSize, &error);
    if (!bytes) {
        safeprint("ZovPreset::loadFromFile() : ERROR: The file is not readable.");
        if (reported != nullptr) {
            *reported = error;
        }
        return false;
    }
    // XML is only the starting value: the reader gets the address of this variable, and the log
    // line below prints whatever it then holds.
    auto format = PropertyListFormat::xml;
    auto root = PropertyListSerialization::propertyList(*bytes, &format, &error);
    // Null covers both a failed parse and a root of another kind. The pointer comes from root,
    // which therefore has to live until fromDictionary is done.
    const Dictionary* dict = root ? root->asDictionary() : nullptr;
    if (dict == nullptr) {
        // Here the parse itself succeeded, for instance on a file whose top level is an array, so
        // there is no reader's error to pass on and one is made.
        if (root) {
            error = Error{"NSCocoaErrorDomain", platform::plist::kPropertyListReadCorruptError,
                          "The property list is not a dictionary."};
        }
        safeprint("ZovPreset::loadFromFile() : ERROR: Could not read the file '" + path +
                  "': " + error.localizedDescription + ", Format: " + std::string(platform::plist::describe(format)));
        if (reported != nullptr) {
            *reported = error;
        }
        return false;
    }
    // Skipped entries are not failures: a dictionary with no known key still loads, returns true
    // and leaves the patch without groups.
    fromDictionary(*dict);
    return true;
}

}  // namespace zov
