// The manual the build typesets, and the help screen showing it as a person
// sees it: read through what the screen draws and the document's own text.

#include "common/help/help_view_controller.h"
#include "platform/dispatch/run_loop.h"
#include "platform/foundation/bundle.h"
#include "platform/line_sink.h"
#include "platform/ui/drawing_recorder.h"
#include "platform/ui/pdf_document.h"
#include "platform/ui/view_snapshot.h"
#include "platform/ui/window.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace platform::ui;
using platform::dispatch::RunLoop;
using platform::foundation::Bundle;
using platform::foundation::URL;

// The directory comes from a macro that the build has to define, and manual.pdf is expected
// directly inside it.
const std::filesystem::path kResources(ZOV_RESOURCES_DIR);

std::vector<std::uint8_t> manualBytes() {
    const std::string bytes = zov::test::readFile(kResources / "manual.pdf");
    return {bytes.begin(), bytes.end()};
}

TEST(HelpManualTest, TheManualHasATitleSectionsAndEveryControlWithWhatItDoes) {
    std::string error;
    const auto manual = PDFDocument::fromData(manualBytes(), &error);
    ASSERT_NE(manual, nullptr) << error;
    ASSERT_GE(manual->pageCount(), 2);
    // Lines of all pages are gathered into one list, so the checks below don't depend on where the
    // page breaks fall.
    std::vector<PDFDocument::TextLine> lines;
    for (int page = 0; page < manual->pageCount(); ++page) {
        EXPECT_EQ(manual->pageSize(page), (CGSize{595, 842})) << "A4";
        const auto text = manual->textLines(page);
        lines.insert(lines.end(), text.begin(), text.end());
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().text, "Zov Chorus");
    // The largest size is taken from the same list, so the exact comparison of floating-point
    // values is sound. A second line of equal size would still pass.
    const double largest = std::max_element(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
                               return a.fontSize < b.fontSize;
                           })->fontSize;
    EXPECT_EQ(lines.front().fontSize, largest) << "the title is set largest";

    // Matches the text anywhere in a line, with case significant, and gives the first such line or
    // the end of the list.
    const auto lineAt = [&](const std::string& start) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const auto& line) { return line.text.find(start) != std::string::npos; });
    };
    // Headings stand on lines of their own, larger than the text.
    for (const char* heading : {"What it does", "The editor", "Moving and sizing the editor", "The controls",
                                "Presets", "MIDI control", "The player application"}) {
        SCOPED_TRACE(heading);
        // The whole line must equal the heading, so the same words inside a sentence don't count.
        // The line after the title, `lines[1]`, serves as the measure of ordinary text size.
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.text == heading; });
        ASSERT_NE(line, lines.end());
        EXPECT_GT(line->fontSize, lines[1].fontSize);
    }
    // Each control by its number and name, followed by what it does.
    const char* controls[] = {"0 Display Contrast:", "1 Effect Bypass:", "2 Output Limiter:", "3 Delay:",
                              "4 Depth:", "5 Rate:", "6 Stereo Phase:", "7 Stages:", "8 Phase Offset:",
                              "9 Frequency 1 and 10 Frequency 2:", "11 Peak:", "12 Overlap:", "13 LFO On/Off:",
                              "14 Dry:", "15 Wet:", "16 Active:", "17 Input Gain:", "18 Output Gain:"};
    for (const char* control : controls) {
        SCOPED_TRACE(control);
        const auto line = lineAt(control);
        ASSERT_NE(line, lines.end());
        // Asks for more than 20 characters besides the label: "3 Delay:" has 8, so its line must
        // be longer than 28. A bare label therefore fails.
        EXPECT_GT(line->text.size(), std::string(control).size() + 20);
    }
    // And the controls around the panel.
    for (const char* control : {"CONTRAST", "FREEZE", "PRESETS", "Import", "Export", "Done"}) {
        EXPECT_NE(lineAt(control), lines.end()) << control;
    }
}

// The help screen in a window of the given size, with the built manual.
class HelpScreenPictureTest : public testing::TestWithParam<CGSize> {
protected:
    // The bundle is pointed at the resources before the help screen is presented, and the root
    // controller is in the window before it presents anything. Queued work then runs until idle,
    // and layout comes last so that the tests measure the settled screen. `quiet` keeps lines
    // printed meanwhile out of the test output.
    void SetUp() override {
        RunLoop::main().reset();
        Bundle::setMainBundleURL(URL::fileURL(kResources.string()));
        window->setRootViewController(root);
        const platform::LineCapture quiet;
        root->present(help, true);
        RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
    }
    void TearDown() override {
        Bundle::setMainBundleURL(std::nullopt);
        RunLoop::main().reset();
    }

    // Renders the screen as a picture and gives the lines of text it shows.
    std::vector<DrawingRecord> picture(const std::string& name) {
        // One rendering gives both results: the image is written as a PNG into the temporary
        // folder, while the recorder notes each drawing step, of which only the text is returned.
        DrawingRecorder recorder;
        const auto image = snapshotImage(*window, 1.0, &recorder);
        EXPECT_TRUE(image->writePNG((pictures / (name + ".png")).string()));
        std::vector<DrawingRecord> text;
        std::copy_if(recorder.records.begin(), recorder.records.end(), std::back_inserter(text),
                     [](const DrawingRecord& record) { return record.kind == DrawingRecord::Kind::text; });
        return text;
    }
    static bool shows(const std::vector<DrawingRecord>& text, const std::string& line) {
        return std::any_of(text.begin(), text.end(), [&](const auto& record) { return record.text == line; });
    }

    zov::test::TempDir pictures;
    // GetParam() can be used in this initialiser because GoogleTest sets the parameter before it
    // constructs the fixture.
    std::shared_ptr<UIWindow> window =
        std::make_shared<UIWindow>(CGRect(0, 0, GetParam().width, GetParam().height));
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    std::shared_ptr<zov::HelpViewController> help = std::make_shared<zov::HelpViewController>();
};

TEST_P(HelpScreenPictureTest, EveryPageOfTheManualShowsLegiblyAndScrollsIntoView) {
    const auto web = help->webView();
    ASSERT_NE(web->pdfDocument(), nullptr);
    const auto first = picture("first");
    EXPECT_TRUE(shows(first, "Done"));
    EXPECT_TRUE(shows(first, "Zov Chorus"));
    EXPECT_TRUE(shows(first, "What it does"));

    // The web view's rectangle in window coordinates, used below to leave out text drawn elsewhere
    // on the screen.
    const CGRect area = web->convert(web->bounds(), window.get());
    for (int page = 0; page < web->pdfDocument()->pageCount(); ++page) {
        SCOPED_TRACE(page);
        // Scrolls the top of the page to the top of the view, so the page's first line has to be
        // among the text drawn.
        web->setContentOffset({0, web->pageFrame(page).minY()});
        const auto text = picture("page" + std::to_string(page + 1));
        const auto lines = web->pdfDocument()->textLines(page);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(shows(text, lines.front().text)) << "the page's first line is on screen";
        int body = 0;
        for (const auto& record : text) {
            // The button and the address are not part of the manual, and text outside the view
            // isn't on show, so the size limits don't apply to them.
            if (record.text == "Done" || record.text == web->url()->absoluteString() ||
                !area.intersects(record.bounds())) {
                continue;
            }
            // The manual's smallest text, the page numbers, is 10 points,
            // its body 11: at least as many pixels on screen, and inside
            // the screen's width.
            EXPECT_GE(record.fontSize * web->pageFrame(page).width() / 595, 10.0) << record.text;
            EXPECT_GE(record.bounds().height(), 9.0) << record.text;
            EXPECT_LE(record.bounds().maxX(), GetParam().width) << record.text;
            ++body;
        }
        // Guards against an empty pass: if the filter above dropped every record, none of the size
        // checks would have run. At least four lines must have been measured.
        EXPECT_GT(body, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, HelpScreenPictureTest,
                         testing::Values(CGSize{1024, 832}, CGSize{768, 1024}, CGSize{2048, 1536}),
                         [](const auto& info) {
                             // Sizes are cast to integers because std::to_string() on a
                             // floating-point value would add a decimal point, which GoogleTest
                             // doesn't accept in test names. The first case is named "1024x832".
                             return std::to_string(static_cast<int>(info.param.width)) + "x" +
                                    std::to_string(static_cast<int>(info.param.height));
                         });

}  // namespace
