#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/Image.h"
#include "platform/media/MediaAccess.h"
#include "platform/media/MediaError.h"

namespace platform {
class DispatchQueue;
}

namespace platform::media {

inline const std::string kMediaTypeVideo = "vide";
inline const std::string kMediaTypeAudio = "soun";

// Metadata object types, with the platform's values.
inline const std::string kMetadataObjectTypeQRCode = "org.iso.QRCode";
inline const std::string kMetadataObjectTypeEAN13Code = "org.gs1.EAN-13";
inline const std::string kMetadataObjectTypeEAN8Code = "org.gs1.EAN-8";
inline const std::string kMetadataObjectTypeUPCECode = "org.gs1.UPC-E";
inline const std::string kMetadataObjectTypeCode39Code = "org.iso.Code39";
inline const std::string kMetadataObjectTypeCode128Code = "org.iso.Code128";
inline const std::string kMetadataObjectTypeFace = "face";

inline const std::string kCaptureSessionPresetHigh = "AVCaptureSessionPresetHigh";
inline const std::string kLayerVideoGravityResize = "AVLayerVideoGravityResize";
inline const std::string kLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
inline const std::string kLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";

inline const std::string kAVFoundationErrorDomain = "AVFoundationErrorDomain";
inline constexpr int kErrorApplicationIsNotAuthorizedToUseDevice = -11852;

// The metadata output's normalised coordinates. Their axes are the camera sensor's landscape
// axes: on an upright (portrait) frame of width w and height h, the pixel (px, py) lies at
// x = py / h, y = px / w, so the screen's vertical comes first.
struct NormalizedPoint {
    double x = 0;
    double y = 0;
};

struct NormalizedRect {
    double x = 0;
    double y = 0;
    double width = 1;
    double height = 1;
    bool contains(const NormalizedPoint& p) const {
        return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height;
    }
};

// One detected object; codes carry their text.
struct MetadataObject {
    std::string type;
    bool isMachineReadableCode = true;
    std::optional<std::string> stringValue;
    NormalizedRect bounds;
    std::vector<NormalizedPoint> corners;
};

// The connection a report came through (there is one per output; nothing to configure).
struct CaptureConnection {
    bool enabled = true;
};

class CaptureDevice {
  public:
    // The camera; nullptr when the device has none (MediaAccess: camera source unavailable).
    static std::shared_ptr<CaptureDevice> defaultDeviceWithMediaType(const std::string& mediaType);
    static AuthorizationStatus authorizationStatusForMediaType(const std::string& mediaType);
    // Asks for camera access; the completion runs on the main run loop.
    static void requestAccessForMediaType(const std::string& mediaType,
                                          std::function<void(bool granted)> completion);

    const std::string& uniqueID() const { return uniqueID_; }
    const std::string& localizedName() const { return localizedName_; }
    bool hasMediaType(const std::string& mediaType) const { return mediaType == kMediaTypeVideo; }

  private:
    CaptureDevice() = default;
    std::string uniqueID_ = "com.apple.avfoundation.avcapturedevice.built-in_video:0";
    std::string localizedName_ = "Back Camera";
};

class CaptureDeviceInput {
  public:
    // nullptr with an error when camera access is denied or restricted, or no device is given.
    static std::shared_ptr<CaptureDeviceInput> deviceInputWithDevice(
        const std::shared_ptr<CaptureDevice>& device, std::optional<MediaError>* error = nullptr);
    const std::shared_ptr<CaptureDevice>& device() const { return device_; }

  private:
    explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device)
        : device_(std::move(device)) {}
    std::shared_ptr<CaptureDevice> device_;
};

class CaptureMetadataOutput;
class CaptureSession;

class CaptureMetadataOutputObjectsDelegate {
  public:
    virtual ~CaptureMetadataOutputObjectsDelegate() = default;
    virtual void captureOutput(CaptureMetadataOutput& output,
                               const std::vector<MetadataObject>& metadataObjects,
                               const CaptureConnection& connection) = 0;
};

// Reports the codes the camera sees, limited to its object types and rectangle of interest.
class CaptureMetadataOutput : public std::enable_shared_from_this<CaptureMetadataOutput> {
  public:
    static std::shared_ptr<CaptureMetadataOutput> create();

    // Reports go to `delegate` on `queue` (the main queue when null).
    void setMetadataObjectsDelegate(std::weak_ptr<CaptureMetadataOutputObjectsDelegate> delegate,
                                    DispatchQueue* queue);
    std::shared_ptr<CaptureMetadataOutputObjectsDelegate> metadataObjectsDelegate() const;
    // Empty until the output is in a session with a video input.
    std::vector<std::string> availableMetadataObjectTypes() const;
    // Types that are not available are left out (the platform would refuse them).
    void setMetadataObjectTypes(const std::vector<std::string>& types);
    std::vector<std::string> metadataObjectTypes() const;
    NormalizedRect rectOfInterest() const;
    void setRectOfInterest(const NormalizedRect& rect);

  private:
    friend class CaptureSession;
    CaptureMetadataOutput() = default;
    // Decodes `frame` and queues a report of what lies in the rectangle; answers its size.
    size_t process(const Image& frame);

    mutable std::mutex mutex_;
    std::weak_ptr<CaptureMetadataOutputObjectsDelegate> delegate_;
    DispatchQueue* queue_ = nullptr;
    std::vector<std::string> types_;
    NormalizedRect rect_;
    std::weak_ptr<CaptureSession> session_;
};

// The capture session. There is no camera: tests and the console inject frames, and the
// outputs report the codes they find in them while the session runs.
class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
  public:
    static std::shared_ptr<CaptureSession> create();

    bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const;
    void addInput(const std::shared_ptr<CaptureDeviceInput>& input);
    void removeInput(const std::shared_ptr<CaptureDeviceInput>& input);
    bool canAddOutput(const std::shared_ptr<CaptureMetadataOutput>& output) const;
    void addOutput(const std::shared_ptr<CaptureMetadataOutput>& output);
    void removeOutput(const std::shared_ptr<CaptureMetadataOutput>& output);
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const;
    std::vector<std::shared_ptr<CaptureMetadataOutput>> outputs() const;
    bool hasVideoInput() const;

    std::string sessionPreset() const;
    void setSessionPreset(const std::string& preset);

    void startRunning();
    void stopRunning();
    bool isRunning() const;

    // ---- scripting ----
    // A camera frame, upright as the screen shows it. While running, each output reports the
    // codes of its types inside its rectangle of interest, on its delegate's queue. Answers how
    // many codes were reported (0 when stopped).
    size_t injectFrame(const ImagePtr& frame);
    // The session that started running last and still runs; nullptr when none.
    static std::shared_ptr<CaptureSession> current();

  private:
    CaptureSession() = default;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs_;
    std::vector<std::shared_ptr<CaptureMetadataOutput>> outputs_;
    std::string preset_ = kCaptureSessionPresetHigh;
    bool running_ = false;
};

// The live camera picture bound to a session. A model only: the UI layer shows it.
class CaptureVideoPreviewLayer {
  public:
    static std::shared_ptr<CaptureVideoPreviewLayer> layerWithSession(
        std::shared_ptr<CaptureSession> session);
    std::shared_ptr<CaptureSession> session() const { return session_; }
    const std::string& videoGravity() const { return videoGravity_; }
    void setVideoGravity(const std::string& gravity) { videoGravity_ = gravity; }

  private:
    explicit CaptureVideoPreviewLayer(std::shared_ptr<CaptureSession> session)
        : session_(std::move(session)) {}
    std::shared_ptr<CaptureSession> session_;
    std::string videoGravity_ = kLayerVideoGravityResizeAspect;
};

// Every code of `types` in `frame` (all of the reader's types when empty), with its text and
// place in the output's normalised coordinates.
std::vector<MetadataObject> detectCodes(const Image& frame, const std::vector<std::string>& types);

}  // namespace platform::media
