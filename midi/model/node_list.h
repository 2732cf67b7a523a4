#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace zov::node_list {

// The list operations that patterns, tracks and sequences share. Lookups
// scan from the front and stop at the first match.

template <typename Node, typename Match>
std::shared_ptr<Node> findFirst(const std::vector<std::shared_ptr<Node>>& list, Match match) {
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& node) { return match(*node); });
    return found == list.end() ? nullptr : *found;
}

// Removes the first entry that `match` accepts; false when none does.
template <typename Node, typename Match>
bool removeFirst(std::vector<std::shared_ptr<Node>>& list, Match match) {
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& node) { return match(node); });
    if (found == list.end()) {
        return false;
    }
    list.erase(found);
    return true;
}

template <typename Node>
bool holdsIndex(const std::vector<std::shared_ptr<Node>>& list, std::int64_t index) {
    return index >= 0 && static_cast<std::uint64_t>(index) < list.size();
}

// The entry at `index`, or null outside the list.
template <typename Node>
std::shared_ptr<Node> at(const std::vector<std::shared_ptr<Node>>& list, std::int64_t index) {
    return holdsIndex(list, index) ? list[static_cast<std::size_t>(index)] : nullptr;
}

// Removes the entry at `index`; nothing outside the list.
template <typename Node>
void removeAt(std::vector<std::shared_ptr<Node>>& list, std::int64_t index) {
    if (holdsIndex(list, index)) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

}  // namespace zov::node_list
