#pragma once

#include <string>
#include <string_view>

namespace zov::test {

// The date a PDF document carries under `key` ("CreationDate", "ModDate")
// in its information dictionary, as a reader reads it (Poppler), in UTC:
// "20090213233130Z". Empty when the document has none, or is no document
// a reader opens.
std::string pdfDate(std::string_view pdf, std::string_view key);

}  // namespace zov::test
