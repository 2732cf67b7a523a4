#include "platform/ui/drawing_recorder.h"

#include "platform/ui/graphics_context.h"
#include "platform/ui/graphics_renderer.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::ui;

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
    expectRect(fill.bounds(), {12, 24, 6, 8});
    EXPECT_EQ(fill.color, UIColor(1, 0, 0, 0.5));

    const DrawingRecord& stroke = recorder.records[2];
    EXPECT_EQ(stroke.kind, DrawingRecord::Kind::stroke);
    expectRect(stroke.bounds(), {20, 30, 20, 20});
    EXPECT_DOUBLE_EQ(stroke.lineWidth, 4.0);
    EXPECT_EQ(stroke.lineCap, CGLineCap::round);

    const DrawingRecord& text = recorder.records[3];
    EXPECT_EQ(text.kind, DrawingRecord::Kind::text);
    EXPECT_EQ(text.text, "Hi");
    EXPECT_EQ(text.fontName, "HelveticaNeue");
    EXPECT_EQ(text.fontSize, 11.0);
    EXPECT_EQ(text.alignment, NSTextAlignment::right);
    expectRect(text.bounds(), {10, 40, 40, 10});

    // The recorder only watches: the fill reached the surface too.
    const auto pixel = image->pixel(14, 28);
    ASSERT_TRUE(pixel);
    EXPECT_NEAR(pixel->red(), 1.0, 0.02);
    EXPECT_NEAR(pixel->alpha(), 0.5, 0.02);
}

}  // namespace
