#include "tests/support/pdf_dates.h"

#include <poppler.h>

#include <memory>

namespace zov::test {

namespace {

struct GObjectDeleter {
    void operator()(void* object) const { g_object_unref(object); }
};
struct DateTimeDeleter {
    void operator()(GDateTime* date) const { g_date_time_unref(date); }
};
struct BytesDeleter {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};

}  // namespace

// Read through a PDF reader rather than searched for in the bytes: the
// information dictionary may lie in a compressed object stream (cairo 1.18
// writes PDF 1.7 so), and its dates may be written with or without the
// "D:" that PDF dates begin with (cairo before 1.17.2 leaves it out).
std::string pdfDate(std::string_view pdf, std::string_view key) {
    const std::unique_ptr<GBytes, BytesDeleter> bytes(g_bytes_new(pdf.data(), pdf.size()));
    const std::unique_ptr<PopplerDocument, GObjectDeleter> document(
        poppler_document_new_from_bytes(bytes.get(), nullptr, nullptr));
    if (!document) {
        return {};
    }
    GDateTime* const carried = key == "CreationDate" ? poppler_document_get_creation_date_time(document.get())
                               : key == "ModDate"    ? poppler_document_get_modification_date_time(document.get())
                                                     : nullptr;
    if (carried == nullptr) {
        return {};
    }
    const std::unique_ptr<GDateTime, DateTimeDeleter> date(carried);
    const std::unique_ptr<GDateTime, DateTimeDeleter> utc(g_date_time_to_utc(date.get()));
    if (!utc) {
        return {};
    }
    const std::unique_ptr<gchar, decltype(&g_free)> text(g_date_time_format(utc.get(), "%Y%m%d%H%M%SZ"), &g_free);
    return text ? std::string(text.get()) : std::string();
}

}  // namespace zov::test
