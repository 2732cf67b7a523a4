/*
 * Turns XML property lists into PropertyListObject values and back by way of libplist's node
 * trees. Reading goes from the file's checks to propertyListFromXML(), which bounds size and
 * nesting before the library parses, and then to fromNode(), which copies the tree into values of
 * our own. Writing runs the other way: toNode() builds a tree, the library prints it, and
 * writeAtomically() puts the text on the disk. Both directions are all or nothing: one element
 * that cannot be converted fails the whole list.
 */
#include "platform/foundation/property_list_file.h"

#include "platform/foundation/data_file.h"

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::foundation::detail {

namespace {

// Seconds between the Unix epoch and 2001-01-01, the format's reference date.
constexpr std::int64_t kReferenceDateOffset = 978307200;

// Freeing a node frees the nodes below it too, so a Node is held for the root of a tree only,
// never for a child that its parent already owns.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, PlistFree>;

Error formatError(const std::string& reason) {
    return {"NSCocoaErrorDomain", 3840, "The data couldn't be read because it isn't in the correct format. (" + reason + ")"};
}

// Callers may pass no `error`; the reason is then dropped and only the empty or false result tells
// of the failure.
void fail(Error* error, Error value) {
    if (error != nullptr) {
        *error = std::move(value);
    }
}

// Deepest nesting of <dict> and <array> elements, counted on the raw text
// before the parser sees it, so hostile input cannot exhaust the stack.
int nestingDepth(std::string_view xml) {
    int depth = 0;
    int deepest = 0;
    for (std::size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
        const std::string_view tag = xml.substr(at + 1);
        const auto end = tag.find('>');
        if (end == std::string_view::npos) {
            break;
        }
        // Tags are matched by how they begin, so one with attributes counts too. For
        // <dict><array><dict/></array></dict> the depth goes 1, 2, stays 2 at the self-closing
        // tag, which opens nothing, and returns to 0; the answer is 2.
        const std::string_view body = tag.substr(0, end);
        const bool selfClosing = !body.empty() && body.back() == '/';
        if (body.starts_with("dict") || body.starts_with("array")) {
            if (!selfClosing) {
                deepest = std::max(deepest, ++depth);
            }
        } else if (body.starts_with("/dict") || body.starts_with("/array")) {
            --depth;
        }
    }
    return deepest;
}

// Copies `node` and all below it, and owns none of it: the caller's root stays responsible for the
// tree. The root is depth 1, and plain values count as a level as well, so a string inside
// kMaximumPropertyListDepth nested arrays is refused here although nestingDepth() lets it pass.
std::optional<PropertyListObject> fromNode(plist_t node, int depth) {
    if (node == nullptr || depth > kMaximumPropertyListDepth) {
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return PropertyListObject::boolean(value != 0);
        }
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            // The library keeps every integer as 64 bits without a sign;
            // negative numbers come back in two's complement.
            return PropertyListObject::integer(static_cast<std::int64_t>(value));
        }
        case PLIST_REAL: {
            double value = 0.0;
            plist_get_real_val(node, &value);
            return PropertyListObject::real(value);
        }
        case PLIST_STRING: {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            std::string value = text != nullptr ? text : "";
            // The library hands out a copy made with malloc(), which is the caller's to free; the
            // same goes for the data bytes and the dictionary keys below.
            std::free(text);
            return PropertyListObject::string(std::move(value));
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            PropertyListObject::Data value(bytes, bytes + length);
            std::free(bytes);
            return PropertyListObject::data(std::move(value));
        }
        case PLIST_DATE: {
            std::int32_t seconds = 0;
            std::int32_t micros = 0;
            plist_get_date_val(node, &seconds, &micros);
            // The format counts from 2001, Date here from 1970: a stored 0 becomes 978307200
            // seconds, and a stored -978307200 becomes the Unix epoch.
            const auto sinceEpoch = std::chrono::seconds(kReferenceDateOffset + seconds) +
                                    std::chrono::microseconds(micros);
            return PropertyListObject::date(Date(std::chrono::duration_cast<Date::duration>(sinceEpoch)));
        }
        case PLIST_ARRAY: {
            PropertyListObject::Array elements;
            const std::uint32_t count = plist_array_get_size(node);
            for (std::uint32_t i = 0; i < count; ++i) {
                // The item is only lent by the array, so it is not freed here.
                auto element = fromNode(plist_array_get_item(node, i), depth + 1);
                if (!element) {
                    return std::nullopt;
                }
                elements.push_back(std::move(*element));
            }
            return PropertyListObject::array(std::move(elements));
        }
        case PLIST_DICT: {
            PropertyListObject::Dictionary entries;
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, iterator, &key, &value);
                // A null key is how the iteration tells its end. The key is a copy to free, while
                // `value` still belongs to the dictionary.
                if (key == nullptr) {
                    break;
                }
                std::string name = key;
                std::free(key);
                auto converted = fromNode(value, depth + 1);
                if (!converted) {
                    // The iterator is a separate allocation that the tree does not own, so this
                    // early way out has to free it as the normal one does.
                    std::free(iterator);
                    return std::nullopt;
                }
                PropertyListObject::set(entries, std::move(name), std::move(*converted));
            }
            std::free(iterator);
            return PropertyListObject::dictionary(std::move(entries));
        }
        // Node types with no counterpart in PropertyListObject make the whole list unreadable
        // rather than being left out silently.
        default:
            return std::nullopt;
    }
}

// Returns a new tree that the caller owns, or null. `problem` is passed down through the
// recursion, so the reason found at a deep element reaches xmlFromPropertyList() unchanged.
plist_t toNode(const PropertyListObject& value, int depth, std::string& problem) {
    if (depth > kMaximumPropertyListDepth) {
        problem = "nested too deeply";
        return nullptr;
    }
    switch (value.kind()) {
        case PropertyListObject::Kind::boolean:
            return plist_new_bool(*value.asBoolean() ? 1 : 0);
        case PropertyListObject::Kind::integer:
            return plist_new_uint(static_cast<std::uint64_t>(*value.asInteger()));
        case PropertyListObject::Kind::real:
            return plist_new_real(*value.asReal());
        case PropertyListObject::Kind::string:
            return plist_new_string(value.asString()->c_str());
        case PropertyListObject::Kind::data: {
            const auto& bytes = *value.asData();
            return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        case PropertyListObject::Kind::date: {
            const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                value.asDate()->time_since_epoch()).count();
            // Division rounds toward zero, which is wrong for times before 1970. At -1.5 seconds,
            // micros is -1500000, giving -1 and -500000; the step below makes that -2 and 500000,
            // the same moment.
            std::int64_t seconds = micros / 1000000;
            std::int64_t fraction = micros % 1000000;
            if (fraction < 0) {  // whole seconds round down, the fraction stays positive
                fraction += 1000000;
                --seconds;
            }
            seconds -= kReferenceDateOffset;
            // The node takes 32-bit seconds from 2001, which reach from late 1932 to early 2069. A
            // date beyond is refused, as the casts below would otherwise turn it into another
            // date.
            if (seconds < INT32_MIN || seconds > INT32_MAX) {
                problem = "date out of range";
                return nullptr;
            }
            return plist_new_date(static_cast<std::int32_t>(seconds),
                                  static_cast<std::int32_t>(fraction));
        }
        case PropertyListObject::Kind::array: {
            // Held in a Node while it is filled, so that an element that fails frees the array
            // with the items already in it. Appending hands each item over to the array, and
            // release() then hands the whole to the caller.
            Node array(plist_new_array());
            for (const auto& element : *value.asArray()) {
                plist_t item = toNode(element, depth + 1, problem);
                if (item == nullptr) {
                    return nullptr;
                }
                plist_array_append_item(array.get(), item);
            }
            return array.release();
        }
        case PropertyListObject::Kind::dictionary: {
            Node dictionary(plist_new_dict());
            for (const auto& [key, element] : *value.asDictionary()) {
                plist_t item = toNode(element, depth + 1, problem);
                if (item == nullptr) {
                    return nullptr;
                }
                plist_dict_set_item(dictionary.get(), key.c_str(), item);
            }
            return dictionary.release();
        }
    }
    return nullptr;
}

}  // namespace

std::optional<PropertyListObject> propertyListFromXML(std::string_view xml, Error* error) {
    if (xml.size() > kMaximumPropertyListSize) {
        fail(error, formatError("too large"));
        return std::nullopt;
    }
    // Has to come before plist_from_xml(); the depth check in fromNode() runs only once the parser
    // is done.
    if (nestingDepth(xml) > kMaximumPropertyListDepth) {
        fail(error, formatError("nested too deeply"));
        return std::nullopt;
    }
    plist_t parsed = nullptr;
    // The result code is not looked at: `parsed` starts as null, and fromNode() answers a null
    // root with nothing, which is reported below as no property list.
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &parsed);
    const Node root(parsed);
    auto value = fromNode(root.get(), 1);
    if (!value) {
        fail(error, formatError("no property list"));
    }
    return value;
}

std::optional<std::string> xmlFromPropertyList(const PropertyListObject& value, Error* error) {
    std::string problem;
    const Node root(toNode(value, 1, problem));
    if (root == nullptr) {
        fail(error, {"NSCocoaErrorDomain", 3851, "The property list could not be written (" + problem + ")."});
        return std::nullopt;
    }
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    if (xml == nullptr) {
        fail(error, {"NSCocoaErrorDomain", 3851, "The property list could not be written."});
        return std::nullopt;
    }
    // Copied by its length before the library's buffer is given back through the library's own
    // function.
    std::string text(xml, length);
    plist_to_xml_free(xml);
    return text;
}

std::optional<PropertyListObject> readPropertyListFile(const std::string& path, Error* error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        fail(error, Error::posix(errno));
        return std::nullopt;
    }
    // stat() follows links, so a link to a regular file is accepted. Anything else is turned away
    // before it is opened, since opening a pipe would wait for a writer.
    if (!S_ISREG(info.st_mode)) {
        fail(error, Error::posix(EINVAL));
        return std::nullopt;
    }
    // Judged before the text is taken into memory; propertyListFromXML() measures what was really
    // read once more.
    if (static_cast<std::uint64_t>(info.st_size) > kMaximumPropertyListSize) {
        fail(error, Error::posix(EFBIG));
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A stream that could not be opened is neither good nor at its end, so that failure is
    // reported as EIO too, whatever its cause.
    if (!in.good() && !in.eof()) {
        fail(error, Error::posix(EIO));
        return std::nullopt;
    }
    return propertyListFromXML(text, error);
}

bool writePropertyListFile(const std::string& path, const PropertyListObject& value, Error* error) {
    // The whole text is made before the file is touched, so a value that cannot be converted
    // leaves what stands at `path` as it was.
    const auto xml = xmlFromPropertyList(value, error);
    if (!xml) {
        return false;
    }
    const auto* first = reinterpret_cast<const std::uint8_t*>(xml->data());
    // The span only points into `xml`, which has to live until the write returns.
    return writeAtomically(URL::fileURL(path), std::span(first, xml->size()), error);
}

}  // namespace platform::foundation::detail
