#include "midi/model/node_text.h"

#include <cxxabi.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace zov {

namespace {

// The module every class of the product lives in, as the platform names it.
constexpr std::string_view kModuleName = "Riv_Eriruz_Erazudare";

}  // namespace

std::string qualifiedClassName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    // Our classes are plain (no templates at the outermost level), so the
    // last "::" separates the class from its namespaces.
    if (const auto colons = name.rfind("::"); colons != std::string::npos) {
        name.erase(0, colons + 2);
    }
    return std::string(kModuleName) + "." + name;
}

std::string identityText(const std::type_info& type, const void* address) {
    char hex[2 + 16 + 1];
    std::snprintf(hex, sizeof hex, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(address));
    return "<" + qualifiedClassName(type) + ": " + hex + ">";
}

std::string byteCharacters(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
        } else {
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

std::string dumpLine(std::string_view indent, std::string_view label, std::string_view value) {
    std::string line(indent);
    line += label;
    line += ": ";
    line += value;
    line += ".";
    return line;
}

}  // namespace zov
