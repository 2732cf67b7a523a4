// Renders a view tree to a PNG so a person can look at it:
//   zov_render_view [tree.txt] -o out.png [--scale N]
// Without a tree file it renders a built-in sample. A tree file has one
// view per line, nested by indentation:
//   kind x y width height [key=value ...]
// kinds: view, label, button, slider, textfield, image, webview
// keys:  bg=#rrggbb[aa]  alpha=0.5  hidden=1  clip=1  scale=0.8
//        text="..."  color=#rrggbb  font="HelveticaNeue-Bold 17"
//        align=left|center|right  lines=N  value=0.3  title="..."
//        placeholder="..."  src=image.png  html="..."
// Lines starting with # are comments.

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/slider.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_snapshot.h"
#include "platform/ui/web_view.h"

#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace platform::ui;

// Parsed by parseTree exactly like a file, so the two-space steps of indentation decide which view
// holds which. Its first line is a comment but still counts in the line numbers of error messages.
constexpr const char* sample = R"(# A small screen that shows what the layer draws.
view 0 0 480 360 bg=#1e1f24
  label 24 16 300 32 text="ZOV CHORUS" color=#d86222 font="HelveticaNeue-CondensedBold 26"
  label 256 22 200 24 text="stereo multi-voice chorus" color=#9a9aa0 font="HelveticaNeue 13" align=right
  view 24 64 432 210 bg=#2b2d33 clip=1
    label 16 12 120 20 text="Rate" color=#e0e0e0 font="HelveticaNeue 14"
    slider 130 8 280 28 value=0.25
    label 16 52 120 20 text="Depth" color=#e0e0e0 font="HelveticaNeue 14"
    slider 130 48 280 28 value=0.6
    label 16 92 120 20 text="Wet" color=#e0e0e0 font="HelveticaNeue 14"
    slider 130 88 280 28 value=0.85
    textfield 16 132 260 30 placeholder="Preset name"
    button 292 132 120 30 title="Save" bg=#3a3d45
    label 16 172 400 30 text="Text wraps inside its box and is cut with an ellipsis when it runs out of lines." color=#b0b0b8 font="HelveticaNeue 11" lines=2
  view 90 290 300 50 bg=#d86222 alpha=0.85 scale=0.9
    label 0 0 300 50 text="A preset was loaded." color=#ffffff font="HelveticaNeue-Bold 16" align=center
)";

// Takes exactly seven or nine characters, the # included, with alpha as the last pair when there
// are nine. Other lengths give nullopt, and each caller decides whether that is an error or a
// fallback.
std::optional<UIColor> parseColor(const std::string& text) {
    if (text.size() != 7 && text.size() != 9) return std::nullopt;
    if (text[0] != '#') return std::nullopt;
    unsigned long value = 0;
    try {
        value = std::stoul(text.substr(1), nullptr, 16);
    } catch (...) {
        return std::nullopt;
    }
    const bool hasAlpha = text.size() == 9;
    // Cuts one channel out of the number and brings it to 0..1. For #d86222, byte(16) is 0xd8, or
    // 216, which gives about 0.847. Two alpha digits push every colour channel 8 bits further up,
    // hence the two sets of shifts.
    const auto byte = [&](int shift) { return static_cast<double>((value >> shift) & 0xFF) / 255.0; };
    return hasAlpha ? UIColor(byte(24), byte(16), byte(8), byte(0)) : UIColor(byte(16), byte(8), byte(0), 1);
}

// Splits a line into words; "quoted text" is one word without its quotes.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    bool quoted = false;
    // Tells a word that is empty because it was written as "" from no word at all, as between two
    // blanks.
    bool any = false;
    for (const char c : line) {
        if (c == '"') {
            // A quote may open in the middle of a word, so text="Preset name" comes out as the
            // single word text=Preset name. There is no escape, so a value cannot hold a quote
            // itself.
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (any) out.push_back(word);
            word.clear();
            any = false;
        } else {
            word.push_back(c);
            any = true;
        }
    }
    // The last word has no blank after it to push it out. A quote left open runs to the end of the
    // line and ends up here too.
    if (any) out.push_back(word);
    return out;
}

// Splits at the last space, so a font name may hold spaces of its own: "HelveticaNeue-Bold 17"
// gives that name at size 17. With no space, or when the last word does not start with a number,
// the whole text is the name and the size is 17.
UIFont parseFont(const std::string& text) {
    const auto space = text.rfind(' ');
    if (space == std::string::npos) return {text, 17};
    try {
        return {text.substr(0, space), std::stod(text.substr(space + 1))};
    } catch (...) {
        return {text, 17};
    }
}

// Anything other than center or right, a misspelling included, means left.
NSTextAlignment parseAlignment(const std::string& text) {
    if (text == "center") return NSTextAlignment::center;
    if (text == "right") return NSTextAlignment::right;
    return NSTextAlignment::left;
}

// Thrown by makeView and parseTree and caught in main, which prints it with the tree's name. It
// does not derive from std::exception, so the catch of std::logic_error in parseTree lets it
// through unchanged.
struct Failure {
    int line;
    std::string message;
};

// Builds the view for its kind first, then applies the keys that every kind shares. Keys a kind
// does not read are ignored. Numbers are converted without a check here: what std::stod and its
// like throw is left to parseTree, which turns it into a Failure with the line number.
std::shared_ptr<UIView> makeView(const std::string& kind, const CGRect& frame,
                                 const std::map<std::string, std::string>& keys, int lineNumber) {
    // The optional keeps a key that is missing apart from one given an empty value, so defaults
    // apply only to the missing one.
    const auto get = [&](const std::string& key) -> std::optional<std::string> {
        const auto it = keys.find(key);
        return it == keys.end() ? std::nullopt : std::optional(it->second);
    };
    std::shared_ptr<UIView> view;
    if (kind == "view") {
        view = std::make_shared<UIView>(frame);
    } else if (kind == "label") {
        auto label = std::make_shared<UILabel>(frame);
        label->setText(get("text").value_or(""));
        // A text colour that cannot be read falls back to black, while a bad bg further down stops
        // the whole run.
        if (auto c = get("color")) label->textColor = parseColor(*c).value_or(UIColor::black());
        if (auto f = get("font")) label->font = parseFont(*f);
        if (auto a = get("align")) label->textAlignment = parseAlignment(*a);
        if (auto n = get("lines")) label->numberOfLines = std::stoi(*n);
        view = label;
    } else if (kind == "button") {
        auto button = std::make_shared<UIButton>(frame);
        button->setTitle(get("title").value_or("Button"));
        if (auto c = get("color")) button->tintColor = parseColor(*c).value_or(UIColor::systemBlue());
        view = button;
    } else if (kind == "slider") {
        auto slider = std::make_shared<UISlider>(frame);
        slider->setValue(std::stof(get("value").value_or("0.5")));
        view = slider;
    } else if (kind == "textfield") {
        auto field = std::make_shared<UITextField>(frame);
        field->setText(get("text").value_or(""));
        field->placeholder = get("placeholder").value_or("");
        view = field;
    } else if (kind == "image") {
        auto image = std::make_shared<UIImageView>(frame);
        if (auto src = get("src")) {
            auto loaded = UIImage::fromFile(*src);
            if (!loaded) throw Failure{lineNumber, "'" + *src + "' is no PNG image"};
            image->setImage(loaded);
        }
        image->contentMode = UIViewContentMode::scaleAspectFit;
        view = image;
    } else if (kind == "webview") {
        auto web = std::make_shared<WKWebView>(frame);
        web->loadHTMLString(get("html").value_or(""), std::nullopt);
        view = web;
    } else {
        throw Failure{lineNumber, "unknown kind '" + kind + "'"};
    }
    if (auto bg = get("bg")) {
        const auto color = parseColor(*bg);
        if (!color) throw Failure{lineNumber, "colour '" + *bg + "' is not #rrggbb or #rrggbbaa"};
        view->setBackgroundColor(color);
    }
    if (auto a = get("alpha")) view->setAlpha(std::stod(*a));
    // Only the exact value 1 counts, here and for clip: hidden=true leaves the view showing.
    if (auto h = get("hidden")) view->setHidden(*h == "1");
    if (auto c = get("clip")) view->clipsToBounds = *c == "1";
    if (auto s = get("scale")) {
        // The frame was set before the transform, so the tree gives the size before scaling, and
        // the view shrinks about its centre. The sample's 300 by 50 box at 90,290 with scale=0.9
        // shows as 270 by 45 at 105,292.5.
        const double k = std::stod(*s);
        view->setTransform(CGAffineTransform::makeScale(k, k));
    }
    return view;
}

// Reads one view per line and hangs it under the nearest earlier line that is indented less.
// Throws Failure at the first line it cannot use.
std::shared_ptr<UIView> parseTree(std::istream& in) {
    // The chain of open ancestors of the line being read, with indents strictly growing from
    // bottom to top.
    std::vector<std::pair<std::size_t, std::shared_ptr<UIView>>> stack;  // indent, view
    std::shared_ptr<UIView> root;
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        // Indentation is counted in characters, so a tab weighs as much as one space.
        const std::size_t indent = line.find_first_not_of(" \t");
        if (indent == std::string::npos || line[indent] == '#') continue;
        const auto w = words(line);
        if (w.size() < 5) throw Failure{lineNumber, "expected: kind x y width height [key=value ...]"};
        CGRect frame;
        try {
            frame = {std::stod(w[1]), std::stod(w[2]), std::stod(w[3]), std::stod(w[4])};
        } catch (...) {
            throw Failure{lineNumber, "the frame must be four numbers"};
        }
        std::map<std::string, std::string> keys;
        for (std::size_t i = 5; i < w.size(); ++i) {
            // Splits at the first equals sign, so a value such as html may hold more of them. A
            // key given twice keeps its last value.
            const auto eq = w[i].find('=');
            if (eq == std::string::npos) throw Failure{lineNumber, "'" + w[i] + "' is not key=value"};
            keys[w[i].substr(0, eq)] = w[i].substr(eq + 1);
        }
        std::shared_ptr<UIView> view;
        try {
            view = makeView(w[0], frame, keys, lineNumber);
        } catch (const std::logic_error&) {
            // std::invalid_argument and std::out_of_range both derive from std::logic_error, so a
            // number too large for its type is reported here as well.
            throw Failure{lineNumber, "a value is not a number"};
        }
        while (!stack.empty() && stack.back().first >= indent) stack.pop_back();
        // What is left on top after the pops is the parent: after a slider at indent 4, a label at
        // indent 4 pops the slider and joins the view at indent 2. An empty stack means the line
        // is indented no deeper than the root, which only the first view may be.
        if (stack.empty()) {
            if (root) throw Failure{lineNumber, "a tree has one root view"};
            root = view;
        } else {
            stack.back().second->addSubview(view);
        }
        stack.emplace_back(indent, view);
    }
    // The number reported here is that of the last line read, or 0 for an empty file.
    if (!root) throw Failure{lineNumber, "the tree is empty"};
    return root;
}

}  // namespace

// Exits with 2 when the arguments are wrong, 1 when the tree cannot be read or parsed or the PNG
// cannot be written, and 0 on success.
int main(int argc, char** argv) {
    std::string treePath;
    std::string outPath;
    double scale = 1.0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An -o or --scale at the very end has no value to take and falls through to the usage
        // message.
        if (arg == "-o" && i + 1 < argc) {
            outPath = argv[++i];
        } else if (arg == "--scale" && i + 1 < argc) {
            try {
                scale = std::stod(argv[++i]);
            } catch (...) {
                // Zero lies outside the range tested below, so text that is not a number gets the
                // same message as a number out of range.
                scale = 0;
            }
            // Written as a negated range because std::stod accepts "nan": comparisons with NaN are
            // false, so this form refuses it too.
            if (!(scale > 0 && scale <= 8)) {
                std::cerr << "zov_render_view: --scale takes a number above 0 and up to 8\n";
                return 2;
            }
        } else if (treePath.empty() && !arg.starts_with("-")) {
            treePath = arg;
        } else {
            std::cerr << "usage: zov_render_view [tree.txt] -o out.png [--scale N]\n";
            return 2;
        }
    }
    if (outPath.empty()) {
        std::cerr << "usage: zov_render_view [tree.txt] -o out.png [--scale N]\n";
        return 2;
    }
    std::shared_ptr<UIView> root;
    try {
        if (treePath.empty()) {
            std::istringstream in(sample);
            root = parseTree(in);
        } else {
            std::ifstream in(treePath);
            if (!in) {
                std::cerr << "zov_render_view: cannot read " << treePath << "\n";
                return 1;
            }
            root = parseTree(in);
        }
    } catch (const Failure& failure) {
        std::cerr << "zov_render_view: " << (treePath.empty() ? "sample" : treePath) << ":" << failure.line
                  << ": " << failure.message << "\n";
        return 1;
    }
    std::string error;
    if (!writePNG(*root, outPath, scale, &error)) {
        std::cerr << "zov_render_view: " << error << "\n";
        return 1;
    }
    return 0;
}
