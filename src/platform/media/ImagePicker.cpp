/*
 * Plays the user's side of a picture picker and keeps saved photos in memory. A pick takes the
 * injected picture, or a plain grey one, and hands it to the delegate; after that the picker
 * counts as finished and turns down further picks and cancels. One mutex covers the injected
 * picture and the record of the newest picker, while the album has its own. Saving asks
 * MediaAccess for photo access first, and the album changes when that answer comes back.
 */
#include "platform/media/ImagePicker.h"

#include <utility>

#include "platform/foundation/RunLoop.h"

namespace platform::media {

namespace {

std::mutex& pickerMutex() {
    static std::mutex m;
    return m;
}

ImagePtr& nextPick() {
    static ImagePtr image;
    return image;
}

// Weak, so this record does not prolong the life of a picker its owner has dropped.
std::weak_ptr<ImagePickerController>& currentPicker() {
    static std::weak_ptr<ImagePickerController> picker;
    return picker;
}

// What the camera sees when nobody injected a picture: a plain grey photo.
ImagePtr standInPhoto() {
    return Image::withSize(640, 480, Rgba{128, 128, 128, 255});
}

}  // namespace

ImagePtr MediaInfo::image(const std::string& key) const {
    auto it = images.find(key);
    return it == images.end() ? nullptr : it->second;
}

// The constructor is private, out of reach of std::make_shared, hence the plain new. Each new
// picker replaces the one before it as the candidate for current().
std::shared_ptr<ImagePickerController> ImagePickerController::create() {
    std::shared_ptr<ImagePickerController> picker(new ImagePickerController());
    std::lock_guard<std::mutex> lock(pickerMutex());
    currentPicker() = picker;
    return picker;
}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType source) {
    return MediaAccess::shared().isSourceTypeAvailable(source);
}

void ImagePickerController::setNextPickedImage(ImagePtr image) {
    std::lock_guard<std::mutex> lock(pickerMutex());
    nextPick() = std::move(image);
}

// Looks at the newest picker alone: once that one has finished the result is nullptr, even if an
// older one is still open.
std::shared_ptr<ImagePickerController> ImagePickerController::current() {
    std::lock_guard<std::mutex> lock(pickerMutex());
    auto picker = currentPicker().lock();
    if (picker && picker->finished_) return nullptr;
    return picker;
}

bool ImagePickerController::pick() {
    ImagePtr image;
    {
        // The lock ends before the delegate runs, since a delegate calling create() or
        // setNextPickedImage() would otherwise block on it. The injected picture is used up even
        // when the pick then returns false.
        std::lock_guard<std::mutex> lock(pickerMutex());
        image = std::move(nextPick());
        nextPick() = nullptr;
    }
    return pick(image ? image : standInPhoto());
}

bool ImagePickerController::pick(ImagePtr image) {
    auto delegate = delegate_.lock();
    if (finished_ || !delegate || !image) return false;
    // Set before the delegate is called, so a pick() or cancel() made from inside the callback
    // returns false.
    finished_ = true;
    MediaInfo info;
    info.images[kImagePickerControllerOriginalImage] = image;
    // There is no editing step: both keys carry the same image.
    if (allowsEditing_) info.images[kImagePickerControllerEditedImage] = image;
    // Keeps the picker alive through the call even if the delegate drops it.
    auto self = shared_from_this();
    delegate->imagePickerController(*this, info);
    return true;
}

bool ImagePickerController::cancel() {
    auto delegate = delegate_.lock();
    if (finished_ || !delegate) return false;
    finished_ = true;
    auto self = shared_from_this();
    delegate->imagePickerControllerDidCancel(*this);
    return true;
}

PhotoAlbum& PhotoAlbum::shared() {
    static PhotoAlbum album;
    return album;
}

std::vector<ImagePtr> PhotoAlbum::savedImages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return saved_;
}

void PhotoAlbum::setWriteFailure(std::optional<MediaError> error) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = std::move(error);
}

std::optional<MediaError> PhotoAlbum::writeFailure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

void PhotoAlbum::add(ImagePtr image) {
    std::lock_guard<std::mutex> lock(mutex_);
    saved_.push_back(std::move(image));
}

void PhotoAlbum::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    saved_.clear();
    failure_.reset();
}

void saveImageToPhotosAlbum(
    ImagePtr image,
    std::function<void(ImagePtr image, std::optional<MediaError> error)> completion) {
    // The first matching check decides the error: a null image with access refused reports -3311,
    // not -3301. The completion gets the image back in the failing cases too.
    auto finish = [image, completion = std::move(completion)](bool granted) {
        std::optional<MediaError> error;
        if (!granted) {
            error = MediaError{kAssetsLibraryErrorDomain, kAssetsLibraryAccessUserDeniedError,
                               "User denied access"};
        } else if (!image) {
            error = MediaError{kAssetsLibraryErrorDomain, kAssetsLibraryWriteFailedError,
                               "Write failed"};
        } else if (auto failure = PhotoAlbum::shared().writeFailure()) {
            // Read when the access answer arrives, so a failure set after the save was requested
            // but before that moment still applies.
            error = failure;
        } else {
            PhotoAlbum::shared().add(image);
        }
        if (completion) completion(image, error);
    };
    // requestAccess answers on the main loop, from the status when already decided.
    MediaAccess::shared().requestAccess(AccessKind::photos, std::move(finish));
}

}  // namespace platform::media
