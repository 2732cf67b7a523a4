#include "platform/ui/bezier_path.h"
#include "platform/ui/graphics_context.h"
#include "platform/ui/graphics_renderer.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"
#include "platform/ui/view_snapshot.h"
#include "tests/support/pdf_dates.h"
#include "tests/support/process_usage.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

namespace {

using namespace platform::ui;

std::shared_ptr<UIView> box(const CGRect& frame, const UIColor& color) {
    auto view = std::make_shared<UIView>(frame);
    view->setBackgroundColor(color);
    return view;
}

void expectPixel(const UIImage& image, int x, int y, const UIColor& expected) {
    SCOPED_TRACE("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")");
    const auto actual = image.pixel(x, y);
    ASSERT_TRUE(actual);
    EXPECT_NEAR(actual->red(), expected.red(), 0.02);
    EXPECT_NEAR(actual->green(), expected.green(), 0.02);
    EXPECT_NEAR(actual->blue(), expected.blue(), 0.02);
    EXPECT_NEAR(actual->alpha(), expected.alpha(), 0.02);
}

// A small tree with one feature of the renderer in each region:
//   (10,10) red box, (50,10) half-transparent blue box, a hidden green
//   band at the bottom, a clipping black box whose green child pokes out,
//   and a red box scaled to half about its centre.
std::shared_ptr<UIView> sampleTree() {
    auto root = box({0, 0, 160, 100}, UIColor::whiteColor());
    root->addSubview(box({10, 10, 30, 20}, UIColor::redColor()));
    auto translucent = box({50, 10, 40, 40}, UIColor::blueColor());
    translucent->setAlpha(0.5);
    root->addSubview(translucent);
    auto hidden = box({0, 90, 160, 10}, UIColor::greenColor());
    hidden->setHidden(true);
    root->addSubview(hidden);
    auto clipper = box({10, 50, 20, 20}, UIColor::black());
    clipper->clipsToBounds = true;
    clipper->addSubview(box({10, 10, 40, 40}, UIColor::greenColor()));
    root->addSubview(clipper);
    auto scaled = box({100, 10, 40, 40}, UIColor::redColor());
    scaled->setTransform(CGAffineTransform::makeScale(0.5, 0.5));
    root->addSubview(scaled);
    return root;
}

TEST(RenderingTest, ViewTreePixelsLandWhereTheTreeSays) {
    auto root = sampleTree();
    const auto image = snapshotImage(*root);
    ASSERT_EQ(image->pixelWidth(), 160);
    ASSERT_EQ(image->pixelHeight(), 100);
    const UIColor white = UIColor::whiteColor();
    expectPixel(*image, 20, 20, UIColor::redColor());
    expectPixel(*image, 45, 20, white);
    expectPixel(*image, 60, 20, UIColor(0.5, 0.5, 1.0, 1.0));  // blue at half alpha over white
    expectPixel(*image, 80, 95, white);                         // hidden band not drawn
    expectPixel(*image, 15, 55, UIColor::black());
    expectPixel(*image, 25, 65, UIColor::greenColor());
    expectPixel(*image, 35, 65, white);  // the child is clipped to its parent
    expectPixel(*image, 120, 30, UIColor::redColor());
    expectPixel(*image, 105, 15, white);  // scaled into its centre: 110…130
}

TEST(RenderingTest, ScaleMultipliesPixelsAndTheFileRoundTrips) {
    zov::test::TempDir dir;
    auto root = sampleTree();
    const std::string path = (dir / "tree.png").string();
    std::string error;
    ASSERT_TRUE(writePNG(*root, path, 2.0, &error)) << error;
    const auto image = UIImage::fromFile(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 320);
    expectPixel(*image, 40, 40, UIColor::redColor());
    expectPixel(*image, 90, 40, UIColor::whiteColor());
}

TEST(RenderingTest, LabelTextStaysInsideItsBox) {
    auto root = box({0, 0, 200, 60}, UIColor::whiteColor());
    auto label = std::make_shared<UILabel>(CGRect(20, 10, 160, 40));
    label->setText("ZOV CHORUS");
    label->font = UIFont("HelveticaNeue-CondensedBold", 16);
    label->textColor = UIColor::black();
    root->addSubview(label);
    const auto image = snapshotImage(*root);
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 200; ++x) {
            if (image->pixel(x, y)->red() < 0.5) {
                (CGRect(20, 10, 160, 40).contains({x + 0.5, y + 0.5}) ? inside : outside) += 1;
            }
        }
    }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
}

// The box of the pixels of `image` brighter than half: white text on black.
struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    double width() const { return right - left + 1; }
    double height() const { return bottom - top + 1; }
    double midX() const { return (left + right + 1) / 2.0; }
    double midY() const { return (top + bottom + 1) / 2.0; }
};

Ink inkOf(const UIImage& image) {
    Ink ink;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) {
            if (image.pixel(x, y)->red() > 0.5) {
                ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x), std::max(ink.bottom, y)};
            }
        }
    }
    return ink;
}

// Text that a view's transform scales (a banner growing in) is drawn at a
// few sizes only, as each size makes fonts of its own; yet within where the
// transform puts it, and so never clipped by its label where it would not
// be, and at most a quarter of a pixel of its font smaller; whatever its
// alignment, in pictures of any scale.
TEST(RenderingTest, TextATransformScalesIsDrawnWhereAndAsLargeAsItSays) {
    constexpr double kPoints = 16;
    // The banner, its middle at (170, 40), at `scale`, in a picture at
    // `pictureScale`; or, where `exact`, at rest in a picture at their
    // product, its middle on the same pixel: as the transform would draw it.
    const auto inkAt = [](double pictureScale, double scale, NSTextAlignment alignment, bool exact) {
        const double k = exact ? scale : 1.0;
        auto root = box({0, 0, 340 / k, 80 / k}, UIColor::black());
        auto banner = box({170 / k - 150, 40 / k - 25, 300, 50}, UIColor::black());
        // Text that fills its label, whose clip would cut what lies beyond.
        auto label = std::make_shared<UILabel>(CGRect(0, 0, 300, 50));
        label->setText("WAVE AAAA loaded MMMM WWWW");
        label->font = UIFont("HelveticaNeue-CondensedBold", kPoints);
        label->textColor = UIColor::whiteColor();
        label->textAlignment = alignment;
        banner->addSubview(label);
        root->addSubview(banner);
        if (!exact) banner->setTransform(CGAffineTransform::makeScale(scale, scale));
        return inkOf(*snapshotImage(*root, pictureScale * k));
    };
    for (const double pictureScale : {1.0, 2.0, 0.6}) {
        for (const auto alignment : {NSTextAlignment::left, NSTextAlignment::center, NSTextAlignment::right}) {
            for (const double scale : {0.993, 0.9, 0.7, 0.55, 0.3}) {
                SCOPED_TRACE("a picture at " + std::to_string(pictureScale) + ", aligned " +
                             std::to_string(static_cast<int>(alignment)) + ", the banner at " + std::to_string(scale));
                const Ink ink = inkAt(pictureScale, scale, alignment, false);
                const Ink exact = inkAt(pictureScale, scale, alignment, true);
                ASSERT_GT(exact.width(), 200 * pictureScale * scale);
                EXPECT_GE(ink.left, exact.left);
                EXPECT_LE(ink.right, exact.right);
                EXPECT_GE(ink.top, exact.top);
                EXPECT_LE(ink.bottom, exact.bottom);
                const double smaller = 1 - 0.25 / (kPoints * pictureScale * scale);
                EXPECT_GE(ink.width(), exact.width() * smaller - 1);
                EXPECT_GE(ink.height(), exact.height() * smaller - 1);
                EXPECT_NEAR(ink.midX(), exact.midX(), 1.0);
                EXPECT_NEAR(ink.midY(), exact.midY(), 1.0);
            }
        }
    }
}

// Every scale a picture is drawn at and every size text takes asks the
// text layer for fonts of their own: a window a person resizes by hand, or
// a label whose font is fitted to its width. What the heap holds levels off
// however many of them there are: it used to keep some 20 kB for each, for
// good, 7 MB over the last 400 pictures here.
TEST(RenderingTest, WhatTheHeapKeepsOfTheFontsOfManyScalesAndSizesLevelsOff) {
    struct Case {
        const char* name;
        double (*scale)(int picture);
        double (*points)(int picture);
    };
    // Spread over their range, none met twice (the golden ratio's multiples,
    // less their whole parts).
    static const auto spread = [](int picture, double from, double to) {
        const double turn = picture * 0.6180339887498949;
        return from + (to - from) * (turn - std::floor(turn));
    };
    const Case cases[] = {
        {"a window resized by hand", [](int picture) { return spread(picture, 0.5, 2.0); },
         [](int) { return 13.0; }},
        {"a label's font fitted to its width", [](int) { return 1.0; },
         [](int picture) { return spread(picture, 8.0, 24.0); }},
    };
    constexpr int kWarm = 200;
    constexpr int kMore = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto label = std::make_shared<UILabel>(CGRect(0, 0, 120, 30));
        label->setText("Zov");
        std::size_t warm = 0;
        for (int picture = 0; picture < kWarm + kMore; ++picture) {
            if (picture == kWarm) warm = zov::test::processUsage().allocatedBytes;
            label->font = UIFont("HelveticaNeue", c.points(picture));
            ASSERT_TRUE(snapshotImage(*label, c.scale(picture)));
        }
        const std::size_t after = zov::test::processUsage().allocatedBytes;
        EXPECT_LT(static_cast<double>(after) - static_cast<double>(warm), 3e6)
            << "in use after " << kWarm << " pictures: " << warm / 1e6 << " MB, after " << kWarm + kMore << ": "
            << after / 1e6 << " MB";
    }
}

// A view that draws a stroked, rounded frame in draw().
class FrameView : public UIView {
public:
    using UIView::UIView;
    void draw(const CGRect&) override {
        UIBezierPath path = UIBezierPath::roundedRect({2, 2, bounds().width() - 4, bounds().height() - 4}, 4);
        UIColor(0.6, 0.6, 0.6, 1).setFill();
        path.fill();
        ++draws;
    }
    int draws = 0;
};

TEST(RenderingTest, CustomDrawingRunsWithACurrentContextAndClearsTheRequest) {
    auto view = std::make_shared<FrameView>(CGRect(0, 0, 448, 400));
    EXPECT_TRUE(view->needsDisplay());
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    const auto image = snapshotImage(*view);
    EXPECT_EQ(view->draws, 1);
    EXPECT_FALSE(view->needsDisplay());
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr) << "the context is gone after the pass";
    expectPixel(*image, 224, 200, UIColor(0.6, 0.6, 0.6, 1));
    expectPixel(*image, 1, 200, UIColor(0, 0, 0, 0));  // the 2-unit margin stays empty
}

// A PDF with a date of its own carries it as made and last changed, and is
// the same bytes each time it is drawn; a date outside the years a
// document's date can carry is refused, and nothing is written.
TEST(RenderingTest, APdfCarriesTheDateItIsGiven) {
    using namespace std::chrono;
    zov::test::TempDir dir;
    struct Case {
        sys_seconds date;
        std::string carried;  // empty: refused
    };
    const Case cases[] = {
        {sys_days{year(1970) / 1 / 1}, "19700101000000Z"},
        {sys_days{year(2009) / 2 / 13} + 23h + 31min + 30s, "20090213233130Z"},
        {sys_days{year(9999) / 12 / 31} + 23h + 59min + 59s, "99991231235959Z"},
        {sys_days{year(1970) / 1 / 1} - 1s, ""},
        {sys_days{year(10000) / 1 / 1}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.carried);
        UIGraphicsPDFRenderer renderer(CGRect(0, 0, 200, 100));
        renderer.setDocumentDate(c.date);
        const auto page = [](UIGraphicsPDFRendererContext& pdf) {
            pdf.beginPage();
            pdf.cgContext().fill(CGRect(10, 10, 50, 20));
        };
        std::string error;
        if (c.carried.empty()) {
            EXPECT_FALSE(renderer.writePDF((dir / "refused.pdf").string(), page, &error));
            EXPECT_EQ(error, "the document's date lies outside the years 1970 to 9999");
            EXPECT_FALSE(std::filesystem::exists(dir / "refused.pdf"));
            continue;
        }
        ASSERT_TRUE(renderer.writePDF((dir / "first.pdf").string(), page, &error)) << error;
        ASSERT_TRUE(renderer.writePDF((dir / "second.pdf").string(), page, &error)) << error;
        const std::string pdf = zov::test::readFile(dir / "first.pdf");
        EXPECT_EQ(zov::test::readFile(dir / "second.pdf"), pdf);
        EXPECT_EQ(zov::test::pdfDate(pdf, "CreationDate"), c.carried);
        EXPECT_EQ(zov::test::pdfDate(pdf, "ModDate"), c.carried);
    }
}

}  // namespace
