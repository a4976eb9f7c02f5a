/*
 * Wraps a capture session in a shared, named layer; the constructor is private, so make_shared
 * cannot build it.
 */
#include "platform/ui/VideoPreviewLayer.h"

namespace platform::ui {

std::shared_ptr<VideoPreviewLayer> VideoPreviewLayer::layerWithSession(
    std::shared_ptr<media::CaptureSession> session) {
    auto layer = std::shared_ptr<VideoPreviewLayer>(new VideoPreviewLayer(std::move(session)));
    layer->setName("previewLayer");
    return layer;
}

}  // namespace platform::ui
