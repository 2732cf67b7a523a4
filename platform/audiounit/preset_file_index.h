#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::audiounit {

// Where the presets of the folders listed last lie: for each preset name,
// the folder's entry that held it, as the listing found it.
//
// A preset is found by its name. "<name>.aupreset" is one look at the disk,
// but a preset whose extension is written in other letters is found only in
// a listing of its folder; with the listing kept here, finding it again is
// one look at its entry, and a host that selects every preset of a large
// folder pays for one listing instead of one per preset. What is kept may
// be stale: callers check that the entry is still there.
//
// Kept for the few folders listed last. Any thread.
class PresetFileIndex {
public:
    static PresetFileIndex& shared();

    // What a listing of `folder` found, in the listing's order: the
    // name of each preset and the entry that holds it. Of entries with
    // the same name the first is kept. Replaces what `folder` held.
    void remember(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& presets);
    // The entry that held `name` when `folder` was listed last; nullopt
    // when it was not listed lately, or held no such preset.
    std::optional<std::string> entry(const std::string& folder, const std::string& name) const;

private:
    // The user and the factory folder of a unit, and some to spare.
    static constexpr std::size_t kFolders = 8;

    struct Listing {
        std::string folder;
        std::unordered_map<std::string, std::string> entries;  // preset name → entry
    };

    mutable std::mutex mutex_;
    std::list<Listing> listings_;  // the latest first
};

}  // namespace platform::audiounit
