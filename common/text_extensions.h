#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zov {

// A four-character code as text: the bytes from the most significant down,
// decoded as Mac OS Roman (UTF-8 out). 0x61756D66 reads "aumf"; a zero byte
// gives U+0000 at its place. Mac OS Roman names every byte, so "FAIL" only
// stands for a decoder that yields nothing.
std::string stringValue(std::uint32_t value);

// A new globally unique name: "<prefix>-<unique>" when a prefix is given
// (an empty prefix still gives the hyphen), the unique text alone otherwise.
std::string uniqueName(std::optional<std::string_view> prefix);

// The text with its ASCII letters in upper case, as file extensions are
// compared ("aupreset" and "AUPRESET" alike).
std::string uppercased(std::string text);

// A Double as the platform prints it: shortest text that reads back the same
// value, always with a fraction ("48000.0", "0.1"), in exponent form below
// 1e-4 and at very large magnitudes ("1e-05", "1.5e+20"); "nan", "inf".
std::string describe(double value);
std::string describe(float value);

// A Bool as the platform prints it: "true" or "false".
inline std::string describe(bool value) { return value ? "true" : "false"; }

// A list as the platform prints an array: "[a, b]", each element as
// `describeElement` gives it; "[]" when empty.
template <typename Element, typename Describe>
std::string describeList(const std::vector<Element>& elements, Describe describeElement) {
    std::string text = "[";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        text += (i == 0 ? "" : ", ") + describeElement(elements[i]);
    }
    return text + "]";
}

// Texts as the platform prints an array of strings: ["a", "b"].
std::string describeList(const std::vector<std::string>& texts);

}  // namespace zov
