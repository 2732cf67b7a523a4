#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace zov::test {

// The date a PDF document carries under `key` ("CreationDate", "ModDate")
// in its information dictionary, without the "D:" that PDF dates begin
// with (cairo before 1.17.2 leaves it out of the dates it is given; readers
// take either): "20090213233130Z". Empty when the document has none.
inline std::string pdfDate(std::string_view pdf, std::string_view key) {
    const std::string opening = "/" + std::string(key) + " (";
    const auto at = pdf.find(opening);
    if (at == std::string_view::npos) return {};
    // Searched by iterators: g++ 12 at -O2 takes string_view::find(char)
    // on a substring for a read of up to SIZE_MAX bytes on some machines
    // (s390x, i386) and stops the build.
    const auto begin = pdf.begin() + static_cast<std::ptrdiff_t>(at + opening.size());
    std::string_view date(begin, std::find(begin, pdf.end(), ')'));
    if (date.starts_with("D:")) date.remove_prefix(2);
    return std::string(date);
}

}  // namespace zov::test
