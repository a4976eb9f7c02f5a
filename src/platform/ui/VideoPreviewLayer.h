#pragma once

#include <memory>
#include <string>

#include "platform/media/CaptureSession.h"
#include "platform/ui/Layer.h"

namespace platform::ui {

// The platform's video orientations of a capture connection, with its values.
enum class CaptureVideoOrientation : int {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4
};

// The live camera picture of a capture session as a layer of the view tree (nothing is drawn):
// its gravity and its connection's orientation are kept for whoever looks.
class VideoPreviewLayer : public Layer {
  public:
    static std::shared_ptr<VideoPreviewLayer> layerWithSession(
        std::shared_ptr<media::CaptureSession> session);

    const std::shared_ptr<media::CaptureSession>& session() const { return session_; }
    const std::string& videoGravity() const { return videoGravity_; }
    void setVideoGravity(std::string gravity) { videoGravity_ = std::move(gravity); }
    CaptureVideoOrientation videoOrientation() const { return orientation_; }
    void setVideoOrientation(CaptureVideoOrientation orientation) { orientation_ = orientation; }

  private:
    explicit VideoPreviewLayer(std::shared_ptr<media::CaptureSession> session)
        : session_(std::move(session)) {}
    std::shared_ptr<media::CaptureSession> session_;
    std::string videoGravity_ = media::kLayerVideoGravityResizeAspect;
    CaptureVideoOrientation orientation_ = CaptureVideoOrientation::Portrait;
};

}  // namespace platform::ui
