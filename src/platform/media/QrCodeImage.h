#pragma once

#include <string>

#include "platform/media/CaptureSession.h"
#include "platform/media/Image.h"

namespace platform::media {

// The longest text put in a generated code (a version-40 code holds a little less in bytes).
inline constexpr size_t kMaxQrCodeTextBytes = 2048;

// An upright camera frame of `width` x `height` points (a grey wall) holding a QR code of `text`
// (its UTF-8 bytes, error correction M) in the middle of `window`, the metadata output's
// rectangle of interest, with its quiet zone and sharp square modules. The frame is enlarged as
// a whole when the code needs more pixels than the window has. Nothing, with the reason in
// `error`, for an empty or too long text.
ImagePtr qrCodeFrame(const std::string& text, int width, int height, const NormalizedRect& window,
                     std::string* error = nullptr);

}  // namespace platform::media
