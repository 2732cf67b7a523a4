#pragma once

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _cairo_surface;

namespace platform::ui {

// An immutable bitmap image: 32-bit premultiplied ARGB pixels with a scale
// (pixels per point). Images are decoded from PNG data; other data is no
// image. Shared by reference (std::shared_ptr), like the platform's.
class UIImage {
public:
    // nullptr when the data is no PNG image.
    static std::shared_ptr<UIImage> fromData(const std::vector<std::uint8_t>& data);
    static std::shared_ptr<UIImage> fromFile(const std::string& path);
    // Takes ownership of a cairo image surface (the renderers' output).
    static std::shared_ptr<UIImage> fromSurface(_cairo_surface* surface, double scale);

    ~UIImage();
    UIImage(const UIImage&) = delete;
    UIImage& operator=(const UIImage&) = delete;

    // Size in points (pixels divided by the scale).
    CGSize size() const;
    double scale() const { return scale_; }
    int pixelWidth() const;
    int pixelHeight() const;

    // The colour of one pixel, un-premultiplied; nullopt outside the image.
    std::optional<UIColor> pixel(int x, int y) const;

    // The image encoded as PNG.
    std::vector<std::uint8_t> pngData() const;
    // Writes the PNG through a temporary file in the same folder, renamed
    // into place; false (and `error` set) when it cannot.
    bool writePNG(const std::string& path, std::string* error = nullptr) const;

    _cairo_surface* native() const { return surface_; }

private:
    UIImage(_cairo_surface* surface, double scale) : surface_(surface), scale_(scale) {}
    _cairo_surface* surface_;
    double scale_;
};

}  // namespace platform::ui
