/*
 * Turns injected picture frames into reports of the barcodes found in them. A session passes each
 * frame to its outputs; an output decodes it with zbar, keeps the codes lying inside its rectangle
 * and queues a call to its delegate. Sessions and outputs each have their own mutex, and code here
 * releases one before taking the other, so the two are not held together. The order of setup
 * matters: an output accepts object types once it is in a session that has a video input, so add
 * the input and output first and set the types afterwards.
 */
#include "platform/media/CaptureSession.h"

#include <zbar.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Text.h"

namespace platform::media {

// zbar's C++ build puts its C interface in a namespace.
using namespace ::zbar;

namespace {

// Pairs a metadata type name with zbar's symbol type. The name is a pointer to one of the header's
// constants, which live as long as the process, so compare the strings and not the addresses.
struct CodeType {
    const std::string* name;
    zbar_symbol_type_t symbol;
};

// The one table behind both directions: names to zbar symbols when enabling decoders, and symbols
// back to names when reading results. A new code type needs a row here to be offered, enabled and
// reported.
const std::vector<CodeType>& codeTypes() {
    static const std::vector<CodeType> types = {
        {&kMetadataObjectTypeQRCode, ZBAR_QRCODE},
        {&kMetadataObjectTypeEAN13Code, ZBAR_EAN13},
        {&kMetadataObjectTypeEAN8Code, ZBAR_EAN8},
        {&kMetadataObjectTypeUPCECode, ZBAR_UPCE},
        {&kMetadataObjectTypeCode39Code, ZBAR_CODE39},
        {&kMetadataObjectTypeCode128Code, ZBAR_CODE128},
    };
    return types;
}

std::vector<std::string> allCodeTypeNames() {
    std::vector<std::string> names;
    for (const auto& t : codeTypes()) names.push_back(*t.name);
    return names;
}

// A code's bytes as text: UTF-8 when they are, else ISO 8859-1 (the codes' default).
std::string codeText(const std::string& bytes) {
    if (text::isValidUtf8(bytes)) return bytes;
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // ISO 8859-1 byte values equal their Unicode code points, so each high byte becomes
            // two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Luminance over a white background, as a printed code on paper.
std::vector<std::uint8_t> greyPixels(const Image& frame) {
    const auto& px = frame.rgba();
    // The cast comes before the multiplication so that the product is computed in size_t and not
    // in int.
    std::vector<std::uint8_t> grey(static_cast<size_t>(frame.pixelWidth()) * frame.pixelHeight());
    for (size_t i = 0; i < grey.size(); ++i) {
        const unsigned r = px[i * 4], g = px[i * 4 + 1], b = px[i * 4 + 2], a = px[i * 4 + 3];
        // The weights add up to 1000, so the result stays within 0..255; pure red gives 255 * 299
        // / 1000 = 76.
        const unsigned y = (r * 299 + g * 587 + b * 114) / 1000;
        // Blends with white by alpha: a fully transparent pixel becomes 255 whatever its colour,
        // and black at alpha 128 becomes 127.
        grey[i] = static_cast<std::uint8_t>((y * a + 255 * (255 - a)) / 255);
    }
    return grey;
}

}  // namespace

std::vector<MetadataObject> detectCodes(const Image& frame, const std::vector<std::string>& types) {
    std::vector<MetadataObject> found;
    const int w = frame.pixelWidth();
    const int h = frame.pixelHeight();
    // Besides skipping useless work, this keeps the later divisions by w and h away from zero.
    if (w <= 0 || h <= 0) return found;
    const std::vector<std::string> wanted = types.empty() ? allCodeTypeNames() : types;

    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    if (!scanner) return found;
    // Switches every symbology off first, since the scanner starts with some enabled; the loop
    // then turns on just the wanted ones.
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    bool any = false;
    for (const auto& t : codeTypes()) {
        if (std::find(wanted.begin(), wanted.end(), *t.name) == wanted.end()) continue;
        zbar_image_scanner_set_config(scanner, t.symbol, ZBAR_CFG_ENABLE, 1);
        any = true;
    }
    // Raw bytes: the text encoding is decided here, not guessed by the decoder.
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    // Reached when no requested name is in the table, for example a list holding just the face
    // type. The scanner must be freed on this early return too.
    if (!any) {
        zbar_image_scanner_destroy(scanner);
        return found;
    }

    std::vector<std::uint8_t> grey = greyPixels(frame);
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, static_cast<unsigned>(w), static_cast<unsigned>(h));
    // With no cleanup handler, zbar borrows the pixels and does not free them, so grey has to stay
    // alive and unresized until the image is destroyed.
    zbar_image_set_data(image, grey.data(), grey.size(), nullptr);

    // Zero means nothing was found and a negative value means an error; both fall through to the
    // cleanup and give an empty result.
    if (zbar_scan_image(scanner, image) > 0) {
        for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s)) {
            const zbar_symbol_type_t symbolType = zbar_symbol_get_type(s);
            const std::string* name = nullptr;
            for (const auto& t : codeTypes())
                if (t.symbol == symbolType) name = t.name;
            if (!name) continue;
            MetadataObject object;
            object.type = *name;
            const char* data = zbar_symbol_get_data(s);
            const unsigned length = zbar_symbol_get_data_length(s);
            // The explicit length keeps zero bytes inside a binary code, where building from the
            // pointer alone would cut the text short.
            object.stringValue = codeText(data ? std::string(data, length) : std::string());
            const unsigned points = zbar_symbol_get_loc_size(s);
            // Starts inverted, with the minimum at 1 and the maximum at 0, so the first point
            // within the unit square sets all four values.
            double minX = 1, minY = 1, maxX = 0, maxY = 0;
            for (unsigned i = 0; i < points; ++i) {
                const double px = zbar_symbol_get_loc_x(s, i);
                const double py = zbar_symbol_get_loc_y(s, i);
                // The axes are swapped on purpose: in a frame 200 wide and 400 high, pixel (50,
                // 300) becomes x = 300 / 400 = 0.75 and y = 50 / 200 = 0.25.
                NormalizedPoint p{py / h, px / w};
                object.corners.push_back(p);
                minX = std::min(minX, p.x);
                minY = std::min(minY, p.y);
                maxX = std::max(maxX, p.x);
                maxY = std::max(maxY, p.y);
            }
            // Without location points the bounds keep their default, the whole unit square, and
            // corners stays empty; process() drops such a code.
            if (points > 0) object.bounds = NormalizedRect{minX, minY, maxX - minX, maxY - minY};
            found.push_back(std::move(object));
        }
    }
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return found;
}

// ---- devices ----------------------------------------------------------------------------

std::shared_ptr<CaptureDevice> CaptureDevice::defaultDeviceWithMediaType(
    const std::string& mediaType) {
    if (mediaType != kMediaTypeVideo) return nullptr;
    if (!MediaAccess::shared().isSourceTypeAvailable(ImagePickerSourceType::camera)) return nullptr;
    return std::shared_ptr<CaptureDevice>(new CaptureDevice());
}

AuthorizationStatus CaptureDevice::authorizationStatusForMediaType(const std::string& mediaType) {
    // Media types other than video are not tracked here and count as authorized, which matches the
    // immediate grant in requestAccessForMediaType.
    if (mediaType != kMediaTypeVideo) return AuthorizationStatus::authorized;
    return MediaAccess::shared().authorizationStatus(AccessKind::camera);
}

void CaptureDevice::requestAccessForMediaType(const std::string& mediaType,
                                              std::function<void(bool granted)> completion) {
    if (mediaType != kMediaTypeVideo) {
        if (completion)
            dispatchMainAsync([completion = std::move(completion)] { completion(true); });
        return;
    }
    MediaAccess::shared().requestAccess(AccessKind::camera, std::move(completion));
}

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::deviceInputWithDevice(
    const std::shared_ptr<CaptureDevice>& device, std::optional<MediaError>* error) {
    const AuthorizationStatus status =
        MediaAccess::shared().authorizationStatus(AccessKind::camera);
    // A null device is reported with the same error as refused access. Statuses other than denied
    // and restricted let the input through.
    if (!device || status == AuthorizationStatus::denied ||
        status == AuthorizationStatus::restricted) {
        if (error)
            *error =
                MediaError{kAVFoundationErrorDomain, kErrorApplicationIsNotAuthorizedToUseDevice,
                           "Cannot use Back Camera"};
        return nullptr;
    }
    if (error) error->reset();
    return std::shared_ptr<CaptureDeviceInput>(new CaptureDeviceInput(device));
}

// ---- metadata output ----------------------------------------------------------------------

std::shared_ptr<CaptureMetadataOutput> CaptureMetadataOutput::create() {
    return std::shared_ptr<CaptureMetadataOutput>(new CaptureMetadataOutput());
}

void CaptureMetadataOutput::setMetadataObjectsDelegate(
    std::weak_ptr<CaptureMetadataOutputObjectsDelegate> delegate, DispatchQueue* queue) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = std::move(delegate);
    queue_ = queue;
}

std::shared_ptr<CaptureMetadataOutputObjectsDelegate>
CaptureMetadataOutput::metadataObjectsDelegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_.lock();
}

std::vector<std::string> CaptureMetadataOutput::availableMetadataObjectTypes() const {
    std::shared_ptr<CaptureSession> session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Takes a strong reference and lets go of the output's lock before hasVideoInput() takes
        // the session's.
        session = session_.lock();
    }
    if (!session || !session->hasVideoInput()) return {};
    auto names = allCodeTypeNames();
    // The face type is offered and can be set, but no decoder stands behind it; process() filters
    // it out again.
    names.push_back(kMetadataObjectTypeFace);
    return names;
}

void CaptureMetadataOutput::setMetadataObjectTypes(const std::vector<std::string>& types) {
    // Must run before mutex_ is taken: it locks the same non-recursive mutex and would deadlock.
    // Outside a session with a video input it returns nothing, so the stored list ends up empty
    // and process() reports nothing.
    const auto available = availableMetadataObjectTypes();
    std::vector<std::string> kept;
    for (const auto& t : types) {
        if (std::find(available.begin(), available.end(), t) != available.end() &&
            std::find(kept.begin(), kept.end(), t) == kept.end())
            kept.push_back(t);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    types_ = std::move(kept);
}

std::vector<std::string> CaptureMetadataOutput::metadataObjectTypes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return types_;
}

NormalizedRect CaptureMetadataOutput::rectOfInterest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rect_;
}

void CaptureMetadataOutput::setRectOfInterest(const NormalizedRect& rect) {
    std::lock_guard<std::mutex> lock(mutex_);
    rect_ = rect;
}

size_t CaptureMetadataOutput::process(const Image& frame) {
    std::vector<std::string> types;
    NormalizedRect rect;
    DispatchQueue* queue = nullptr;
    {
        // Copies the settings under the lock and decodes without it, so a slow scan does not block
        // the setters; changes made meanwhile apply from the next frame.
        std::lock_guard<std::mutex> lock(mutex_);
        if (delegate_.expired() || types_.empty()) return 0;
        types = types_;
        rect = rect_;
        queue = queue_;
    }
    std::vector<std::string> codeTypesWanted;
    for (const auto& t : types)
        if (t != kMetadataObjectTypeFace) codeTypesWanted.push_back(t);
    // This return is essential: detectCodes() reads an empty list as "all types", so an output set
    // to faces alone would otherwise report every barcode.
    if (codeTypesWanted.empty()) return 0;

    std::vector<MetadataObject> inside;
    for (auto& object : detectCodes(frame, codeTypesWanted)) {
        // Each corner has to lie inside, edges included. With a rectangle spanning x from 0.25 to
        // 0.75, a code with one corner at 0.8 is left out entirely.
        const bool within = !object.corners.empty() &&
                            std::all_of(object.corners.begin(), object.corners.end(),
                                        [&](const NormalizedPoint& p) { return rect.contains(p); });
        if (within) inside.push_back(std::move(object));
    }
    if (inside.empty()) return 0;
    const size_t count = inside.size();
    // A weak reference, so a queued report does not keep the output alive.
    std::weak_ptr<CaptureMetadataOutput> weak = weak_from_this();
    auto deliver = [weak, objects = std::move(inside)] {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<CaptureMetadataOutputObjectsDelegate> delegate;
        std::shared_ptr<CaptureSession> session;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            // The delegate is looked up again at delivery, so one replaced since the frame
            // receives the report, though still on the queue chosen earlier.
            delegate = self->delegate_.lock();
            session = self->session_.lock();
        }
        // A report that arrives after the session stopped is dropped.
        if (!delegate || !session || !session->isRunning()) return;
        // Called with no lock held, so the delegate may call back into the output or stop the
        // session.
        delegate->captureOutput(*self, objects, CaptureConnection{});
    };
    dispatchAsync(queue ? *queue : mainQueue(), std::move(deliver));
    // Counts what was queued, not what was delivered; the checks above can still drop the report.
    return count;
}

// ---- session -----------------------------------------------------------------------------

namespace {

std::mutex& currentMutex() {
    static std::mutex m;
    return m;
}

// Read and written under currentMutex(). Being weak, it does not extend the life of the session it
// names.
std::weak_ptr<CaptureSession>& currentSession() {
    static std::weak_ptr<CaptureSession> s;
    return s;
}

}  // namespace

std::shared_ptr<CaptureSession> CaptureSession::create() {
    return std::shared_ptr<CaptureSession>(new CaptureSession());
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // One camera at a time.
    return input && inputs_.empty();
}

void CaptureSession::addInput(const std::shared_ptr<CaptureDeviceInput>& input) {
    // The check locks mutex_ itself, so it has to finish before the lock below. A null or second
    // input is ignored silently.
    if (!canAddInput(input)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    inputs_.push_back(input);
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input) {
    std::lock_guard<std::mutex> lock(mutex_);
    inputs_.erase(std::remove(inputs_.begin(), inputs_.end(), input), inputs_.end());
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureMetadataOutput>& output) const {
    if (!output) return false;
    {
        std::lock_guard<std::mutex> lock(output->mutex_);
        // An output belongs to one live session at a time, so adding it twice to the same session
        // is refused as well. Once its session is destroyed the link expires and the output can be
        // added again.
        if (!output->session_.expired()) return false;
    }
    return true;
}

void CaptureSession::addOutput(const std::shared_ptr<CaptureMetadataOutput>& output) {
    if (!canAddOutput(output)) return;
    {
        std::lock_guard<std::mutex> lock(output->mutex_);
        // The back link lets the output find out whether it has video input and whether the
        // session still runs.
        output->session_ = weak_from_this();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    outputs_.push_back(output);
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureMetadataOutput>& output) {
    if (!output) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find(outputs_.begin(), outputs_.end(), output);
        // Leaves the output untouched when it is not in this session; clearing its link regardless
        // would cut it off from the session it does belong to.
        if (it == outputs_.end()) return;
        outputs_.erase(it);
    }
    std::lock_guard<std::mutex> lock(output->mutex_);
    output->session_.reset();
}

std::vector<std::shared_ptr<CaptureDeviceInput>> CaptureSession::inputs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inputs_;
}

std::vector<std::shared_ptr<CaptureMetadataOutput>> CaptureSession::outputs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outputs_;
}

bool CaptureSession::hasVideoInput() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(inputs_.begin(), inputs_.end(), [](const auto& in) {
        return in->device() && in->device()->hasMediaType(kMediaTypeVideo);
    });
}

std::string CaptureSession::sessionPreset() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return preset_;
}

void CaptureSession::setSessionPreset(const std::string& preset) {
    std::lock_guard<std::mutex> lock(mutex_);
    preset_ = preset;
}

void CaptureSession::startRunning() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Starting a session that already runs changes nothing, so it does not become the current
        // one again.
        if (running_) return;
        running_ = true;
    }
    std::lock_guard<std::mutex> lock(currentMutex());
    currentSession() = weak_from_this();
}

void CaptureSession::stopRunning() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reports already queued see this flag on delivery and are dropped. The current-session
    // pointer is left alone, because current() checks the flag itself.
    running_ = false;
}

bool CaptureSession::isRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

std::shared_ptr<CaptureSession> CaptureSession::current() {
    std::shared_ptr<CaptureSession> session;
    {
        std::lock_guard<std::mutex> lock(currentMutex());
        // Promoted to a strong reference under the lock, so the session cannot be destroyed before
        // isRunning() is asked.
        session = currentSession().lock();
    }
    return session && session->isRunning() ? session : nullptr;
}

size_t CaptureSession::injectFrame(const ImagePtr& frame) {
    if (!frame || !isRunning() || !hasVideoInput()) return 0;
    size_t reported = 0;
    // outputs() returns a copy, so decoding runs without the session's lock. The sum is per
    // output: one code seen by two outputs counts as 2.
    for (const auto& output : outputs()) reported += output->process(*frame);
    return reported;
}

// The layer holds a strong reference, so the session lives at least as long as the layer.
std::shared_ptr<CaptureVideoPreviewLayer> CaptureVideoPreviewLayer::layerWithSession(
    std::shared_ptr<CaptureSession> session) {
    return std::shared_ptr<CaptureVideoPreviewLayer>(
        new CaptureVideoPreviewLayer(std::move(session)));
}

}  // namespace platform::media
