#pragma once

#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

#include <optional>
#include <string>

namespace platform::ui {

enum class NSTextAlignment { left, center, right, justified, natural };

enum class NSLineBreakMode { byWordWrapping, byCharWrapping, byClipping, byTruncatingTail };

struct NSParagraphStyle {
    NSTextAlignment alignment = NSTextAlignment::natural;
    NSLineBreakMode lineBreakMode = NSLineBreakMode::byWordWrapping;
};

// The attributes of a run of text; absent ones take the platform defaults
// (Helvetica 12, black, natural alignment with word wrapping).
struct TextAttributes {
    std::optional<UIFont> font;
    std::optional<UIColor> foregroundColor;
    std::optional<NSParagraphStyle> paragraphStyle;
};

enum class NSStringDrawingOptions {
    // One line: the text is laid out without wrapping.
    singleLine,
    // Line-fragment-origin layout: the text wraps within the given width.
    usesLineFragmentOrigin,
};

// UTF-8 text with one set of attributes, measured and drawn with Pango.
// Measuring works anywhere; drawing needs a current drawing context.
// Main thread.
class NSAttributedString {
public:
    NSAttributedString(std::string string, TextAttributes attributes = {})
        : string_(std::move(string)), attributes_(std::move(attributes)) {}

    const std::string& string() const { return string_; }
    const TextAttributes& attributes() const { return attributes_; }
    UIFont font() const;
    UIColor foregroundColor() const;
    NSParagraphStyle paragraphStyle() const;

    // The size the text takes when laid out `size.width` wide (unlimited
    // width when the options ask for one line), origin (0, 0).
    CGRect boundingRect(CGSize size, NSStringDrawingOptions options) const;
    CGSize size() const;

    // Draws into the current context: wrapped to the rectangle's width,
    // aligned inside it, first line at its top. Text past the bottom is not
    // clipped; clip first when it must not show.
    void draw(const CGRect& rect) const;
    // Draws one line with its top left at `point`.
    void draw(CGPoint point) const;

private:
    std::string string_;
    TextAttributes attributes_;
};

}  // namespace platform::ui
