#pragma once

#include "platform/ui/geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class CGContext;

// A PDF document read from memory with Poppler, page by page: each page's
// size, its drawing into a context (vector drawing and text, as the
// document's own fonts set it) and its text by lines with where each line
// stands. Page units are the document's points, origin at the page's top
// left. Main thread, like all drawing.
class PDFDocument {
public:
    // None, with the reason in `error`, when the bytes are no PDF document
    // Poppler can read (or one locked by a password).
    static std::unique_ptr<PDFDocument> fromData(const std::vector<std::uint8_t>& data, std::string* error = nullptr);
    ~PDFDocument();
    PDFDocument(const PDFDocument&) = delete;
    PDFDocument& operator=(const PDFDocument&) = delete;

    int pageCount() const;
    // In points; empty for an index outside the document.
    CGSize pageSize(int index) const;
    // Draws the page into `context` in page units, on what is already there
    // (the caller paints the paper).
    void drawPage(int index, CGContext& context) const;

    struct TextLine {
        std::string text;
        CGRect bounds;              // page units
        std::string fontName;       // of the line's first character
        double fontSize = 0.0;      // points
    };
    // The page's text as Poppler reads it, one entry per line.
    std::vector<TextLine> textLines(int index) const;

private:
    struct Native;
    explicit PDFDocument(std::unique_ptr<Native> native);
    std::unique_ptr<Native> native_;
};

}  // namespace platform::ui
