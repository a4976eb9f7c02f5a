/*
 * Draws a text as a QR code and places it in a picture shaped like a camera frame, at the spot a
 * window selects. qrCodeFrame checks the input, encodes it and paints the modules, then passes the
 * picture to frameHolding, which enlarges it by a whole factor on a grey ground. Both return null
 * on failure; qrCodeFrame also gives a reason if asked.
 */
#include "platform/media/QrCodeImage.h"

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::media {

namespace {

struct CodeDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

constexpr int kQuietModules = 4;
constexpr int kModulePixels = 3;
constexpr std::uint8_t kWall = 200;
// How much of the window's shorter side the picture may take.
constexpr double kFill = 0.8;

}  // namespace

// The returned frame can be larger than asked: when the picture exceeds its room in the window,
// the frame grows by a whole factor instead of the picture shrinking and losing pixels. With a
// 640x480 frame and a window of 0.5 by 0.5, room is 0.8 * 240 = 192; a 300-pixel picture gives
// grow 2 and k 1, an 87-pixel one grow 1 and k 2.
ImagePtr frameHolding(const Image& picture, int width, int height, const NormalizedRect& window) {
    const int pw = picture.pixelWidth();
    const int ph = picture.pixelHeight();
    if (width <= 0 || height <= 0 || pw <= 0 || ph <= 0) return nullptr;
    // The window in frame pixels: its normalised x runs down the upright frame, y across it.
    const double room =
        std::max(1.0, kFill * std::min(window.height * width, window.width * height));
    const int largest = std::max(pw, ph);
    const int grow = std::max(1, static_cast<int>(std::ceil(largest / room)));
    const std::int64_t w = static_cast<std::int64_t>(width) * grow;
    const std::int64_t h = static_cast<std::int64_t>(height) * grow;
    if (w > Image::kMaxDimension || h > Image::kMaxDimension || w * h > Image::kMaxPixels)
        return nullptr;
    const int k = std::max(1, static_cast<int>(room * grow) / largest);

    const auto fw = static_cast<int>(w);
    const auto fh = static_cast<int>(h);
    const int left = static_cast<int>((window.y + window.height / 2) * fw) - pw * k / 2;
    const int top = static_cast<int>((window.x + window.width / 2) * fh) - ph * k / 2;
    std::vector<std::uint8_t> px(static_cast<size_t>(fw) * fh * 4, kWall);
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    // Clipped to the frame: a window near an edge cuts the picture off instead of writing outside
    // the buffer.
    for (int y = std::max(0, top); y < std::min(fh, top + ph * k); ++y) {
        for (int x = std::max(0, left); x < std::min(fw, left + pw * k); ++x) {
            const Rgba c = picture.pixelAt((x - left) / k, (y - top) / k);
            auto* p = &px[(static_cast<size_t>(y) * fw + x) * 4];
            // Blends over the wall by alpha; black at alpha 128 gives 200 * 127 / 255 = 99.
            p[0] = static_cast<std::uint8_t>((c.r * c.a + kWall * (255 - c.a)) / 255);
            p[1] = static_cast<std::uint8_t>((c.g * c.a + kWall * (255 - c.a)) / 255);
            p[2] = static_cast<std::uint8_t>((c.b * c.a + kWall * (255 - c.a)) / 255);
        }
    }
    return Image::fromPixels(fw, fh, std::move(px));
}

// The error string is written only on failure; on success it keeps its old content.
ImagePtr qrCodeFrame(const std::string& text, int width, int height, const NormalizedRect& window,
                     std::string* error) {
    auto fail = [error](const char* why) -> ImagePtr {
        if (error) *error = why;
        return nullptr;
    };
    if (text.empty()) return fail("a QR code needs a text");
    if (text.size() > kMaxQrCodeTextBytes) return fail("the text is too long for a QR code");
    if (width <= 0 || height <= 0) return fail("the camera frame has no size");
    // 8-bit data: the bytes as given, without the encoder's guess of a text mode.
    std::unique_ptr<QRcode, CodeDeleter> code(
        QRcode_encodeData(static_cast<int>(text.size()),
                          reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M));
    if (!code) return fail("the text is too long for a QR code");
    // Square modules of a few pixels each, so that the reader finds the smallest ones, and the
    // white quiet zone around them.
    const int n = (code->width + 2 * kQuietModules) * kModulePixels;
    std::vector<std::uint8_t> px(static_cast<size_t>(n) * n * 4, 255);
    for (int y = 0; y < n; ++y) {
        // Quiet-zone modules come out negative or beyond the width: y from 0 to 2 gives -4, y = 12
        // gives 0.
        const int my = y / kModulePixels - kQuietModules;
        for (int x = 0; x < n; ++x) {
            const int mx = x / kModulePixels - kQuietModules;
            if (mx < 0 || my < 0 || mx >= code->width || my >= code->width ||
                !(code->data[my * code->width + mx] & 1))
                continue;
            auto* p = &px[(static_cast<size_t>(y) * n + x) * 4];
            p[0] = p[1] = p[2] = 0;
        }
    }
    const auto picture = Image::fromPixels(n, n, std::move(px));
    if (!picture) return fail("the QR code could not be drawn");
    auto frame = frameHolding(*picture, width, height, window);
    // A longer text means more modules and so a larger grow, which can push the frame past the
    // image limits.
    if (!frame) return fail("the text is too long for a QR code");
    return frame;
}

}  // namespace platform::media
