#include "platform/plist/library_tree.h"

#include "platform/plist/property_list_serialization.h"
#include "platform/utf8.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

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

// The last item of an array, the first of a dictionary; null for a leaf or
// an empty container.
plist_t someChild(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_ARRAY: {
        const std::uint32_t count = plist_array_get_size(node);
        return count == 0 ? nullptr : plist_array_get_item(node, count - 1);
    }
    case PLIST_DICT: {
        plist_dict_iter raw = nullptr;
        plist_dict_new_iter(node, &raw);
        Malloced<void> iterator(raw);
        char* rawKey = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator.get(), &rawKey, &item);
        std::free(rawKey);
        return item;
    }
    default:
        return nullptr;
    }
}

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
    plist_t node = root;
    while (node != nullptr) {
        if (plist_t child = someChild(node)) {
            node = child;
            continue;
        }
        if (node == root) {
            plist_free(node);
            return;
        }
        // A leaf, or a container emptied: the parent lets go of it, which
        // frees it (a dictionary's key with it), and is looked at again.
        plist_t parent = plist_get_parent(node);
        if (plist_get_node_type(parent) == PLIST_ARRAY) {
            plist_array_remove_item(parent, plist_array_get_size(parent) - 1);
        } else {
            char* rawKey = nullptr;
            plist_dict_get_item_key(node, &rawKey);
            Malloced<char> key(rawKey);
            plist_dict_remove_item(parent, key.get());
        }
        node = parent;
    }
}

}  // namespace platform::plist
