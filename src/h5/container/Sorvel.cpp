/*
 * Builds a capture session around the default camera and turns its code reports into completion
 * calls. Making a reader first creates the parts, then wires them together; without a camera both
 * steps leave the session empty, which is why starting, stopping and the running test check it
 * first. The scan window comes from the same geometry that the overlay draws, and the support
 * check uses a separate session of its own.
 */
#include "h5/container/Sorvel.h"

#include <algorithm>

#include "h5/container/SorvelView.h"
#include "platform/ui/Screen.h"

using namespace platform::media;

std::shared_ptr<Sorvel> Sorvel::readerWithMetadataObjectTypes(std::vector<std::string> types) {
    return initWithMetadataObjectTypes(std::move(types));
}

std::shared_ptr<Sorvel> Sorvel::initWithMetadataObjectTypes(std::vector<std::string> types) {
    // The object needs a shared owner before configureDefaultComponents() runs, because that calls
    // shared_from_this() to register the delegate.
    auto reader = std::shared_ptr<Sorvel>(new Sorvel(std::move(types)));
    reader->setupAVComponents();
    reader->configureDefaultComponents();
    return reader;
}

void Sorvel::setupAVComponents() {
    defaultDevice_ = CaptureDevice::defaultDeviceWithMediaType(kMediaTypeVideo);
    if (!defaultDevice_) return;
    defaultDeviceInput_ = CaptureDeviceInput::deviceInputWithDevice(defaultDevice_);
    metadataOutput_ = CaptureMetadataOutput::create();
    session_ = CaptureSession::create();
    previewLayer_ = platform::ui::VideoPreviewLayer::layerWithSession(session_);
}

void Sorvel::configureDefaultComponents() {
    if (!session_) return;
    session_->addOutput(metadataOutput_);
    if (defaultDeviceInput_) session_->addInput(defaultDeviceInput_);
    metadataOutput_->setMetadataObjectsDelegate(
        std::static_pointer_cast<CaptureMetadataOutputObjectsDelegate>(shared_from_this()),
        nullptr);
    metadataOutput_->setMetadataObjectTypes(metadataObjectTypes_);
    const auto screen = platform::ui::Screen::mainScreen().bounds();
    metadataOutput_->setRectOfInterest(rectOfInterest(screen.width(), screen.height()));
    previewLayer_->setVideoGravity(kLayerVideoGravityResizeAspectFill);
}

// The fractions down the screen come first and those across second, as the camera's normalised
// space lies on its side. For 375 x 667 the side is 270 and the usable height 603, so the result
// is 166.5/603, 52.5/375, 270/603 and 270/375, or about 0.276, 0.14, 0.448 and 0.72.
NormalizedRect Sorvel::rectOfInterest(double screenWidth, double screenHeight) {
    const auto W = static_cast<float>(screenWidth);
    const auto H = static_cast<float>(screenHeight);
    const SorvelGeometry g = SorvelGeometry::forScreen(W, H);
    const auto x0 = static_cast<float>((W - g.side) * 0.5);
    const auto y0 = static_cast<float>((H - g.side - 64) * 0.5);
    const double h = static_cast<double>(H) - 64;
    return NormalizedRect{y0 / h, x0 / static_cast<double>(W), g.side / h,
                          g.side / static_cast<double>(W)};
}

void Sorvel::startScanning() {
    if (session_ && !session_->isRunning()) session_->startRunning();
}

void Sorvel::stopScanning() {
    if (session_ && session_->isRunning()) session_->stopRunning();
}

bool Sorvel::isRunning() const {
    return session_ && session_->isRunning();
}

bool Sorvel::isAvailable() {
    const auto device = CaptureDevice::defaultDeviceWithMediaType(kMediaTypeVideo);
    if (!device) return false;
    std::optional<MediaError> error;
    return CaptureDeviceInput::deviceInputWithDevice(device, &error) != nullptr && !error;
}

bool Sorvel::supportsMetadataObjectTypes(const std::vector<std::string>& types) {
    if (!isAvailable()) return false;
    const auto device = CaptureDevice::defaultDeviceWithMediaType(kMediaTypeVideo);
    // A throwaway session that is never started: the output is asked for its types only after it
    // is joined to a camera input.
    auto session = CaptureSession::create();
    session->addInput(CaptureDeviceInput::deviceInputWithDevice(device));
    auto output = CaptureMetadataOutput::create();
    session->addOutput(output);
    const auto available = output->availableMetadataObjectTypes();
    const std::vector<std::string> wanted =
        types.empty() ? std::vector<std::string>{kMetadataObjectTypeQRCode} : types;
    return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& type) {
        return std::find(available.begin(), available.end(), type) != available.end();
    });
}

void Sorvel::captureOutput(CaptureMetadataOutput& /*output*/,
                           const std::vector<MetadataObject>& metadataObjects,
                           const CaptureConnection& /*connection*/) {
    // Objects that are not codes, or whose type was not asked for, are passed over. With a QR-only
    // list, a report of a face, a bar code and two QR codes yields the first QR code alone, and
    // the return drops the rest.
    for (const auto& object : metadataObjects) {
        if (!object.isMachineReadableCode) continue;
        if (std::find(metadataObjectTypes_.begin(), metadataObjectTypes_.end(), object.type) ==
            metadataObjectTypes_.end())
            continue;
        if (completionBlock_) completionBlock_(object.stringValue);
        return;
    }
}
