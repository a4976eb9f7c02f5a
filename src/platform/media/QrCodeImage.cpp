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
constexpr int kMinModulePixels = 3;
constexpr std::uint8_t kWall = 200;

}  // namespace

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
    const int modules = code->width + 2 * kQuietModules;

    // The window in frame pixels: its normalised x runs down the upright frame, y across it.
    const double windowWide = window.height * width;
    const double windowHigh = window.width * height;
    const double room = std::max(1.0, 0.8 * std::min(windowWide, windowHigh));
    const int scale = std::max(1, static_cast<int>(std::ceil(kMinModulePixels * modules / room)));
    const int w = width * scale;
    const int h = height * scale;
    const int module = std::max(kMinModulePixels, static_cast<int>(room * scale) / modules);
    const int side = module * modules;
    if (static_cast<std::int64_t>(w) * h > Image::kMaxPixels || w > Image::kMaxDimension ||
        h > Image::kMaxDimension)
        return fail("the text is too long for a QR code");

    const int centreX = static_cast<int>((window.y + window.height / 2) * w);
    const int centreY = static_cast<int>((window.x + window.width / 2) * h);
    const int left = centreX - side / 2;
    const int top = centreY - side / 2;
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 4, kWall);
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    for (int y = 0; y < side; ++y) {
        const int fy = top + y;
        if (fy < 0 || fy >= h) continue;
        for (int x = 0; x < side; ++x) {
            const int fx = left + x;
            if (fx < 0 || fx >= w) continue;
            const int mx = x / module - kQuietModules;
            const int my = y / module - kQuietModules;
            const bool dark = mx >= 0 && my >= 0 && mx < code->width && my < code->width &&
                              (code->data[my * code->width + mx] & 1);
            auto* p = &px[(static_cast<size_t>(fy) * w + fx) * 4];
            p[0] = p[1] = p[2] = dark ? 0 : 255;
        }
    }
    return Image::fromPixels(w, h, std::move(px));
}

}  // namespace platform::media
