#include "platform/plist/library_tree.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace platform::plist {

namespace {

struct LibraryMemoryDeleter {
    void operator()(void* memory) const { freeLibraryMemory(memory); }
};
template <typename T>
using Malloced = std::unique_ptr<T, LibraryMemoryDeleter>;

// How many levels the library's own freeing may take at once: it recurses
// once a level.
constexpr int kFreedWhole = 64;

bool isContainer(plist_t node) {
    const plist_type type = plist_get_node_type(node);
    return type == PLIST_ARRAY || type == PLIST_DICT;
}

// A container being walked: its items in the library's order, and what
// the walk learned of them.
class Walked {
public:
    explicit Walked(plist_t node) : node_(node), array_(plist_get_node_type(node) == PLIST_ARRAY) {
        void* raw = nullptr;
        if (array_) {
            plist_array_new_iter(node, &raw);
        } else {
            plist_dict_new_iter(node, &raw);
        }
        iterator_.reset(raw);
    }

    plist_t node() const { return node_; }

    // The next item; null after the last.
    plist_t next() {
        plist_t item = nullptr;
        if (array_) {
            plist_array_next_item(node_, iterator_.get(), &item);
        } else {
            plist_dict_next_item(node_, iterator_.get(), nullptr, &item);
        }
        return item;
    }

    // An item walked, whose freeing recurses `levels` deep: one as deep as
    // the library may go at once is let go of when the walk of this one
    // ends, so that this one stays within it.
    void walked(plist_t item, int levels) {
        if (levels >= kFreedWhole) {
            tall_.push_back(item);
        } else {
            levels_ = std::max(levels_, levels + 1);
        }
    }

    // Lets go of the tall items, which frees them; the levels the freeing
    // of this one then takes.
    int shortened() {
        for (plist_t item : tall_) {
            if (array_) {
                plist_array_item_remove(item);
            } else {
                char* rawKey = nullptr;
                plist_dict_get_item_key(item, &rawKey);
                Malloced<char> key(rawKey);
                plist_dict_remove_item(node_, key.get());
            }
        }
        return levels_;
    }

private:
    plist_t node_;
    bool array_;
    Malloced<void> iterator_;
    int levels_ = 1;
    std::vector<plist_t> tall_;
};

}  // namespace

void freeTree(plist_t root) {
    if (root == nullptr) {
        return;
    }
    // Every container is walked once, its items before it; an item that
    // would take the library's freeing too deep is let go of by its
    // container, as deep as the library may go, so that no freeing goes
    // deeper. Each such item holds that many levels of its own, so few are
    // let go of one by one (each costs its container's length).
    std::vector<Walked> path;
    if (isContainer(root)) {
        path.emplace_back(root);
    }
    while (!path.empty()) {
        if (plist_t item = path.back().next()) {
            if (isContainer(item)) {
                path.emplace_back(item);
            } else {
                path.back().walked(item, 1);
            }
            continue;
        }
        const int levels = path.back().shortened();
        plist_t done = path.back().node();
        path.pop_back();
        if (!path.empty()) {
            path.back().walked(done, levels);
        }
    }
    plist_free(root);
}

}  // namespace platform::plist
