#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace zov {

// Texts the nodes share.

// The copyright line that songs and patterns start with.
inline constexpr std::string_view kDefaultCopyright = "Copyright (c) Zov Chorus";

// The class name of an object as the platform's module prints it:
// "Riv_Eriruz_Erazudare.TrackNode" (C++ namespaces dropped).
std::string qualifiedClassName(const std::type_info& type);

// "<Riv_Eriruz_Erazudare.TrackNode: 0x600001234560>": the object's dynamic
// class and its address in lower-case hexadecimal.
template <typename Node>
std::string identityText(const Node& node);

// A back reference as the dumps show it: "Optional(<identity>)", or "nil"
// when absent or when its target has gone.
template <typename Node>
std::string referenceText(const std::shared_ptr<Node>& reference);

// One dump line: `indent`, the label, ": ", the value and ".".
std::string dumpLine(std::string_view indent, std::string_view label, std::string_view value);

// A byte in decimal; a uint8_t would otherwise print as a character.
inline std::string decimal(std::uint8_t value) { return std::to_string(static_cast<unsigned>(value)); }

// One character per byte, as "%c" prints it: ASCII for 0x01...0x7F, the
// Latin-1 character (UTF-8 encoded) from 0x80 on, a NUL character for 0x00.
// Multi-byte UTF-8 therefore comes back as one character per byte.
std::string byteCharacters(const std::vector<std::uint8_t>& bytes);

std::string identityText(const std::type_info& type, const void* address);

template <typename Node>
std::string identityText(const Node& node) {
    if constexpr (std::is_polymorphic_v<Node>) {
        return identityText(typeid(node), dynamic_cast<const void*>(&node));
    } else {
        return identityText(typeid(node), &node);
    }
}

template <typename Node>
std::string referenceText(const std::shared_ptr<Node>& reference) {
    return reference ? "Optional(" + identityText(*reference) + ")" : "nil";
}

}  // namespace zov
