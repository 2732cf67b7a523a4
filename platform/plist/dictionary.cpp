/*
 * Keeps entries in a vector in the order of their setting and, once there are more than a few, a
 * sorted map from key to position beside it. Every lookup goes through position(), which searches
 * the vector while the map is empty and the map otherwise. So the map must either be empty or
 * cover every entry with its current position, which set() and erase() see to.
 */
#include "platform/plist/dictionary.h"

#include "platform/plist/value.h"

#include <algorithm>

namespace platform::plist {

// Defined here, where value.h is included: the vector's members need Entry to be complete.
Dictionary::Dictionary() = default;
Dictionary::~Dictionary() = default;
Dictionary::Dictionary(const Dictionary&) = default;
Dictionary::Dictionary(Dictionary&&) noexcept = default;
Dictionary& Dictionary::operator=(const Dictionary&) = default;
Dictionary& Dictionary::operator=(Dictionary&&) noexcept = default;

std::size_t Dictionary::size() const { return entries_.size(); }
bool Dictionary::empty() const { return entries_.empty(); }

Dictionary::const_iterator Dictionary::begin() const { return entries_.begin(); }
Dictionary::const_iterator Dictionary::end() const { return entries_.end(); }

std::size_t Dictionary::position(std::string_view key) const {
    if (index_.empty()) {
        const auto it = std::find_if(entries_.begin(), entries_.end(),
                                     [key](const Entry& entry) { return entry.key == key; });
        return static_cast<std::size_t>(it - entries_.begin());
    }
    const auto it = index_.find(key);
    return it == index_.end() ? entries_.size() : it->second;
}

void Dictionary::rebuildIndex() {
    index_.clear();
    if (entries_.size() <= kUnindexedEntries) {
        return;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        index_.emplace(entries_[i].key, i);
    }
}

const Value* Dictionary::find(std::string_view key) const {
    const std::size_t at = position(key);
    return at == entries_.size() ? nullptr : &entries_[at].value;
}

Value* Dictionary::find(std::string_view key) {
    // The object itself is not const here, so the cast only takes off what the line added.
    return const_cast<Value*>(static_cast<const Dictionary&>(*this).find(key));
}

void Dictionary::set(std::string key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    if (!index_.empty()) {
        // Before the push_back: the key is still to be moved from, and the present size is the
        // position the entry will get.
        index_.emplace(key, entries_.size());
    }
    entries_.push_back(Entry{std::move(key), std::move(value)});
    // Setting the ninth key builds the index for all nine at once; later keys are added one by one
    // above.
    if (index_.empty() && entries_.size() > kUnindexedEntries) {
        rebuildIndex();
    }
}

bool Dictionary::erase(std::string_view key) {
    const std::size_t at = position(key);
    if (at == entries_.size()) {
        return false;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    // Every entry after the removed one has moved down by one, so the stored positions are stale.
    // Going from nine entries to eight drops the index.
    rebuildIndex();
    return true;
}

bool Dictionary::operator==(const Dictionary& other) const {
    if (size() != other.size()) {
        return false;
    }
    // One direction is enough: keys are unique and the sizes equal, so if each key here has its
    // match, the other side has none left over.
    return std::all_of(entries_.begin(), entries_.end(), [&other](const Entry& entry) {
        const Value* match = other.find(entry.key);
        return match != nullptr && *match == entry.value;
    });
}

}  // namespace platform::plist
