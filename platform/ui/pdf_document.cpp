/*
 * Reads a PDF from memory through Poppler and serves page sizes, drawing and text lines. fromData
 * opens the document and loads the pages at once into Native, which owns the Poppler objects; the
 * other methods look pages up there by index. An index outside the document gives an empty size,
 * no drawing or no lines. textLines joins three parallel results from Poppler, the text, one
 * rectangle per character and runs of font attributes, by character offset.
 */
#include "platform/ui/pdf_document.h"

#include "platform/ui/graphics_context.h"

#include <cairo.h>
#include <poppler.h>

#include <algorithm>

namespace platform::ui {

namespace {

struct GFreeDeleter {
    void operator()(void* memory) const { g_free(memory); }
};

}  // namespace

// Holds one reference to the document and one to each page, released together in the destructor.
// page() returns a borrowed pointer, null when the index is out of range or the page did not load.
struct PDFDocument::Native {
    PopplerDocument* document = nullptr;
    std::vector<PopplerPage*> pages;

    ~Native() {
        for (PopplerPage* page : pages) {
            if (page != nullptr) g_object_unref(page);
        }
        if (document != nullptr) g_object_unref(document);
    }
    PopplerPage* page(int index) const {
        return index >= 0 && index < static_cast<int>(pages.size()) ? pages[static_cast<std::size_t>(index)] : nullptr;
    }
};

std::unique_ptr<PDFDocument> PDFDocument::fromData(const std::vector<std::uint8_t>& data, std::string* error) {
    // Poppler keeps its own reference to the bytes for the document's life.
    GBytes* bytes = g_bytes_new(data.data(), data.size());
    GError* failure = nullptr;
    PopplerDocument* document = poppler_document_new_from_bytes(bytes, nullptr, &failure);
    g_bytes_unref(bytes);
    if (document == nullptr) {
        if (error != nullptr) {
            *error = failure != nullptr ? failure->message : "the document cannot be read";
        }
        if (failure != nullptr) g_error_free(failure);
        return nullptr;
    }
    auto native = std::make_unique<Native>();
    native->document = document;
    const int count = poppler_document_get_n_pages(document);
    for (int i = 0; i < count; ++i) {
        // A page that fails to load is stored as null, so later pages keep their index and
        // pageCount() still counts it.
        native->pages.push_back(poppler_document_get_page(document, i));
    }
    return std::unique_ptr<PDFDocument>(new PDFDocument(std::move(native)));
}

PDFDocument::PDFDocument(std::unique_ptr<Native> native) : native_(std::move(native)) {}

PDFDocument::~PDFDocument() = default;

int PDFDocument::pageCount() const { return static_cast<int>(native_->pages.size()); }

CGSize PDFDocument::pageSize(int index) const {
    PopplerPage* page = native_->page(index);
    if (page == nullptr) {
        return {};
    }
    double width = 0.0;
    double height = 0.0;
    poppler_page_get_size(page, &width, &height);
    return {width, height};
}

void PDFDocument::drawPage(int index, CGContext& context) const {
    if (PopplerPage* page = native_->page(index)) {
        cairo_t* cr = context.native();
        // Saving and restoring keeps the page's changes to the graphics state, such as colour and
        // transform, from leaking into the caller's later drawing.
        cairo_save(cr);
        poppler_page_render(page, cr);
        cairo_restore(cr);
    }
}

std::vector<PDFDocument::TextLine> PDFDocument::textLines(int index) const {
    std::vector<TextLine> lines;
    PopplerPage* page = native_->page(index);
    if (page == nullptr) {
        return lines;
    }
    const std::unique_ptr<char, GFreeDeleter> text(poppler_page_get_text(page));
    PopplerRectangle* rawRects = nullptr;
    guint rectCount = 0;
    if (text == nullptr || !poppler_page_get_text_layout(page, &rawRects, &rectCount)) {
        return lines;
    }
    const std::unique_ptr<PopplerRectangle, GFreeDeleter> rects(rawRects);
    GList* attributes = poppler_page_get_text_attributes(page);
    // The font of the character at `offset`: the run of attributes holding it.
    const auto fontAt = [attributes](int offset, TextLine& line) {
        for (GList* item = attributes; item != nullptr; item = item->next) {
            const auto* run = static_cast<const PopplerTextAttributes*>(item->data);
            // Both ends of a run are inclusive: a run from 0 to 4 covers five characters.
            if (run->start_index <= offset && offset <= run->end_index) {
                line.fontName = run->font_name != nullptr ? run->font_name : "";
                line.fontSize = run->font_size;
                return;
            }
        }
    };

    TextLine line;
    int first = -1;  // the offset of the line's first character
    bool hasBounds = false;
    const auto finish = [&] {
        // Blank lines are dropped. A line with text has its first offset set, so the font lookup
        // has a valid position.
        if (!line.text.empty()) {
            fontAt(first, line);
            lines.push_back(std::move(line));
        }
        line = TextLine{};
        first = -1;
        hasBounds = false;
    };
    // The rectangles go by character, the text is UTF-8.
    int offset = 0;
    // The pointer advances by whole UTF-8 characters while offset counts them, newlines included,
    // to stay in step with the rectangles. In "é\nb" the b is at byte 3 but offset 2.
    for (const char* p = text.get(); *p != '\0'; p = g_utf8_next_char(p), ++offset) {
        if (*p == '\n') {
            finish();
            continue;
        }
        if (first < 0) first = offset;
        line.text.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
        // Spaces stay in the text but do not widen the bounds; characters beyond the rectangle
        // count add text only.
        if (offset < static_cast<int>(rectCount) && *p != ' ') {
            const PopplerRectangle& r = rects.get()[offset];
            // The corners may come in either order: y1 = 30 and y2 = 18 give a top of 18 and a
            // height of 12.
            const CGRect glyph{std::min(r.x1, r.x2), std::min(r.y1, r.y2), std::abs(r.x2 - r.x1),
                               std::abs(r.y2 - r.y1)};
            line.bounds = hasBounds ? line.bounds.unionWith(glyph) : glyph;
            hasBounds = true;
        }
    }
    // Text need not end in a newline, so the last line is closed here, while the attributes it
    // looks up are still allocated.
    finish();
    poppler_page_free_text_attributes(attributes);
    return lines;
}

}  // namespace platform::ui
