/*
 * Checks what the parameter list draws, by recording the drawing commands instead of comparing
 * pixels. A panel base is connected to a parameter tree, recordList() draws the list at its
 * natural size, and rowOutlines() and texts() pick the row frames and the strings out of the
 * record. The texts stay in drawing order, and the tests rely on that to tell which strings belong
 * to one row.
 */
#include "editor/zov_parametric_view_base.h"

#include "tests/editor/panel_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace zov;
using namespace zov::test;
using platform::ui::CGRect;
using platform::ui::DrawingRecord;
using Kind = DrawingRecord::Kind;
namespace pa = platform::audiounit;

// Draws the whole list unscaled on its own canvas.
std::vector<DrawingRecord> recordList(ZovParametricViewBase& base) {
    // Nineteen rows of 90 units make 1710, the height of the canvas and of the target rectangle
    // below, so nothing is scaled and row i's outline starts at y = 5 + 90 i. The last row's
    // outline is at 1625.
    base.scrollviewContentHeight = 90.0 * 19;
    return record({400, 1710}, [&](auto&) { base.drawParametersCanvasSymbol({0, 0, 400, 1710}); });
}

// The row outlines: strokes of the 388-wide rounded rectangle.
std::vector<CGRect> rowOutlines(const std::vector<DrawingRecord>& records) {
    std::vector<CGRect> out;
    for (const DrawingRecord& r : only(records, Kind::stroke)) {
        // The width alone tells a row's outline from the list's other strokes; the tolerance
        // allows for rounding in the path's bounds.
        if (std::abs(r.bounds().size.width - 388) < kPathTolerance) {
            out.push_back(r.bounds());
        }
    }
    return out;
}

std::vector<std::string> texts(const std::vector<DrawingRecord>& records) {
    std::vector<std::string> out;
    for (const DrawingRecord& r : only(records, Kind::text)) {
        out.push_back(r.text);
    }
    return out;
}

TEST(ParameterListTest, TheProductShowsNineteenRowsInAddressOrder) {
    const ProductTree product;
    ConnectedBase panel(product.tree());
    const auto records = recordList(panel.base);
    const auto outlines = rowOutlines(records);
    ASSERT_EQ(outlines.size(), 19u) << "the sixteen assignments draw nothing";
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        // Evenly spaced outlines also show that the parameters without a row leave no gap between
        // the rows.
        EXPECT_NEAR(outlines[i].origin.y, 5 + 90.0 * i, kPathTolerance);
    }
    const auto all = texts(records);
    // A slider row: minimum, maximum, name, value, MIDI label; a switch row
    // its name, MIDI label (when assigned) and switch label.
    const std::vector<std::string> delay{"(min) 0.0 ", "1.0  (max)", "3 : Delay", "0.500 ", "MIDI : CC 016"};
    // A search for the whole run requires these five strings to be next to each other and in this
    // order, which finding them one by one would not show.
    EXPECT_NE(std::search(all.begin(), all.end(), delay.begin(), delay.end()), all.end());
    const std::vector<std::string> bypass{"1 : Effect Bypass", "OFF"};
    EXPECT_NE(std::search(all.begin(), all.end(), bypass.begin(), bypass.end()), all.end())
        << "no controller is assigned to the global parameters, so no MIDI label";
    EXPECT_TRUE(findText(records, "13 : LFO On/Off"));
    EXPECT_TRUE(findText(records, "MIDI : CC 026"));
    // Counting whole strings keeps "ON" from matching inside a name such as "13 : LFO On/Off".
    EXPECT_EQ(std::count(all.begin(), all.end(), "ON"), 2) << "LFO On/Off and Active are on";
    EXPECT_EQ(std::count(all.begin(), all.end(), "OFF"), 2) << "Effect Bypass and Output Limiter are off";
}

TEST(ParameterListTest, RowTextsFollowUnitUnitNameAndValueStrings) {
    struct Case {
        const char* trace;
        ParameterSpec spec;
        std::vector<std::string> expected;  // the row's texts in drawing order
    };
    const std::vector<std::string> three{"first", "second", "third"};
    // The value of an indexed row has one decimal, followed by its value string in brackets in
    // place of the unit name. An index outside the strings falls back to the unit name: 2 with
    // only two strings gives "2.0 step", and -1 with no unit name gives "-1.0 " with the space
    // kept. The generic rows here show three decimals.
    const Case cases[] = {
        {"generic with a unit name",
         {.address = 3, .name = "Delay", .value = 0.25f, .max = 2, .unitName = "ms"},
         {"(min) 0.0 ms", "2.0 ms (max)", "3 : Delay", "0.250 ms"}},
        {"without a unit name",
         {.address = 4, .name = "Depth", .value = 0.6f},
         {"(min) 0.0 ", "1.0  (max)", "4 : Depth", "0.600 "}},
        {"indexed with its value string",
         {.address = 5, .name = "Mode", .value = 2, .unit = pa::kAudioUnitParameterUnit_Indexed, .max = 4,
          .unitName = "step", .valueStrings = three},
         {"(min) 0.0 step", "4.0 step (max)", "5 : Mode", "2.0 (third)"}},
        {"indexed beyond its value strings",
         {.address = 5, .name = "Mode", .value = 2, .unit = pa::kAudioUnitParameterUnit_Indexed, .max = 4,
          .unitName = "step", .valueStrings = std::vector<std::string>{"first", "second"}},
         {"(min) 0.0 step", "4.0 step (max)", "5 : Mode", "2.0 step"}},
        {"indexed below its value strings",
         {.address = 5, .name = "Mode", .value = -1, .unit = pa::kAudioUnitParameterUnit_Indexed, .min = -2,
          .valueStrings = three},
         {"(min) -2.0 ", "1.0  (max)", "5 : Mode", "-1.0 "}},
        {"a fraction written as it reads back",
         {.address = 0, .name = "Display Contrast", .value = 0.15f},
         {"(min) 0.0 ", "1.0  (max)", "0 : Display Contrast", "0.150 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        // Each case gets a tree of its own with one parameter, so the whole text record is that
        // row and can be compared exactly.
        ConnectedBase panel(makeTree({c.spec}));
        EXPECT_EQ(texts(recordList(panel.base)), c.expected) << "no MIDI label: no controller is assigned";
    }
}

TEST(ParameterListTest, RowsGetTheirFlagsFromTheArraysAndTheParameter) {
    ConnectedBase panel(makeTree({
        {.address = 1, .name = "Bypass", .unit = pa::kAudioUnitParameterUnit_Boolean},
        {.address = 2, .name = "Locked", .flags = pa::kAudioUnitParameterFlag_IsReadable},
        {.address = 3, .name = "Delay"},
        {.address = 10003, .name = "Delay CC", .value = 16, .unit = pa::kAudioUnitParameterUnit_MIDIController,
         .max = 255},
    }));
    ZovParametricViewBase& base = panel.base;
    base.values[0] = 0.3;  // any value but 0 turns a switch on
    // The arrays are indexed by row, not by address: address 3 is the third parameter and so has
    // index 2.
    base.isParameterActive[2] = true;
    base.isMIDIActive[2] = true;
    const auto records = recordList(base);

    EXPECT_TRUE(findText(records, "ON"));
    const auto outlines = only(records, Kind::stroke);
    // Finds a row's outline by its width and its top edge and returns its colour. A row with no
    // outline gives the clear colour rather than that of a neighbour.
    const auto outlineOfRow = [&](int row) {
        for (const DrawingRecord& r : outlines) {
            if (std::abs(r.bounds().size.width - 388) < kPathTolerance &&
                std::abs(r.bounds().origin.y - (5 + 90.0 * row)) < kPathTolerance) {
                return r.color;
            }
        }
        return platform::ui::UIColor::clear();
    };
    EXPECT_EQ(outlineOfRow(0), base.colorEmphasize);
    EXPECT_EQ(outlineOfRow(1), base.colorContrast) << "not writable";
    EXPECT_EQ(outlineOfRow(2), base.colorSignal) << "being edited";
    const DrawingRecord* midi = findText(records, "MIDI : CC 016");
    // findText() gives a pointer, so the test has to stop here when the label is absent, before
    // the colour is read through it.
    ASSERT_TRUE(midi);
    EXPECT_EQ(midi->color, base.colorSignal);
}

// The target is half as wide as the list's own 400 units, so a scale set for drawing and not
// undone would show as a changed transform, even though nothing is drawn.
TEST(ParameterListTest, WithoutAControllerTheListDrawsNothingAndLeavesTheContextAsItWas) {
    ZovParametricViewBase base;
    platform::ui::CGAffineTransform before, after;
    const auto records = record({400, 800}, [&](platform::ui::CGContext& context) {
        before = context.ctm();
        base.drawParametersCanvasSymbol({0, 0, 200, 400});
        after = context.ctm();
    });
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(before, after);
}

}  // namespace
