#pragma once

#include <string>

namespace platform::ui {

// A font by the platform's PostScript-style name and a size in points.
// Names are resolved onto the installed families: "HelveticaNeue",
// "Helvetica" and "Arial" onto Liberation Sans (Liberation Sans Narrow for
// their condensed styles), the system font and the other sans-serif
// families onto DejaVu Sans, monospaced ones onto DejaVu Sans Mono, serif
// ones onto DejaVu Serif; the style after the hyphen ("CondensedBold",
// "Bold", "Light", "Italic", ...) picks weight, width and slant. Any other
// family is asked for by name, with DejaVu Sans behind it, so a font always
// resolves.
class UIFont {
public:
    UIFont(std::string fontName, double pointSize);

    static UIFont systemFont(double size) { return {"SystemFont", size}; }
    static UIFont boldSystemFont(double size) { return {"SystemFont-Bold", size}; }

    const std::string& fontName() const { return fontName_; }
    double pointSize() const { return pointSize_; }

    // What the name resolved to.
    const std::string& familyName() const { return family_; }
    bool isBold() const { return weight_ >= 600; }
    int weight() const { return weight_; }  // 100 to 900, 400 regular
    bool isCondensed() const { return condensed_; }
    bool isItalic() const { return italic_; }

    // Line metrics in points, measured from the resolved face.
    double ascender() const;
    double descender() const;  // negative, below the baseline
    double lineHeight() const;

    bool operator==(const UIFont& other) const {
        return fontName_ == other.fontName_ && pointSize_ == other.pointSize_;
    }

private:
    std::string fontName_;
    double pointSize_;
    std::string family_;
    int weight_ = 400;
    bool condensed_ = false;
    bool italic_ = false;
};

}  // namespace platform::ui
