#include "platform/plist/dictionary.h"

#include "platform/plist/value.h"

#include <algorithm>

namespace platform::plist {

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

const Value* Dictionary::find(std::string_view key) const {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [key](const Entry& entry) { return entry.key == key; });
    return it == entries_.end() ? nullptr : &it->value;
}

Value* Dictionary::find(std::string_view key) {
    return const_cast<Value*>(static_cast<const Dictionary&>(*this).find(key));
}

void Dictionary::set(std::string key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    entries_.push_back(Entry{std::move(key), std::move(value)});
}

bool Dictionary::erase(std::string_view key) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [key](const Entry& entry) { return entry.key == key; });
    if (it == entries_.end()) {
        return false;
    }
    entries_.erase(it);
    return true;
}

bool Dictionary::operator==(const Dictionary& other) const {
    if (size() != other.size()) {
        return false;
    }
    return std::all_of(entries_.begin(), entries_.end(), [&other](const Entry& entry) {
        const Value* match = other.find(entry.key);
        return match != nullptr && *match == entry.value;
    });
}

}  // namespace platform::plist
