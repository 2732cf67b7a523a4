#pragma once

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
    std::string_view date = pdf.substr(at + opening.size());
    date = date.substr(0, date.find(')'));
    if (date.starts_with("D:")) date.remove_prefix(2);
    return std::string(date);
}

}  // namespace zov::test
