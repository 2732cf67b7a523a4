#pragma once

#include "platform/audiounit/component_description.h"
#include "platform/error.h"
#include "platform/foundation/url.h"
#include "platform/plist/value.h"
#include "presets/preset_group.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zov {

class ZovPreset;

// The body of a preset and its dictionary, which is both the audio unit's
// full state and the whole content of an ".aupreset" file (an XML property
// list). A patch belongs to one ZovPreset for its whole life.
//
// Used by one thread at a time; reads report to the process-wide preset
// delegate on that thread.
class PresetPatch {
public:
    explicit PresetPatch(ZovPreset& parent) : parent_(parent) {}
    PresetPatch(const PresetPatch&) = delete;
    PresetPatch& operator=(const PresetPatch&) = delete;

    ZovPreset& parent() const { return parent_; }

    // The root dictionary: "version", "type", "manufacturer", "subtype",
    // "number", "name", "data", "count" (the number of groups), "group 0",
    // "group 1", ... in list order, and "link". Leaves every group's params
    // sorted by address.
    platform::plist::Dictionary toDictionary();

    // Replaces `groups` with one group for every entry whose key contains
    // "group" and whose value is a dictionary, and sets the fields whose
    // exact keys are present with a value of their kind and range ("type",
    // "subtype" and "manufacturer" also set the parent's description).
    // Other keys and malformed entries are skipped.
    void fromDictionary(const platform::plist::Dictionary& dict);

    // Writes the dictionary as an XML property list, atomically, into a
    // folder that must exist. Failures are logged; false then, with `error`
    // (when given) saying why.
    bool saveToFile(const platform::foundation::URL& url, platform::Error* error = nullptr);
    // The same as a new file, never over anything: where the name is taken,
    // also meanwhile by another process, it fails with EEXIST, unlogged.
    bool saveToNewFile(const platform::foundation::URL& url, platform::Error* error = nullptr);

    // Reads an XML property list whose top level is a dictionary into the
    // patch. Failures are logged and leave the patch as it was; false then,
    // with `error` (when given) saying why: the system's error where the
    // file is missing or cannot be read (EFBIG: larger than a property list
    // may be), else the reader's.
    bool loadFromFile(const platform::foundation::URL& url, platform::Error* error = nullptr);

    std::int64_t version = 1;
    std::uint32_t type = 0;
    std::uint32_t manufacturer = platform::audiounit::fourCharCode("KVRM");
    std::uint32_t subtype = 0;
    std::int64_t number = 0;
    std::string name = "Preset";
    platform::plist::Data data;
    std::vector<std::unique_ptr<PresetGroup>> groups;
    std::string link;

private:
    bool write(const platform::foundation::URL& url, bool createNew, platform::Error* error);

    ZovPreset& parent_;
};

}  // namespace zov
