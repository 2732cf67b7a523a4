/*
 * Resolves a font name onto an installed family, a weight, a width and a slant, and measures lines
 * through Pango. The constructor resolves once: what stands before the first hyphen picks the
 * family, and the capitalised words after it the style. The metrics are laid out anew at each
 * call.
 */
#include "platform/ui/font.h"

#include "platform/ui/text_layout.h"

#include <array>
#include <cctype>
#include <vector>

namespace platform::ui {

namespace {

// Splits "CondensedBold" into {"Condensed", "Bold"}.
std::vector<std::string> camelWords(const std::string& text) {
    std::vector<std::string> words;
    for (const char ch : text) {
        // The test for an empty list gives a lower-case start a word to go into, as back() needs
        // one.
        if (std::isupper(static_cast<unsigned char>(ch)) || words.empty()) {
            words.emplace_back();
        }
        words.back().push_back(ch);
    }
    return words;
}

constexpr const char* kLiberation = "Liberation Sans";
// Its narrow cut stands in for the condensed styles.
constexpr const char* kLiberationNarrow = "Liberation Sans Narrow";

std::string installedFamily(const std::string& family) {
    struct Mapping {
        const char* platform;
        const char* installed;
    };
    // Liberation Sans has the glyph widths of Helvetica and Arial, so text
    // set in those takes the room it was designed for.
    static constexpr std::array<Mapping, 12> mappings{{
        {"SystemFont", "DejaVu Sans"},    {".SFUI", "DejaVu Sans"},
        {"HelveticaNeue", kLiberation},   {"Helvetica", kLiberation},
        {"Arial", kLiberation},           {"ArialMT", kLiberation},
        {"Avenir", "DejaVu Sans"},        {"Menlo", "DejaVu Sans Mono"},
        {"Courier", "DejaVu Sans Mono"},  {"CourierNewPSMT", "DejaVu Sans Mono"},
        {"Times", "DejaVu Serif"},        {"Georgia", "DejaVu Serif"},
    }};
    // Whole names are compared, so "Arial" does not cover "ArialMT", which has its own entry.
    for (const Mapping& m : mappings) {
        if (family == m.platform) {
            return m.installed;
        }
    }
    // Pango takes a comma-separated list as families to try in order.
    return family + ",DejaVu Sans";
}

}  // namespace

UIFont::UIFont(std::string fontName, double pointSize)
    : fontName_(std::move(fontName)), pointSize_(pointSize) {
    const auto hyphen = fontName_.find('-');
    const std::string family = fontName_.substr(0, hyphen);
    family_ = installedFamily(family);
    if (hyphen == std::string::npos) {
        return;
    }
    // Words that match nothing are skipped: "BoldMT" splits into "Bold", "M" and "T", and only the
    // first counts. A later word's weight replaces an earlier one's.
    for (const std::string& word : camelWords(fontName_.substr(hyphen + 1))) {
        if (word == "Bold" || word == "Heavy" || word == "Black") {
            weight_ = word == "Bold" ? 700 : 900;
        } else if (word == "Semibold" || word == "Demi") {
            weight_ = 600;
        } else if (word == "Medium") {
            weight_ = 500;
        } else if (word == "Light" || word == "Thin" || word == "Ultra") {
            weight_ = 300;
        } else if (word == "Condensed") {
            condensed_ = true;
        } else if (word == "Italic" || word == "Oblique") {
            italic_ = true;
        }
    }
    // "HelveticaNeue-CondensedBold" ends as Liberation Sans Narrow at 700. Other families keep
    // their name, with just condensed_ set.
    if (condensed_ && family_ == kLiberation) {
        family_ = kLiberationNarrow;
    }
}

double UIFont::ascender() const {
    TextLayout layout(nullptr, "", *this, {});
    // Even an empty layout has one line, and so a baseline. Pango gives it in units of
    // 1/PANGO_SCALE.
    return static_cast<double>(pango_layout_get_baseline(layout.layout())) / PANGO_SCALE;
}

double UIFont::descender() const { return ascender() - lineHeight(); }

double UIFont::lineHeight() const {
    TextLayout layout(nullptr, "Ag", *this, {});
    return layout.size().height;
}

}  // namespace platform::ui
