/*
 * Feeds drawn camera frames to a capture session and checks which QR codes reach the delegate.
 * qrImage() draws a text as a code and frameWith() pastes such images on a grey wall.
 * injectFrame() detects at once and returns how many codes passed the output's types and window,
 * but the delegate hears of them only when pump() runs the main queue. Reports therefore has to be
 * read after a pump.
 */
#include <gtest/gtest.h>
#include <qrencode.h>

#include <memory>
#include <string>
#include <vector>

#include "MediaFixture.h"
#include "platform/media/CaptureSession.h"

using namespace std::chrono_literals;
using namespace platform::media;

namespace {

// A QR code with a four-module quiet zone, each module a square of `module` pixels (sharp
// edges: a smoothly enlarged code has ramps where a printed one has edges).
ImagePtr qrImage(const std::string& text, int module) {
    // Version 0 lets the library choose the smallest symbol that fits. The 8-bit mode takes the
    // bytes of the text as they are, which UTF-8 needs, and the last argument keeps upper and
    // lower case apart.
    QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code) return nullptr;
    const int quiet = 4;
    const int n = (code->width + 2 * quiet) * module;
    std::vector<std::uint8_t> px(static_cast<size_t>(n) * n * 4, 255);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Maps a pixel to its module, with the quiet zone as negative or too large numbers.
            // With 5-pixel modules, x = 19 gives 3 - 4 = -1, still quiet, and x = 20 gives module
            // 0.
            const int mx = x / module - quiet, my = y / module - quiet;
            if (mx < 0 || my < 0 || mx >= code->width || my >= code->width) continue;
            // Only the lowest bit of a module's byte says dark or light; the others describe its
            // role in the symbol.
            if (code->data[my * code->width + mx] & 1) {
                auto* p = &px[(static_cast<size_t>(y) * n + x) * 4];
                p[0] = p[1] = p[2] = 0;
            }
        }
    QRcode_free(code);
    return Image::fromPixels(n, n, std::move(px));
}

// An upright camera frame of a grey wall with the codes pasted at their places.
ImagePtr frameWith(int w, int h,
                   const std::vector<std::pair<ImagePtr, std::pair<int, int>>>& codes) {
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 4, 200);
    for (const auto& [code, at] : codes) {
        for (int y = 0; y < code->pixelHeight(); ++y)
            for (int x = 0; x < code->pixelWidth(); ++x) {
                const int fx = at.first + x, fy = at.second + y;
                // Parts that stick out of the frame are cut off, so a code may be placed across an
                // edge.
                if (fx < 0 || fy < 0 || fx >= w || fy >= h) continue;
                const Rgba c = code->pixelAt(x, y);
                auto* p = &px[(static_cast<size_t>(fy) * w + fx) * 4];
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
    }
    // The fill with 200 also set the alpha bytes, and the pasting leaves them alone, so the frame
    // is made opaque at the end.
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    return Image::fromPixels(w, h, std::move(px));
}

struct Reports : CaptureMetadataOutputObjectsDelegate {
    // One entry for each call of the delegate, so a test can tell two codes in one report from two
    // reports.
    std::vector<std::vector<MetadataObject>> reports;
    bool onMainThread = true;
    void captureOutput(CaptureMetadataOutput&, const std::vector<MetadataObject>& objects,
                       const CaptureConnection&) override {
        // Once false it stays false, so a single report on another thread is enough to fail. It
        // also starts true, so it says something only after a report has come.
        onMainThread = onMainThread && platform::isMainThread();
        reports.push_back(objects);
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& r : reports)
            for (const auto& o : r) out.push_back(o.stringValue.value_or("<none>"));
        return out;
    }
};

class QrReaderTest : public mediatest::MediaFixture {
  protected:
    // The scanner's set-up: camera input, a QR-only output reporting on the main queue.
    void SetUp() override {
        MediaFixture::SetUp();
        // Access comes first, because a device input is refused while the camera is denied.
        MediaAccess::shared().setAuthorizationStatus(AccessKind::camera,
                                                     AuthorizationStatus::authorized);
        session_ = CaptureSession::create();
        output_ = CaptureMetadataOutput::create();
        auto input = CaptureDeviceInput::deviceInputWithDevice(
            CaptureDevice::defaultDeviceWithMediaType(kMediaTypeVideo));
        ASSERT_TRUE(input);
        session_->addOutput(output_);
        session_->addInput(input);
        output_->setMetadataObjectsDelegate(reports_, &platform::mainQueue());
        // Has to follow addInput(): an output accepts types only when its session has a camera
        // input, and otherwise the list stays empty.
        output_->setMetadataObjectTypes({kMetadataObjectTypeQRCode});
        session_->startRunning();
    }

    std::shared_ptr<CaptureSession> session_;
    std::shared_ptr<CaptureMetadataOutput> output_;
    std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
};

TEST_F(QrReaderTest, ACodeInTheFrameIsReportedOnTheMainQueue) {
    const std::string text = "http://event.example/scan?id=42";
    EXPECT_EQ(session_->injectFrame(frameWith(320, 504, {{qrImage(text, 5), {70, 160}}})), 1u);
    EXPECT_TRUE(reports_->reports.empty()) << "reports come later, on the main queue";
    pump(1ms);
    ASSERT_EQ(reports_->texts(), std::vector<std::string>{text});
    EXPECT_TRUE(reports_->onMainThread);
    const MetadataObject& object = reports_->reports[0][0];
    EXPECT_EQ(object.type, kMetadataObjectTypeQRCode);
    EXPECT_TRUE(object.isMachineReadableCode);
    // The symbol (29 modules of 5 pixels, inside a 20-pixel quiet zone) in the output's axes:
    // the frame's vertical first.
    EXPECT_NEAR(object.bounds.x, 180.0 / 504, 0.01);
    // The image lies at 70 across and 160 down, and its quiet zone adds 20 to each, which gives 90
    // and 180. The symbol itself measures 29 x 5 = 145 pixels, divided by 320 across and by 504
    // down.
    EXPECT_NEAR(object.bounds.y, 90.0 / 320, 0.01);
    EXPECT_NEAR(object.bounds.width, 145.0 / 504, 0.01);
    EXPECT_NEAR(object.bounds.height, 145.0 / 320, 0.01);
}

TEST_F(QrReaderTest, UnicodeTextSurvives) {
    const std::string text = "扫码测试：家校通 https://example.cn/?q=班级";
    session_->injectFrame(frameWith(400, 400, {{qrImage(text, 6), {50, 50}}}));
    pump(1ms);
    EXPECT_EQ(reports_->texts(), std::vector<std::string>{text});
}

TEST_F(QrReaderTest, OnlyCodesWhollyInsideTheRectOfInterestAreReported) {
    // The scanner's window on a 320 x 568 screen: side 230.4 at (44.8, 136.8) within 320 x 504.
    output_->setRectOfInterest(NormalizedRect{136.8 / 504, 44.8 / 320, 230.4 / 504, 230.4 / 320});
    // In pixels the window reaches from 44.8 to 275.2 across and from 136.8 to 367.2 down. The
    // last case tells overlap from containment: its symbol starts inside at 300 + 16 = 316, but
    // its 29 modules of 4 pixels end at 432.
    const struct {
        const char* where;
        int x, y, module;
        bool reported;
    } cases[] = {
        {"inside the window", 70, 160, 5, true},
        {"above the window", 70, 0, 3, false},
        {"left of the window, below it", 0, 400, 2, false},
        {"across the window's lower edge", 70, 300, 4, false},
    };
    for (const auto& c : cases) {
        // The fixture's list outlives a round, so the texts of the case before must go first.
        reports_->reports.clear();
        const size_t n =
            session_->injectFrame(frameWith(320, 504, {{qrImage(c.where, c.module), {c.x, c.y}}}));
        pump(1ms);
        EXPECT_EQ(n, c.reported ? 1u : 0u) << c.where;
        EXPECT_EQ(reports_->texts(),
                  c.reported ? std::vector<std::string>{c.where} : std::vector<std::string>{})
            << c.where;
    }
}

TEST_F(QrReaderTest, SeveralCodesComeInOneReport) {
    session_->injectFrame(
        frameWith(600, 300, {{qrImage("left", 6), {40, 50}}, {qrImage("right", 6), {340, 50}}}));
    pump(1ms);
    ASSERT_EQ(reports_->reports.size(), 1u);
    auto texts = reports_->texts();
    // The order of the codes within a report is not part of the test, so they are sorted before
    // comparing.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"left", "right"}));
}

TEST_F(QrReaderTest, NothingIsReportedWhileStoppedOrForFramesWithoutCodes) {
    const auto frame = frameWith(300, 300, {{qrImage("stopped", 6), {50, 50}}});
    session_->injectFrame(frame);
    // The frame was accepted while running and its report is already waiting. Stopping must hold
    // that report back as well, not just refuse the frames that follow.
    session_->stopRunning();  // before the report was delivered
    pump(1ms);
    EXPECT_EQ(session_->injectFrame(frame), 0u);
    EXPECT_EQ(session_->injectFrame(frameWith(300, 300, {})), 0u);
    pump(1ms);
    EXPECT_TRUE(reports_->reports.empty());
    EXPECT_FALSE(CaptureSession::current());
    session_->startRunning();
    EXPECT_EQ(CaptureSession::current(), session_);
}

TEST_F(QrReaderTest, AnOutputForOtherTypesIgnoresQrCodes) {
    output_->setMetadataObjectTypes({kMetadataObjectTypeEAN13Code});
    // The count is already 0 on return, so the type is checked during detection and not when the
    // report is delivered.
    EXPECT_EQ(session_->injectFrame(frameWith(300, 300, {{qrImage("qr", 6), {50, 50}}})), 0u);
    pump(1ms);
    EXPECT_TRUE(reports_->reports.empty());
}

TEST_F(QrReaderTest, TypesAreAvailableOnlyWithACameraInput) {
    auto session = CaptureSession::create();
    auto output = CaptureMetadataOutput::create();
    EXPECT_TRUE(output->availableMetadataObjectTypes().empty());
    session->addOutput(output);
    EXPECT_TRUE(output->availableMetadataObjectTypes().empty());
    // Joining a session is not enough: this one has no input. The refusal is silent and shows only
    // in the list that stays empty.
    output->setMetadataObjectTypes({kMetadataObjectTypeQRCode});
    EXPECT_TRUE(output->metadataObjectTypes().empty()) << "refused without a camera";
    EXPECT_FALSE(session->canAddOutput(output_)) << "already in another session";
}

TEST_F(QrReaderTest, CameraAvailabilityAndAccessDecideTheInput) {
    const struct {
        bool camera;
        AuthorizationStatus status;
        bool device;
        bool input;
    } cases[] = {
        {true, AuthorizationStatus::authorized, true, true},
        {true, AuthorizationStatus::notDetermined, true, true},
        {true, AuthorizationStatus::denied, true, false},
        {true, AuthorizationStatus::restricted, true, false},
        {false, AuthorizationStatus::authorized, false, false},
    };
    for (const auto& c : cases) {
        // A missing camera already fails at the device, while a denied or restricted one still
        // yields a device and fails at the input. Access that was not yet decided does not prevent
        // an input.
        MediaAccess::shared().setSourceTypeAvailable(ImagePickerSourceType::camera, c.camera);
        MediaAccess::shared().setAuthorizationStatus(AccessKind::camera, c.status);
        auto device = CaptureDevice::defaultDeviceWithMediaType(kMediaTypeVideo);
        EXPECT_EQ(bool(device), c.device);
        std::optional<MediaError> error;
        // In the last case the device is null; the call then returns no input and reports the same
        // error code as for refused access.
        auto input = CaptureDeviceInput::deviceInputWithDevice(device, &error);
        EXPECT_EQ(bool(input), c.input);
        EXPECT_EQ(bool(error), !c.input);
        if (error) {
            EXPECT_EQ(error->code, kErrorApplicationIsNotAuthorizedToUseDevice);
        }
    }
}

TEST_F(QrReaderTest, PreviewLayerKeepsItsSessionAndGravity) {
    auto layer = CaptureVideoPreviewLayer::layerWithSession(session_);
    layer->setVideoGravity(kLayerVideoGravityResizeAspectFill);
    EXPECT_EQ(layer->session(), session_);
    EXPECT_EQ(layer->videoGravity(), kLayerVideoGravityResizeAspectFill);
}

}  // namespace
