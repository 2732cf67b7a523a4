#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::plist {

class Value;

// A property-list dictionary: text keys, each once, mapped to values.
//
// Entries keep the order in which they were first set, so a dictionary read
// from a file visits its entries in the file's order and one written out
// emits them in the order they were built. Setting an existing key replaces
// its value in place. Equality ignores the order, as the format does.
//
// Lookups, and so set(), take time logarithmic in the number of entries
// whatever the keys: beyond a few entries a sorted index of the keys stands
// beside the ordered entries. A hashed index would take constant time on
// average, but keys chosen to share one hash (which a file from outside may
// hold) would make reading a dictionary of n keys take time in n squared.
// erase() takes linear time.
class Dictionary {
public:
    // One key and its value; defined beside Value, which it holds.
    struct Entry;
    using const_iterator = std::vector<Entry>::const_iterator;

    Dictionary();
    ~Dictionary();
    Dictionary(const Dictionary&);
    Dictionary(Dictionary&&) noexcept;
    Dictionary& operator=(const Dictionary&);
    Dictionary& operator=(Dictionary&&) noexcept;

    std::size_t size() const;
    bool empty() const;

    // The value stored under `key`, or nullptr.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    void set(std::string key, Value value);
    // True when an entry was removed.
    bool erase(std::string_view key);

    const_iterator begin() const;
    const_iterator end() const;

    bool operator==(const Dictionary& other) const;

private:
    // Up to this many entries a plain search is faster than keeping an index.
    static constexpr std::size_t kUnindexedEntries = 8;

    // The position of `key` in entries_, or entries_.size().
    std::size_t position(std::string_view key) const;
    void rebuildIndex();

    std::vector<Entry> entries_;
    // Key to position in entries_; empty while there are few entries.
    // Compared as text, so that lookups by string_view make no string.
    std::map<std::string, std::size_t, std::less<>> index_;
};

}  // namespace platform::plist
