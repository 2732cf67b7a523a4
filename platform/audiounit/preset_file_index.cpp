/*
 * Keeps recent folder listings in one mutex-guarded list, newest first. remember() puts a listing
 * at the front, and entry() copies its answer out under the lock. A lookup does not move its
 * folder forward.
 */
#include "platform/audiounit/preset_file_index.h"

namespace platform::audiounit {

PresetFileIndex& PresetFileIndex::shared() {
    static PresetFileIndex index;
    return index;
}

void PresetFileIndex::remember(const std::string& folder,
                               const std::vector<std::pair<std::string, std::string>>& presets) {
    // Filled before locking, so lookups do not wait for the copying.
    Listing listing{folder, {}};
    listing.entries.reserve(presets.size());
    for (const auto& [name, entry] : presets) {
        listing.entries.try_emplace(name, entry);
    }
    std::lock_guard lock(mutex_);
    // Erasing first keeps one listing per folder, so at most one is surplus below.
    std::erase_if(listings_, [&folder](const Listing& kept) { return kept.folder == folder; });
    listings_.push_front(std::move(listing));
    if (listings_.size() > kFolders) {
        listings_.pop_back();
    }
}

std::optional<std::string> PresetFileIndex::entry(const std::string& folder, const std::string& name) const {
    std::lock_guard lock(mutex_);
    for (const Listing& listing : listings_) {
        if (listing.folder == folder) {
            const auto found = listing.entries.find(name);
            return found == listing.entries.end() ? std::nullopt : std::optional(found->second);
        }
    }
    return std::nullopt;
}

}  // namespace platform::audiounit
