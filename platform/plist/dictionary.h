#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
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
// Lookups, and so set(), take constant time on average: beyond a few
// entries a hashed index of the keys stands beside the ordered entries, so
// that reading a dictionary of n keys takes time linear in n. erase() takes
// linear time.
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
    // Hashes text by content, so that lookups by string_view make no string.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
    };
    // Up to this many entries a plain search is faster than keeping an index.
    static constexpr std::size_t kUnindexedEntries = 8;

    // The position of `key` in entries_, or entries_.size().
    std::size_t position(std::string_view key) const;
    void rebuildIndex();

    std::vector<Entry> entries_;
    // Key to position in entries_; empty while there are few entries.
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> index_;
};

}  // namespace platform::plist
