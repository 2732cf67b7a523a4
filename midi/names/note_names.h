#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zov {

// The 128 key names ("C-2" ... "G8", sharps only), with the key a name
// denotes and whether a key is a black one.
class NoteNames {
public:
    NoteNames();

    // The first key whose name equals `key` exactly (case included); -1
    // when none does ("c3", "Db1", "").
    std::int64_t getKeyNumber(std::string_view key) const;

    // Whether the name of `key` holds "#"; false outside 0...127 (and past
    // the end of `values`, should an owner have shortened it).
    bool isBlackKey(std::int64_t key) const;

    // By key number; its owner may replace it.
    std::vector<std::string> values;
};

// The library's one NoteNames, made on first use (thread-safe). Whoever
// replaces its values while another thread reads them orders the access.
NoteNames& noteNames();

}  // namespace zov
