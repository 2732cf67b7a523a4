/*
 * Draws through a CGContext with a DrawingRecorder attached and checks the records left behind.
 * Drawing calls pass through the context's transform, clip and alpha, and the records hold the
 * outcome in device units, in call order. The first test issues the calls itself inside an image
 * renderer; the second lets a label draw through snapshotImage, which is handed the recorder.
 * Records are read by index, so both tests first assert how many there are.
 */
#include "platform/ui/drawing_recorder.h"

#include "platform/ui/graphics_context.h"
#include "platform/ui/graphics_renderer.h"
#include "platform/ui/label.h"
#include "platform/ui/view_snapshot.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::ui;

// Compares within 1e-6, since the rectangles have been through floating-point transforms. These
// are EXPECTs, so one wrong side does not hide the others.
void expectRect(const CGRect& actual, const CGRect& expected) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-6);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-6);
    EXPECT_NEAR(actual.size.width, expected.size.width, 1e-6);
    EXPECT_NEAR(actual.size.height, expected.size.height, 1e-6);
}

TEST(DrawingRecorderTest, RecordsWhatIsDrawnInDeviceCoordinatesWhileItDraws) {
    DrawingRecorder recorder;
    const auto image = UIGraphicsImageRenderer({100, 100}).image([&](CGContext& context) {
        context.setRecorder(&recorder);
        // A point (x, y) lands at (10 + 2x, 20 + 2y), as the later scale applies before the
        // earlier move. Swapping the two lines would double the offset to (20, 40).
        context.translateBy(10, 20);
        context.scaleBy(2, 2);
        context.clip(CGRect(0, 0, 30, 30));
        context.setAlpha(0.5);
        context.setFillColor(UIColor::redColor());
        context.fillPath(UIBezierPath::rect({1, 2, 3, 4}));
        UIBezierPath outline = UIBezierPath::roundedRect({5, 5, 10, 10}, 2);
        outline.lineWidth = 2;
        outline.lineCapStyle = CGLineCap::round;
        context.setStrokeColor(UIColor::blueColor());
        context.strokePath(outline);
        TextAttributes attributes;
        attributes.font = UIFont("HelveticaNeue", 11);
        attributes.paragraphStyle = NSParagraphStyle{NSTextAlignment::right};
        NSAttributedString("Hi", attributes).draw(CGRect(0, 10, 20, 5));
        // Detached before the last fill, which therefore leaves no record: the count below stays
        // at four.
        context.setRecorder(nullptr);
        context.fill(CGRect(0, 0, 1, 1));
    });

    ASSERT_EQ(recorder.records.size(), 4u);
    const DrawingRecord& clip = recorder.records[0];
    EXPECT_EQ(clip.kind, DrawingRecord::Kind::clip);
    expectRect(clip.bounds(), {10, 20, 60, 60});
    expectRect(clip.clipBox, {10, 20, 60, 60});

    const DrawingRecord& fill = recorder.records[1];
    EXPECT_EQ(fill.kind, DrawingRecord::Kind::fill);
    // The origin is 10 + 2 * 1 = 12 and 20 + 2 * 2 = 24, and the 3 by 4 size doubles. The
    // context's alpha of 0.5 is folded into the recorded colour.
    expectRect(fill.bounds(), {12, 24, 6, 8});
    EXPECT_EQ(fill.color, UIColor(1, 0, 0, 0.5));

    const DrawingRecord& stroke = recorder.records[2];
    EXPECT_EQ(stroke.kind, DrawingRecord::Kind::stroke);
    // The bounds are those of the path alone, without the 2 units the line reaches out on each
    // side. The line width is scaled as well, from 2 to 4.
    expectRect(stroke.bounds(), {20, 30, 20, 20});
    EXPECT_DOUBLE_EQ(stroke.lineWidth, 4.0);
    EXPECT_EQ(stroke.lineCap, CGLineCap::round);

    const DrawingRecord& text = recorder.records[3];
    EXPECT_EQ(text.kind, DrawingRecord::Kind::text);
    EXPECT_EQ(text.text, "Hi");
    EXPECT_EQ(text.fontName, "HelveticaNeue");
    // Unlike the line width, the font size is recorded as set, not doubled by the scale.
    EXPECT_EQ(text.fontSize, 11.0);
    EXPECT_EQ(text.alignment, NSTextAlignment::right);
    expectRect(text.bounds(), {10, 40, 40, 10});
    // While bounds() is the rectangle given to the text, textBounds is the part it fills, so its
    // right edge nears 10 + 40 = 50.
    EXPECT_NEAR(text.textBounds.maxX(), 50, 0.5) << "right-aligned in its rectangle";
    EXPECT_LT(text.textBounds.width(), 40);
    EXPECT_FALSE(text.truncated);

    // The recorder only watches: the fill reached the surface too.
    const auto pixel = image->pixel(14, 28);
    ASSERT_TRUE(pixel);
    EXPECT_NEAR(pixel->red(), 1.0, 0.02);
    EXPECT_NEAR(pixel->alpha(), 0.5, 0.02);
}

TEST(DrawingRecorderTest, ALabelTellsWhereItsTextLandedAndWhetherItWasCut) {
    struct Case {
        const char* text;
        double width;
        NSTextAlignment alignment;
        bool truncated;
    };
    const Case cases[] = {
        {"Oslo", 200, NSTextAlignment::left, false},
        {"Oslo", 200, NSTextAlignment::right, false},
        {"Sri Jayawardenapura Kotte Chorus.aupreset", 120, NSTextAlignment::left, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto root = std::make_shared<UIView>(CGRect(0, 0, 300, 60));
        auto label = std::make_shared<UILabel>(CGRect(50, 10, c.width, 30));
        label->setText(c.text);
        label->textAlignment = c.alignment;
        root->addSubview(label);
        DrawingRecorder recorder;
        (void)snapshotImage(*root, 2.0, &recorder);
        ASSERT_EQ(recorder.records.size(), 2u) << "the label's clip and its text";
        const DrawingRecord& text = recorder.records[1];
        EXPECT_EQ(text.kind, DrawingRecord::Kind::text);
        EXPECT_EQ(text.text, c.text);
        EXPECT_EQ(text.truncated, c.truncated);
        // In device units (2 per point), inside the label, aligned in it.
        const CGRect room{100, 20, 2 * c.width, 60};
        expectRect(text.clipBox, room);
        EXPECT_GT(text.textBounds.width(), 0);
        EXPECT_GE(text.textBounds.minX(), room.minX());
        EXPECT_LE(text.textBounds.maxX(), room.maxX());
        // At a width of 120 the room runs from 100 to 340, so the cut text has to end past 320.
        if (c.truncated) {
            EXPECT_GT(text.textBounds.maxX(), room.maxX() - 20) << "the text runs to the end of its room";
        } else if (c.alignment == NSTextAlignment::right) {
            EXPECT_NEAR(text.textBounds.maxX(), room.maxX(), 1.0);
        } else {
            EXPECT_NEAR(text.textBounds.minX(), room.minX(), 1.0);
        }
        EXPECT_NEAR(text.textBounds.midY(), room.midY(), 2.0) << "centred vertically";
    }
}

}  // namespace
