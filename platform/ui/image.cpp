/*
 * Decodes PNG bytes into a cairo image surface, reads single pixels back and encodes the surface
 * as PNG again. Loading from a file ends in fromData, which passes a decoded surface to
 * fromSurface; the image owns it from there until its destructor releases it. Cairo streams PNG
 * through callbacks: readChunk walks a byte vector with a cursor, writeChunk appends to one. A
 * file that does not open or data that does not decode gives a null pointer.
 */
#include "platform/ui/image.h"

#include "platform/ui/atomic_file.h"

#include <cairo.h>
#include <cstring>
#include <fstream>
#include <iterator>

namespace platform::ui {

namespace {

struct ReadCursor {
    const std::vector<std::uint8_t>* data;
    std::size_t offset;
};

cairo_status_t readChunk(void* closure, unsigned char* out, unsigned int length) {
    auto* cursor = static_cast<ReadCursor*>(closure);
    // The offset never passes the end, so the subtraction cannot wrap. With 10 bytes left, a
    // request for 12 fails and copies nothing.
    if (cursor->data->size() - cursor->offset < length) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(out, cursor->data->data() + cursor->offset, length);
    cursor->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t writeChunk(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

constexpr std::uint8_t pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

std::shared_ptr<UIImage> UIImage::fromData(const std::vector<std::uint8_t>& data) {
    if (data.size() < sizeof pngSignature ||
        std::memcmp(data.data(), pngSignature, sizeof pngSignature) != 0) {
        return nullptr;
    }
    ReadCursor cursor{&data, 0};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readChunk, &cursor);
    // Cairo reports failure through the status of the surface it returns, not through null, so the
    // surface is destroyed on this path too.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return fromSurface(surface, 1.0);
}

std::shared_ptr<UIImage> UIImage::fromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return nullptr;
    }
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    return fromData(data);
}

std::shared_ptr<UIImage> UIImage::fromSurface(_cairo_surface* surface, double scale) {
    // The constructor is private, out of make_shared's reach. A zero or negative scale becomes
    // 1.0, so size() never divides by zero.
    return std::shared_ptr<UIImage>(new UIImage(surface, scale > 0 ? scale : 1.0));
}

UIImage::~UIImage() { cairo_surface_destroy(surface_); }

int UIImage::pixelWidth() const { return cairo_image_surface_get_width(surface_); }
int UIImage::pixelHeight() const { return cairo_image_surface_get_height(surface_); }

CGSize UIImage::size() const { return {pixelWidth() / scale_, pixelHeight() / scale_}; }

std::optional<UIColor> UIImage::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) {
        return std::nullopt;
    }
    // Cairo wants pending drawing flushed before the pixel memory is read directly.
    cairo_surface_flush(surface_);
    const unsigned char* row = cairo_image_surface_get_data(surface_) +
                               static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface_);
    const cairo_format_t format = cairo_image_surface_get_format(surface_);
    if (format == CAIRO_FORMAT_A8) {
        return UIColor(0, 0, 0, row[x] / 255.0);
    }
    std::uint32_t argb = 0;
    std::memcpy(&argb, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
    // RGB24 leaves the top byte of each pixel undefined, so it cannot be read as alpha; such
    // pixels count as opaque.
    const double a = format == CAIRO_FORMAT_RGB24 ? 255.0 : static_cast<double>(argb >> 24);
    if (a == 0.0) {
        return UIColor(0, 0, 0, 0);
    }
    // Dividing by alpha undoes the premultiplication: alpha 128 with a stored red of 64 gives 64 /
    // 128 = 0.5.
    const auto channel = [&](int shift) { return ((argb >> shift) & 0xFF) / a; };
    return UIColor(channel(16), channel(8), channel(0), a / 255.0);
}

std::vector<std::uint8_t> UIImage::pngData() const {
    std::vector<std::uint8_t> out;
    cairo_surface_write_to_png_stream(surface_, writeChunk, &out);
    return out;
}

bool UIImage::writePNG(const std::string& path, std::string* error) const {
    return writeFileAtomically(path, pngData(), error);
}

}  // namespace platform::ui
