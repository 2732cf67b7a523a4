/*
 * Draws single slider and switch rows into a recording and checks the geometry, colours, texts and
 * clip boxes of what was recorded, with no pixels involved. The fixture owns one base record,
 * whose colours and MIDI flag a test may change before it draws; the row struct carries the state
 * of one row. Many checks pick records by position, so the order in which the symbols draw their
 * parts is part of what is tested. Shapes that were clipped away are still recorded with their
 * full bounds.
 */
#include "editor/zov_parametric_view_base.h"

#include "tests/editor/panel_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace zov;
using namespace zov::test;
using platform::ui::CGPoint;
using platform::ui::CGRect;
using platform::ui::DrawingRecord;
using platform::ui::NSTextAlignment;
using platform::ui::UIColor;
using Kind = DrawingRecord::Kind;
using Row = ZovParametricViewBase::SliderRow;
using Switch = ZovParametricViewBase::SwitchRow;

// The size at which a row is drawn unscaled; the expected coordinates below are in this space.
constexpr CGRect kRow{0, 0, 400, 90};
const auto kStretch = ResizingBehavior::stretch;

class RowSymbolsTest : public testing::Test {
protected:
    // The canvas is twice as wide as a row, so that a test can pass a wider frame and see where
    // the row ends up in it.
    std::vector<DrawingRecord> slider(const Row& row, CGRect frame = kRow) {
        return record({800, 90}, [&](auto&) { base_.drawParameterSliderSymbol(frame, kStretch, row); });
    }
    std::vector<DrawingRecord> switchRow(const Switch& row) {
        return record({400, 90}, [&](auto&) { base_.drawParameterSwitchSymbol(kRow, kStretch, row); });
    }
    ZovParametricViewBase base_;
};

// The fills of a slider: knob, then value bar.
TEST_F(RowSymbolsTest, TheSliderKnobSitsAtTheValueAndTheBarRunsToIt) {
    // The knob's left edge is at value * 321 + 2, which gives 2, 162.5 and 323 for the three
    // values. The bar starts at 1 and is as wide as that number, so at 0.5 it ends at 163.5, one
    // point under the knob's edge. It therefore has a width of 2 even at zero.
    for (const double value : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(value);
        const auto records = record({339, 30}, [&](auto&) { base_.drawSliderSymbol({0, 0, 339, 30}, kStretch, value); });
        // The indices below rely on this count, so the test stops here if it is wrong.
        ASSERT_EQ(records.size(), 4u) << "track, knob filled and stroked, bar";
        const double knob = value * 321 + 2;
        EXPECT_EQ(records[0].kind, Kind::stroke);
        expectRect(records[0].bounds(), {1, 10, 335, 8});
        EXPECT_EQ(records[1].kind, Kind::fill);
        expectRect(records[1].bounds(), {knob, 1, 14, 27});
        EXPECT_EQ(records[1].color, base_.colorEmphasize);
        EXPECT_EQ(records[2].color, base_.colorEmphasize.withAlphaComponent(0.3));
        EXPECT_EQ(records[3].kind, Kind::fill);
        expectRect(records[3].bounds(), {1, 10, knob, 8});
        EXPECT_EQ(records[3].color, base_.colorEmphasize.withAlphaComponent(0.3));
    }
}

TEST_F(RowSymbolsTest, ASliderValueBeyondOneIsCutOffAtTheSliderBox) {
    // The value is not limited to 1 when drawn: the knob moves on to 33 + 353.1 + 2 = 388.1 and
    // only the clip box hides it. Here 33 is the slider's own offset within the row.
    const auto records = slider({.value = 1.1});
    const auto fills = only(records, Kind::fill);
    // The knob is the fill before the last, because the value bar is filled after it.
    const DrawingRecord& knob = fills[fills.size() - 2];
    EXPECT_NEAR(knob.bounds().origin.x, 33 + 1.1 * 321 + 2, kPathTolerance);
    EXPECT_GE(knob.bounds().origin.x, knob.clipBox.maxX()) << "wholly outside the slider's box";
}

TEST_F(RowSymbolsTest, TheSliderRowPlacesItsTexts) {
    const auto records = slider({.valueLabelMin = "(min) 0.0 ",
                                 .valueLabelMax = "1.0  (max)",
                                 .valueLabelValue = "0.500 ",
                                 .valueLabelParameter = "3 : Delay",
                                 .valueLabelMIDI = "MIDI : CC 016",
                                 .isMidiVisible = true,
                                 .value = 0.5});
    // Each box is where the text is laid out and also where it is cut. The horizontal edges must
    // match exactly, while the height of the drawn text may differ from the box, so vertically
    // only the middle is compared: 18 + 5.5 = 23.5 for the upper labels.
    struct Case {
        const char* text;
        CGRect box;
        double size;
        NSTextAlignment alignment;
        UIColor color;
    };
    const Case cases[] = {
        {"(min) 0.0 ", {33, 18, 120, 11}, 11, NSTextAlignment::left, base_.colorContrast},
        {"1.0  (max)", {248, 18, 120, 11}, 11, NSTextAlignment::right, base_.colorContrast},
        {"3 : Delay", {33, 63, 254, 13}, 13, NSTextAlignment::left, base_.colorEmphasize},
        {"0.500 ", {101, 18, 200, 11}, 11, NSTextAlignment::center, base_.colorEmphasize},
        {"MIDI : CC 016", {208, 63, 160, 11}, 11, NSTextAlignment::right, base_.colorEmphasize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const DrawingRecord* text = findText(records, c.text);
        // Stops at a missing text, since the pointer is used from here on.
        ASSERT_TRUE(text);
        EXPECT_EQ(text->fontName, "HelveticaNeue");
        EXPECT_EQ(text->fontSize, c.size);
        EXPECT_EQ(text->alignment, c.alignment);
        EXPECT_EQ(text->color, c.color);
        EXPECT_EQ(text->bounds().origin.x, c.box.origin.x);
        EXPECT_EQ(text->bounds().size.width, c.box.size.width);
        EXPECT_NEAR(text->bounds().midY(), c.box.midY(), kPathTolerance) << "centred in its box";
        EXPECT_EQ(text->clipBox.origin.x, c.box.origin.x) << "and cut at its edges";
    }
}

// Knows an arrow by its size alone, 4.34 by 3 within a hundredth. Strokes count as well as fills,
// so the colour loops below cover both, while the count of four is taken from fills only.
bool isArrow(const DrawingRecord& r) {
    return r.kind != Kind::clip && r.kind != Kind::text && std::abs(r.bounds().size.width - 4.34) < 0.01 &&
           std::abs(r.bounds().size.height - 3) < 0.01;
}

// The four arrows beside the MIDI label, as filled triangles.
std::vector<CGRect> arrowFills(const std::vector<DrawingRecord>& records) {
    std::vector<CGRect> out;
    for (const DrawingRecord& r : only(records, Kind::fill)) {
        if (isArrow(r)) {
            out.push_back(r.bounds());
        }
    }
    return out;
}

TEST_F(RowSymbolsTest, MIDIArrowsAreFaintEmphasisOnSlidersAndFaintContrastOnSwitches) {
    // Listed in drawing order, as two pairs 84 points apart. Within a pair the lower arrow comes
    // first, 6.5 points below the other, and the right pair sits one point higher than the left.
    const std::vector<CGRect> expected{{288.83, 70, 4.34, 3},
                                       {288.83, 63.5, 4.34, 3},
                                       {372.83, 69, 4.34, 3},
                                       {372.83, 62.5, 4.34, 3}};
    const auto sliderRecords = slider({.valueLabelMIDI = "MIDI : CC 016", .isMidiVisible = true});
    const auto switchRecords = switchRow({.isMidiVisible = true});
    // Sliders and switches share the same arrow positions. Finding four in each also makes sure
    // that the colour loops afterwards have something to check.
    for (const auto* records : {&sliderRecords, &switchRecords}) {
        const auto arrows = arrowFills(*records);
        ASSERT_EQ(arrows.size(), 4u);
        for (std::size_t i = 0; i < arrows.size(); ++i) {
            expectRect(arrows[i], expected[i]);
        }
    }
    for (const DrawingRecord& r : sliderRecords) {
        if (isArrow(r)) {
            EXPECT_EQ(r.color, base_.colorEmphasize.withAlphaComponent(0.3));
        }
    }
    for (const DrawingRecord& r : switchRecords) {
        if (isArrow(r)) {
            EXPECT_EQ(r.color, base_.colorContrast.withAlphaComponent(0.3));
        }
    }
}

TEST_F(RowSymbolsTest, MIDILabelsShowOnlyWhenUsedAndVisibleAndTurnSignalWhileEdited) {
    // The row leaves isMidiVisible at its default, so the label stays away although it has text.
    EXPECT_FALSE(findText(slider({.valueLabelMIDI = "MIDI : CC 255"}), "MIDI : CC 255"));
    // The panel's flag overrides the row's: with useMIDI off even a visible row loses its label
    // and its arrows.
    base_.useMIDI = false;
    const auto hidden = slider({.valueLabelMIDI = "MIDI : CC 016", .isMidiVisible = true});
    EXPECT_FALSE(findText(hidden, "MIDI : CC 016"));
    EXPECT_TRUE(arrowFills(hidden).empty());
    base_.useMIDI = true;
    // Editing the assignment recolours the label only. Both flags have to be on again for it to be
    // drawn at all.
    const auto active = slider({.valueLabelMIDI = "MIDI : CC 016", .isMidiVisible = true, .isMidiActive = true});
    EXPECT_EQ(findText(active, "MIDI : CC 016")->color, base_.colorSignal);
    for (const DrawingRecord& r : active) {
        if (isArrow(r)) {
            EXPECT_EQ(r.color, base_.colorEmphasize.withAlphaComponent(0.3)) << "arrows keep their colour";
        }
    }
}

TEST_F(RowSymbolsTest, TheOutlineShowsEditingFirstThenDisabled) {
    struct Case {
        bool isActive, disabled;
        UIColor expected;
    };
    // The signal colour for editing wins over the contrast colour for disabled, as the last case
    // shows, where both are set.
    const Case cases[] = {
        {false, false, base_.colorEmphasize},
        {true, false, base_.colorSignal},
        {false, true, base_.colorContrast},
        {true, true, base_.colorSignal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.isActive << c.disabled);
        const auto records = slider({.valueLabelParameter = "3 : Delay", .isActive = c.isActive, .disabled = c.disabled});
        // The outline is the first thing a slider row draws, ahead of its texts and its slider.
        const DrawingRecord& outline = records.front();
        expectRect(outline.bounds(), {7, 5, 388, 80});
        EXPECT_EQ(outline.color, c.expected);
        EXPECT_EQ(outline.lineWidth, 2.0);
        EXPECT_EQ(findText(records, "3 : Delay")->color, base_.colorEmphasize) << "only the outline changes";
    }
}

// Even under the stretch rule the spare 400 points become margins of 200 on each side, so the
// outline moves from 7 to 207 and keeps its width of 388 and its line width of 2.
TEST_F(RowSymbolsTest, ARowInAWiderFrameIsCentredUnscaled) {
    const auto records = slider({}, {0, 0, 800, 90});
    expectRect(records.front().bounds(), {207, 5, 388, 80});
    EXPECT_EQ(records.front().lineWidth, 2.0);
}

TEST_F(RowSymbolsTest, TheSwitchShowsItsStateOnEitherSide) {
    struct Case {
        bool on;
        CGRect knob;
        const char* label;
        CGRect labelBox;
        UIColor accent;
    };
    // Knob and label swap sides: switched on, the knob is at the right and the label left of it;
    // switched off, the other way round. The accent changes with the state and colours every part.
    const Case cases[] = {
        {true, {42, 4, 19, 20}, "ON", {16, 8, 24, 11}, base_.colorEmphasize},
        {false, {7, 4, 19, 20}, "OFF", {32, 8, 24, 11}, base_.colorContrast},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto records = record({66, 30}, [&](auto&) { base_.drawSwitchSymbol({0, 0, 66, 30}, kStretch, c.on); });
        // Clip records are dropped so that the indices below count only what is drawn.
        std::erase_if(records, [](const DrawingRecord& r) { return r.kind == Kind::clip; });
        ASSERT_EQ(records.size(), 4u) << "outline, knob filled and stroked, label";
        expectRect(records[0].bounds(), {6, 4, 56, 20});
        // The outline and the knob's stroke use the accent at 0.3, the knob's fill and the label
        // at full strength.
        EXPECT_EQ(records[0].color, c.accent.withAlphaComponent(0.3));
        expectRect(records[1].bounds(), c.knob);
        EXPECT_EQ(records[1].color, c.accent);
        EXPECT_EQ(records[2].color, c.accent.withAlphaComponent(0.3));
        EXPECT_EQ(records[3].text, c.label);
        EXPECT_EQ(records[3].fontName, "SystemFont");
        EXPECT_EQ(records[3].color, c.accent);
        EXPECT_NEAR(records[3].bounds().midY(), c.labelBox.midY(), kPathTolerance);
        EXPECT_EQ(records[3].bounds().origin.x, c.labelBox.origin.x);
    }
}

TEST_F(RowSymbolsTest, TheSwitchRowSetsItsNameHigherAndItsSwitchInTheMiddle) {
    const auto records = switchRow({.valueLabelParameter = "1 : Effect Bypass", .value = true});
    // The name box starts at 58 here and at 63 on a slider row, with the same height of 13, so the
    // middle is 64.5 instead of 69.5.
    EXPECT_NEAR(findText(records, "1 : Effect Bypass")->bounds().midY(), 58 + 6.5, kPathTolerance);
    const DrawingRecord* on = findText(records, "ON");
    ASSERT_TRUE(on);
    // The switch's origin in the row, (168, 30), plus the label's offset in the switch, (16, 8),
    // which gives a box at (184, 38).
    EXPECT_EQ(on->clipBox, (CGRect{168 + 16, 30 + 8, 24, 11}));
}

TEST_F(RowSymbolsTest, FaintColoursReplaceTheAlphaRatherThanScaleIt) {
    // With an alpha of 0.5, scaling would give 0.15; the expected 0.3 shows that the old alpha is
    // dropped.
    base_.colorEmphasize = UIColor(0.1, 0.2, 0.3, 0.5);
    const auto records = record({339, 30}, [&](auto&) { base_.drawSliderSymbol(); });
    EXPECT_EQ(records[0].color, UIColor(0.1, 0.2, 0.3, 0.3));
}

}  // namespace
