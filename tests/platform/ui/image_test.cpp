/*
 * Checks UIImage against pictures made by UIGraphicsImageRenderer: encoding to PNG and back,
 * refusing bad data, writing files, and the relation between points and pixels. Most tests start
 * from the small square that redSquare draws anew on each call.
 */
#include "platform/ui/graphics_renderer.h"
#include "platform/ui/image.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::ui;

std::shared_ptr<UIImage> redSquare() {
    return UIGraphicsImageRenderer({4, 4}).image([](CGContext& context) {
        context.setFillColor(UIColor::redColor());
        context.fill({0, 0, 4, 4});
    });
}

TEST(ImageTest, PngDataRoundTrips) {
    const auto data = redSquare()->pngData();
    const auto decoded = UIImage::fromData(data);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), (CGSize{4, 4}));
    EXPECT_EQ(decoded->pixel(3, 3), UIColor::redColor());
    // Valid columns are 0 to 3; a pixel outside the image yields no value rather than a colour.
    EXPECT_EQ(decoded->pixel(4, 0), std::nullopt);
}

TEST(ImageTest, DataThatIsNoPngIsNoImage) {
    // Half of a real PNG still begins with a valid signature, so checking the first bytes alone
    // would not turn it down.
    auto truncated = redSquare()->pngData();
    truncated.resize(truncated.size() / 2);
    const std::vector<std::vector<std::uint8_t>> cases = {
        {}, {'<', 'h', 't', 'm', 'l', '>'}, truncated};
    for (const auto& data : cases) {
        EXPECT_EQ(UIImage::fromData(data), nullptr);
    }
}

TEST(ImageTest, WritesThroughATemporaryFileIntoPlace) {
    zov::test::TempDir dir;
    const auto path = (dir / "square.png").string();
    std::string error;
    ASSERT_TRUE(redSquare()->writePNG(path, &error)) << error;
    ASSERT_TRUE(UIImage::fromFile(path));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator{}), 1) << "no temporary left";
    // The directory "missing" was never made, so the write has to fail and fill in the error text.
    EXPECT_FALSE(redSquare()->writePNG((dir / "missing" / "x.png").string(), &error));
    EXPECT_FALSE(error.empty());
}

TEST(ImageTest, RendererScaleGivesMorePixelsPerPoint) {
    const auto image = UIGraphicsImageRenderer({10, 5}, 2.0).image([](CGContext&) {});
    // Scale multiplies pixels only: 10 by 5 points at 2.0 give 20 by 10 pixels, while size() stays
    // in points.
    EXPECT_EQ(image->pixelWidth(), 20);
    EXPECT_EQ(image->pixelHeight(), 10);
    EXPECT_EQ(image->size(), (CGSize{10, 5}));
}

TEST(ImageTest, AnImageOfTwoPixelsPerPointFillsItsRectangleInPoints) {
    // Red on the left half, blue on the right, at two pixels per point.
    const auto halves = UIGraphicsImageRenderer({4, 4}, 2.0).image([](CGContext& context) {
        context.setFillColor(UIColor::redColor());
        context.fill({0, 0, 2, 4});
        context.setFillColor(UIColor::blueColor());
        context.fill({2, 0, 2, 4});
    });
    const auto drawn = UIGraphicsImageRenderer({8, 4}).image([&](CGContext& context) {
        context.draw(*halves, {0, 0, 4, 4});
    });
    // The 8 by 8 source pixels shrink into 4 by 4. Copied one to one, pixel (3, 2) would be red,
    // as red covers source columns 0 to 3.
    EXPECT_EQ(drawn->pixel(0, 2), UIColor::redColor());
    EXPECT_EQ(drawn->pixel(3, 2), UIColor::blueColor()) << "the whole image, not its top-left quarter";
    EXPECT_EQ(drawn->pixel(5, 2), UIColor::clear());
}

}  // namespace
