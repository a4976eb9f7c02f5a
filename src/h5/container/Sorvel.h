#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/CaptureSession.h"
#include "platform/ui/VideoPreviewLayer.h"

// The camera reader of the scanner: a capture session on the default camera whose metadata
// output reports codes of `metadataObjectTypes` inside the scan window only, and hands the text
// of the first such code of each report to its completion. Reports come on the main queue; the
// caller stops the reader when it has what it wants. Without a camera nothing is made.
class Sorvel : public platform::media::CaptureMetadataOutputObjectsDelegate,
               public std::enable_shared_from_this<Sorvel> {
  public:
    // The code's text; nothing when the code carries none.
    using CompletionBlock = std::function<void(const std::optional<std::string>&)>;

    static std::shared_ptr<Sorvel> readerWithMetadataObjectTypes(std::vector<std::string> types);
    static std::shared_ptr<Sorvel> initWithMetadataObjectTypes(std::vector<std::string> types);

    void startScanning();
    void stopScanning();
    bool isRunning() const;

    // A default camera exists and an input can be made from it.
    static bool isAvailable();
    // Every type (the QR code alone for an empty list) is among the types a metadata output on
    // the default camera offers.
    static bool supportsMetadataObjectTypes(const std::vector<std::string>& types);

    void setCompletionWithBlock(CompletionBlock block) { completionBlock_ = std::move(block); }

    void captureOutput(platform::media::CaptureMetadataOutput& output,
                       const std::vector<platform::media::MetadataObject>& metadataObjects,
                       const platform::media::CaptureConnection& connection) override;

    // The scan window in the output's normalised coordinates, for a screen of W x H points.
    static platform::media::NormalizedRect rectOfInterest(double screenWidth, double screenHeight);

    const std::vector<std::string>& metadataObjectTypes() const { return metadataObjectTypes_; }
    const std::shared_ptr<platform::ui::VideoPreviewLayer>& previewLayer() const {
        return previewLayer_;
    }
    const std::shared_ptr<platform::media::CaptureDeviceInput>& defaultDeviceInput() const {
        return defaultDeviceInput_;
    }
    const std::shared_ptr<platform::media::CaptureMetadataOutput>& metadataOutput() const {
        return metadataOutput_;
    }
    const std::shared_ptr<platform::media::CaptureDevice>& defaultDevice() const {
        return defaultDevice_;
    }
    const std::shared_ptr<platform::media::CaptureSession>& session() const { return session_; }

  private:
    explicit Sorvel(std::vector<std::string> types) : metadataObjectTypes_(std::move(types)) {}
    void setupAVComponents();
    void configureDefaultComponents();

    std::vector<std::string> metadataObjectTypes_;
    std::shared_ptr<platform::ui::VideoPreviewLayer> previewLayer_;
    std::shared_ptr<platform::media::CaptureDeviceInput> defaultDeviceInput_;
    std::shared_ptr<platform::media::CaptureMetadataOutput> metadataOutput_;
    std::shared_ptr<platform::media::CaptureDevice> defaultDevice_;
    std::shared_ptr<platform::media::CaptureSession> session_;
    CompletionBlock completionBlock_;
};
