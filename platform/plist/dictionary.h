#pragma once

#include <cstddef>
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
    std::vector<Entry> entries_;
};

}  // namespace platform::plist
