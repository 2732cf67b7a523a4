// Typesets the user manual from its plain-text source into a PDF:
//   make_manual <manual.txt> <manual.pdf>
// The same source makes the same bytes: the document's date is the one
// SOURCE_DATE_EPOCH gives (seconds since 1970, UTC), as the build systems of
// distributions set it, and otherwise a fixed one, never the time of the build.
// The source knows four kinds of block, separated by blank lines or by
// their own markers: "# " title, "## " section heading, "- " list item,
// and paragraphs (any other line).

#include "platform/ui/attributed_string.h"
#include "platform/ui/graphics_renderer.h"
#include "resources/manual/source_date.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace platform::ui;

// One block of the source with its marker already cut off; main() takes style, indent and spacing
// from the kind alone.
struct Block {
    enum class Kind { title, heading, item, paragraph } kind;
    std::string text;
};

// Each line that is not empty becomes a block of its own. Nothing joins lines, so two paragraph
// lines in a row give two paragraphs, and a blank line only separates.
std::vector<Block> parse(std::istream& in) {
    std::vector<Block> blocks;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        // A marker counts only with its space: "## A" cannot match "# ", while "#A" and "### A"
        // match none and become paragraphs with their signs kept.
        if (line.starts_with("## ")) {
            blocks.push_back({Block::Kind::heading, line.substr(3)});
        } else if (line.starts_with("# ")) {
            blocks.push_back({Block::Kind::title, line.substr(2)});
        } else if (line.starts_with("- ")) {
            blocks.push_back({Block::Kind::item, line.substr(2)});
        } else {
            blocks.push_back({Block::Kind::paragraph, line});
        }
    }
    return blocks;
}

constexpr CGRect pageBounds{0, 0, 595, 842};  // A4 in points
// Kept on all four sides: text is 595 - 2 * 64 = 467 points wide and stands between y = 64 and y =
// 842 - 64 = 778, measured downwards.
constexpr double margin = 64;
const UIColor accent(0.846, 0.385, 0.134, 1);  // the editor's orange

TextAttributes attributesFor(Block::Kind kind) {
    switch (kind) {
        case Block::Kind::title: return {UIFont("HelveticaNeue-CondensedBold", 30), accent, {}};
        case Block::Kind::heading: return {UIFont("HelveticaNeue-Bold", 16), UIColor::black(), {}};
        // Items and paragraphs leave the switch and share the body style below; what sets an item
        // apart, its bullet, indent and closer spacing, is added in main().
        case Block::Kind::item:
        case Block::Kind::paragraph: break;
    }
    return {UIFont("HelveticaNeue", 11), UIColor::white(0.15, 1),
            NSParagraphStyle{NSTextAlignment::left, NSLineBreakMode::byWordWrapping}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_manual <manual.txt> <manual.pdf>\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "make_manual: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::vector<Block> blocks = parse(in);

    std::string complaint;
    UIGraphicsPDFRenderer renderer(pageBounds);
    // A value that is refused still gives a usable date, so the complaint is only printed and the
    // exit status stays that of the writing.
    renderer.setDocumentDate(zov::resources::sourceDate(std::getenv("SOURCE_DATE_EPOCH"), complaint));
    if (!complaint.empty()) {
        std::cerr << "make_manual: " << complaint << "\n";
    }
    std::string error;
    const bool written = renderer.writePDF(
        argv[2],
        [&](UIGraphicsPDFRendererContext& pdf) {
            CGContext& context = pdf.cgContext();
            const double width = pageBounds.width() - 2 * margin;
            // With y at 842 the test for room fails for the first block whatever its height, so
            // newPage() runs before anything is drawn.
            double y = pageBounds.height();  // forces a first page
            int page = 0;
            // Holds page and y by reference: it moves the drawing position back to the top margin,
            // so a block must read y after the call, not before.
            const auto newPage = [&] {
                pdf.beginPage();
                ++page;
                y = margin;
                const NSAttributedString footer(
                    "Zov Chorus manual  \u00b7  " + std::to_string(page),
                    {UIFont("HelveticaNeue", 10), UIColor::gray(),
                     NSParagraphStyle{NSTextAlignment::center, NSLineBreakMode::byClipping}});
                // The footer's box runs from 842 - 32 = 810 to 824, inside the bottom margin, so
                // body text that ends by 778 cannot meet it.
                footer.draw(CGRect(margin, pageBounds.height() - margin / 2, width, 14));
            };
            for (const Block& block : blocks) {
                const bool item = block.kind == Block::Kind::item;
                const double indent = item ? 16 : 0;
                const NSAttributedString text(block.text, attributesFor(block.kind));
                // Measured at the very width it is drawn with below (451 points for an item, 467
                // otherwise), since another width would break the lines elsewhere and give a wrong
                // height.
                const double height =
                    text.boundingRect({width - indent, 0}, NSStringDrawingOptions::usesLineFragmentOrigin)
                        .size.height;
                const double before = block.kind == Block::Kind::heading ? 14 : 0;
                // The title's 18 points hold its rule, which begins 6 below the text and is 1.5
                // thick, and leave 10.5 points beneath it.
                const double after = block.kind == Block::Kind::title ? 18 : item ? 4 : 9;
                // Blocks move to the next page whole. A heading 20 points high at y = 730 still
                // fits (730 + 14 + 20 = 764) and is drawn at 744; at y = 750 it would reach 784,
                // so it opens a new page, without its 14 points of space.
                if (y + before + height > pageBounds.height() - margin) {
                    newPage();
                } else {
                    y += before;
                }
                if (item) {
                    NSAttributedString("\u2022", attributesFor(block.kind)).draw(CGPoint{margin + 4, y});
                }
                text.draw(CGRect(margin + indent, y, width - indent, height));
                if (block.kind == Block::Kind::title) {
                    context.setFillColor(accent);
                    context.fill(CGRect(margin, y + height + 6, width, 1.5));
                }
                y += height + after;
            }
        },
        &error);
    if (!written) {
        std::cerr << "make_manual: " << error << "\n";
        return 1;
    }
    return 0;
}
