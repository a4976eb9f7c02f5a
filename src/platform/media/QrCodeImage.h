#pragma once

#include <string>

#include "platform/media/CaptureSession.h"
#include "platform/media/Image.h"

namespace platform::media {

// The longest text put in a generated code (a version-40 code holds a little less in bytes).
inline constexpr size_t kMaxQrCodeTextBytes = 2048;

// An upright camera frame of `width` x `height` points (a grey wall) with `picture` held up in
// the middle of `window`, the metadata output's rectangle of interest: enlarged by a whole
// factor (edges stay sharp) to fill most of it, or the frame enlarged as a whole when the
// picture is larger than the window. Transparent pixels show the wall. Nothing when the frame
// would be larger than an image may be.
ImagePtr frameHolding(const Image& picture, int width, int height, const NormalizedRect& window);

// Such a frame holding a QR code of `text` (its UTF-8 bytes as 8-bit data, error correction M,
// a quiet zone of four modules). Nothing, with the reason in `error`, for an empty or too long
// text.
ImagePtr qrCodeFrame(const std::string& text, int width, int height, const NormalizedRect& window,
                     std::string* error = nullptr);

}  // namespace platform::media
