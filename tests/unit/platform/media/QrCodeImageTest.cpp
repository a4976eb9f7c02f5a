/*
 * Checks the camera frames made for scanning: a text drawn as a QR code inside a scan window and
 * read back by the detector, and a given picture held up in the window's middle before a grey
 * wall. A window is given in fractions with the frame's vertical axis first, so x and width go
 * with the height of the screen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/media/QrCodeImage.h"

namespace {

using namespace platform::media;

// The scan window of a 375 x 667 screen, as the scanner sets it.
const NormalizedRect kWindow{166.5 / 603, 52.5 / 375, 270.0 / 603, 270.0 / 375};

bool inside(const MetadataObject& code, const NormalizedRect& window) {
    for (const auto& p : code.corners)
        if (!window.contains(p)) return false;
    // A code without corners would pass the loop untested, so it counts as outside.
    return !code.corners.empty();
}

TEST(QrCodeImageTest, AGeneratedCodeIsReadBackInsideTheWindow) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"an address", "http://event.localhost:41234/event/video.do"},
        {"Chinese text", "sms:10086,10010?body=你好"},
        {"a long text", std::string(1500, 'a')},
    };
    // The second round uses a default-made window, which must hold all corners too. The 1500
    // letters need the most modules in the same room, hence the smallest ones.
    for (const auto& window : {kWindow, NormalizedRect{}}) {
        for (const auto& [name, text] : cases) {
            SCOPED_TRACE(name);
            std::string error;
            const auto frame = qrCodeFrame(text, 375, 667, window, &error);
            ASSERT_TRUE(frame) << error;
            const auto codes = detectCodes(*frame, {kMetadataObjectTypeQRCode});
            ASSERT_EQ(codes.size(), 1u);
            EXPECT_EQ(codes[0].stringValue, text);
            EXPECT_TRUE(inside(codes[0], window));
        }
    }
}

TEST(QrCodeImageTest, TextsThatMakeNoCodeAreRefused) {
    std::string error;
    EXPECT_FALSE(qrCodeFrame("", 375, 667, kWindow, &error));
    EXPECT_EQ(error, "a QR code needs a text");
    // One byte above the limit, the shortest text that is refused for its length.
    EXPECT_FALSE(qrCodeFrame(std::string(kMaxQrCodeTextBytes + 1, 'a'), 375, 667, kWindow, &error));
    EXPECT_EQ(error, "the text is too long for a QR code");
}

TEST(QrCodeImageTest, APictureIsHeldUpInTheMiddleOfTheWindow) {
    // A small red square on a transparent corner.
    std::vector<std::uint8_t> px(10 * 10 * 4, 0);
    // Pixel 0, 0 is skipped and keeps its zero alpha; the other 99 become opaque red.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            if (x > 0 || y > 0) {
                auto* p = &px[static_cast<size_t>(y * 10 + x) * 4];
                p[0] = 255;
                p[3] = 255;
            }
    const auto picture = Image::fromPixels(10, 10, std::move(px));
    const auto frame = frameHolding(*picture, 375, 667, kWindow);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pixelWidth(), 375);
    EXPECT_EQ(frame->pixelHeight(), 667);
    const Rgba centre = frame->pixelAt(187, 333);
    EXPECT_EQ(centre.r, 255);
    EXPECT_EQ(centre.g, 0);
    const Rgba wall = frame->pixelAt(5, 5);
    EXPECT_EQ(wall.r, 200);
    // The window's room is 0.8 x 270 points: the picture is enlarged 21 times.
    const Rgba transparent = frame->pixelAt(187 - 105, 333 - 105);
    EXPECT_EQ(transparent.r, 200) << "a transparent pixel shows the wall";
}

}  // namespace
