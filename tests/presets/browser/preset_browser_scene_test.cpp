/*
 * Checks the layout of the preset browser by what it really draws, at window widths from 320 to
 * 2048 points. The fixture writes presets with short and very long names, show() puts the browser
 * in a window and returns the recorded texts, and buttons() then reads the button frames from that
 * same window. The tests compare the two sets of rectangles for collisions, cut-off text and the
 * placing of the title. Since buttons() walks the window that show() stores, show() has to run
 * first.
 */
#include "presets/browser/preset_browser_scene.h"

#include "platform/ui/button.h"
#include "platform/ui/drawing_recorder.h"
#include "platform/ui/view_snapshot.h"
#include "platform/ui/window.h"
#include "tests/presets/browser/browser_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace platform::ui;
using zov::test::BrowserTest;
using zov::test::writeFile;

constexpr double kTolerance = 0.5;  // points
constexpr const char* kLongName = "Sri Jayawardenapura Kotte Chorus.aupreset";
constexpr const char* kLongest =
    "Sri Jayawardenapura Kotte Chorus recorded live with every voice and the slowest sweep of the summer tour";

// Two rectangles overlap only where they share more than the tolerance on both axes, so neighbours
// that touch or round into each other pass. With a ending at x 100 and b starting at 99.6, the
// test 99.6 < 99.5 fails and no overlap is reported.
bool overlap(const CGRect& a, const CGRect& b) {
    return a.minX() < b.maxX() - kTolerance && b.minX() < a.maxX() - kTolerance && a.minY() < b.maxY() - kTolerance &&
           b.minY() < a.maxY() - kTolerance;
}

std::string describe(const DrawingRecord& r) {
    const CGRect b = r.textBounds;
    return "'" + r.text + "' at x " + std::to_string(b.minX()) + " to " + std::to_string(b.maxX()) + ", y " +
           std::to_string(b.minY()) + " to " + std::to_string(b.maxY());
}

// The browser shown in a window of the width on test, as the editor shows
// it, with names that need more room than a narrow screen has.
class PresetBrowserSceneTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        // The size matters: the width test looks for the text "7850 bytes", and the name has to
        // stay equal to kLongName, which the tests search for.
        writeFile(user() / "Sri Jayawardenapura Kotte Chorus.aupreset", std::string(7850, 'x'));
        writeFile(user() / "Oslo Chorus.aupreset", "x");
        writeFile(user() / (std::string(kLongest) + ".aupreset"), "x");
        writeFile(user() / "Live Sets Of The Long Summer Tour In The North/a.aupreset", "x");
        writeFile(user() / "a file of a kind the browser cannot load with a long name.txt", "x");
    }

    // Shows the browser `width` points wide and returns what it draws.
    std::vector<DrawingRecord> show(double width) {
        // A test may call show() several times on one host, so the browser left from the previous
        // width is dismissed before another is opened.
        if (host_->presentedViewController()) {
            host_->dismiss(false);
        }
        window_ = std::make_shared<UIWindow>(CGRect{0, 0, width, 560});
        window_->setRootViewController(host_);
        window_->makeKeyAndVisible();
        open(true);
        DrawingRecorder recorder;
        (void)snapshotImage(*window_, 1.0, &recorder);
        std::vector<DrawingRecord> texts;
        std::copy_if(recorder.records.begin(), recorder.records.end(), std::back_inserter(texts),
                     [](const DrawingRecord& r) { return r.kind == DrawingRecord::Kind::text; });
        return texts;
    }

    // Every button on screen, in window coordinates: the bar's and each
    // visible row's export button.
    std::vector<std::pair<std::string, CGRect>> buttons() const {
        // A list of pairs, not a map, because titles repeat: each visible row has its own export
        // button.
        std::vector<std::pair<std::string, CGRect>> out;
        const auto collect = [&](const auto& self, const UIView& view) -> void {
            for (const auto& sub : view.subviews()) {
                // Skipping here also leaves out everything below a hidden view, since the
                // recursion comes after.
                if (sub->isHidden()) continue;
                if (const auto button = std::dynamic_pointer_cast<UIButton>(sub)) {
                    out.emplace_back(button->title(), sub->convert(sub->bounds(), nullptr));
                }
                self(self, *sub);
            }
        };
        collect(collect, *window_);
        return out;
    }

    // Kept after show() returns, so that buttons() and the frame conversions can still read the
    // views.
    std::shared_ptr<UIWindow> window_;
};

// Returns the first record whose text matches exactly, or null. The pointer leads into `texts`, so
// it is valid only while that vector lives unchanged. A name drawn with an ellipsis is still
// looked up by its full text; `truncated` tells whether it was cut.
const DrawingRecord* find(const std::vector<DrawingRecord>& texts, const std::string& text) {
    const auto it = std::find_if(texts.begin(), texts.end(), [&](const DrawingRecord& r) { return r.text == text; });
    return it == texts.end() ? nullptr : &*it;
}

TEST_F(PresetBrowserSceneTest, EveryTextFitsItsRoomAtEveryWidth) {
    struct Case {
        double width;
        bool longNameWhole;
        bool longestWhole;
    };
    // The flags say which long name must show whole: neither at 320, the shorter one from 512 on,
    // and the longest only at 2048.
    for (const Case& c : {Case{320, false, false}, Case{512, true, false}, Case{600, true, false},
                          Case{1024, true, false}, Case{2048, true, true}}) {
        const double width = c.width;
        SCOPED_TRACE("width " + std::to_string(width));
        const auto texts = show(width);
        // These stop the test at a missing text, before the lookups at the end of the loop
        // dereference their results.
        ASSERT_TRUE(find(texts, "PRESETS"));
        ASSERT_TRUE(find(texts, kLongName));
        ASSERT_TRUE(find(texts, std::string(kLongest) + ".aupreset"));
        const auto onScreen = buttons();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const DrawingRecord& a = texts[i];
            SCOPED_TRACE(describe(a));
            // Cut with an ellipsis, never by the edge of its label.
            EXPECT_GE(a.textBounds.minX(), a.clipBox.minX() - kTolerance);
            EXPECT_LE(a.textBounds.maxX(), a.clipBox.maxX() + kTolerance);
            // Starting at i + 1 compares each pair once, which is enough because overlap() is
            // symmetric.
            for (std::size_t j = i + 1; j < texts.size(); ++j) {
                EXPECT_FALSE(overlap(a.textBounds, texts[j].textBounds)) << "runs into " << describe(texts[j]);
            }
            for (const auto& [title, frame] : onScreen) {
                // A button's own label lies inside its frame, so texts equal to the title are
                // exempt.
                if (a.text != title) {
                    EXPECT_FALSE(overlap(a.textBounds, frame)) << "under the button " << title;
                }
            }
        }
        // Short texts show whole.
        for (const char* whole : {"PRESETS", "Close", "Import", "Save", "Factory", "User", "Export", "Oslo Chorus.aupreset",
                                  "7850 bytes"}) {
            const DrawingRecord* text = find(texts, whole);
            ASSERT_TRUE(text) << whole;
            EXPECT_FALSE(text->truncated) << whole;
        }
        EXPECT_EQ(find(texts, kLongName)->truncated, !c.longNameWhole) << "cut only where it must be";
        EXPECT_EQ(find(texts, std::string(kLongest) + ".aupreset")->truncated, !c.longestWhole);
    }
}

TEST_F(PresetBrowserSceneTest, TheTitleIsCentredWhereTheButtonsLeaveRoom) {
    for (const double width : {600.0, 1024.0}) {
        SCOPED_TRACE(width);
        const auto texts = show(width);
        EXPECT_NEAR(find(texts, "PRESETS")->textBounds.midX(), width / 2, 1.0);
    }
    // At 512 the first row leaves the title room only off the centre line,
    // beside Close; narrower, Import moves to the second row.
    const auto texts = show(512);
    // Converted to window coordinates, so that it can be compared with the title's drawn bounds.
    const CGRect import = screen_->buttonImport->convert(screen_->buttonImport->bounds(), nullptr);
    EXPECT_LT(find(texts, "PRESETS")->textBounds.maxX(), import.minX());
    show(320);
    EXPECT_GT(screen_->buttonImport->frame().minY(), screen_->closeButton->frame().maxY());
}

}  // namespace
