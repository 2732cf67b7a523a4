#include "platform/plist/library_tree.h"

#include "platform/plist/property_list_serialization.h"
#include "platform/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace platform::plist {

namespace {

struct MallocDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using Malloced = std::unique_ptr<T, MallocDeleter>;

struct Reading {
    const std::vector<DateElement>& dates;  // what the document's date elements hold, in its order
    int maximumDepth = 0;
    Error* error = nullptr;

    std::nullopt_t fail(std::string description) const {
        if (error != nullptr) {
            *error = Error{"NSCocoaErrorDomain", kPropertyListReadCorruptError, std::move(description)};
        }
        return std::nullopt;
    }
};

bool renderedNegative(plist_t node) {
    plist_t copy = plist_copy(node);
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(copy, &xml, &length);
    const bool negative = xml != nullptr && std::strstr(xml, "<integer>-") != nullptr;
    plist_to_xml_free(xml);
    freeTree(copy);
    return negative;
}

// `depth`: the containers around `node`.
std::optional<Value> makeValue(plist_t node, const Reading& reading, int depth);

std::optional<Value> makeDictionary(plist_t node, const Reading& reading, int depth) {
    Dictionary dictionary;
    plist_dict_iter raw = nullptr;
    plist_dict_new_iter(node, &raw);
    Malloced<void> iterator(raw);
    for (;;) {
        char* rawKey = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator.get(), &rawKey, &item);
        Malloced<char> key(rawKey);
        if (item == nullptr || key == nullptr) {
            break;
        }
        if (!isXmlText(key.get())) {
            return reading.fail("The property list holds a key that is not valid UTF-8.");
        }
        auto value = makeValue(item, reading, depth + 1);
        if (!value) {
            return std::nullopt;
        }
        dictionary.set(key.get(), std::move(*value));
    }
    return Value(std::move(dictionary));
}

std::optional<Value> makeValue(plist_t node, const Reading& reading, int depth) {
    const plist_type type = plist_get_node_type(node);
    if ((type == PLIST_ARRAY || type == PLIST_DICT) && depth >= reading.maximumDepth) {
        return reading.fail("The property list is nested deeper than " + std::to_string(reading.maximumDepth) +
                            " levels.");
    }
    switch (type) {
    case PLIST_BOOLEAN: {
        std::uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return Value::boolean(flag != 0);
    }
    case PLIST_UINT: {
        std::uint64_t bits = 0;
        plist_get_uint_val(node, &bits);
        // Negative numbers come back as their two's complement; only the
        // node's own rendering still tells them from large unsigned ones.
        if (bits > static_cast<std::uint64_t>(INT64_MAX) && renderedNegative(node)) {
            return Value::integer(static_cast<std::int64_t>(bits));
        }
        return Value::unsignedInteger(bits);
    }
    case PLIST_REAL: {
        double real = 0.0;
        plist_get_real_val(node, &real);
        return Value::real(real);
    }
    case PLIST_STRING: {
        char* raw = nullptr;
        plist_get_string_val(node, &raw);
        Malloced<char> text(raw);
        if (text == nullptr || !isXmlText(text.get())) {
            return reading.fail("The property list holds text that is not valid UTF-8.");
        }
        return Value(std::string(text.get()));
    }
    case PLIST_DATA: {
        char* raw = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &raw, &length);
        Malloced<char> bytes(raw);
        const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.get());
        return Value(first == nullptr ? Data() : Data(first, first + length));
    }
    case PLIST_DATE: {
        std::int32_t standIn = 0;
        std::int32_t microseconds = 0;
        plist_get_date_val(node, &standIn, &microseconds);
        if (standIn < 0 || static_cast<std::size_t>(standIn) >= reading.dates.size() || microseconds != 0) {
            return reading.fail("The property list holds a date that could not be read.");
        }
        return Value(reading.dates[static_cast<std::size_t>(standIn)].date);
    }
    case PLIST_ARRAY: {
        Array array;
        const std::uint32_t count = plist_array_get_size(node);
        array.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            auto item = makeValue(plist_array_get_item(node, i), reading, depth + 1);
            if (!item) {
                return std::nullopt;
            }
            array.push_back(std::move(*item));
        }
        return Value(std::move(array));
    }
    case PLIST_DICT:
        return makeDictionary(node, reading, depth);
    default:
        return reading.fail("The property list holds an element of an unknown kind.");
    }
}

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

bool isXmlText(std::string_view text) {
    return eachUtf8CodePoint(text, [](std::uint32_t code) {
        return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
               (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    });
}

std::optional<Value> valueOfTree(plist_t root, const std::vector<DateElement>& dates, int maximumDepth,
                                 Error* error) {
    return makeValue(root, Reading{dates, maximumDepth, error}, 0);
}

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
