#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/Image.h"
#include "platform/media/MediaAccess.h"
#include "platform/media/MediaError.h"

namespace platform::media {

// Keys of the picker's info dictionary, with the platform's names.
inline const std::string kImagePickerControllerMediaType = "UIImagePickerControllerMediaType";
inline const std::string kImagePickerControllerOriginalImage =
    "UIImagePickerControllerOriginalImage";
inline const std::string kImagePickerControllerEditedImage = "UIImagePickerControllerEditedImage";
inline const std::string kMediaTypeImage = "public.image";

// What the picker hands over: the media type and its images by key.
struct MediaInfo {
    std::string mediaType = kMediaTypeImage;
    std::map<std::string, ImagePtr> images;
    // The image under `key`, nullptr when there is none.
    ImagePtr image(const std::string& key) const;
};

class ImagePickerController;

class ImagePickerDelegate {
  public:
    virtual ~ImagePickerDelegate() = default;
    virtual void imagePickerController(ImagePickerController& picker, const MediaInfo& info) = 0;
    virtual void imagePickerControllerDidCancel(ImagePickerController& picker) = 0;
};

// The camera and album picker without its looks: the UI layer presents it, the user's side
// (tests, the console) takes or chooses a picture or cancels, and the delegate hears of it.
class ImagePickerController : public std::enable_shared_from_this<ImagePickerController> {
  public:
    // The platform's over-current-context presentation style.
    static constexpr int kModalPresentationOverCurrentContext = 6;

    static std::shared_ptr<ImagePickerController> create();
    static bool isSourceTypeAvailable(ImagePickerSourceType source);

    ImagePickerSourceType sourceType() const { return sourceType_; }
    void setSourceType(ImagePickerSourceType source) { sourceType_ = source; }
    void setDelegate(std::weak_ptr<ImagePickerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<ImagePickerDelegate> delegate() const { return delegate_.lock(); }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool allows) { allowsEditing_ = allows; }
    int modalPresentationStyle() const { return modalPresentationStyle_; }
    void setModalPresentationStyle(int style) { modalPresentationStyle_ = style; }

    // ---- the user's side ----
    // The picture that the next pick hands over, once (tests and the console inject it).
    static void setNextPickedImage(ImagePtr image);
    // The last picker made that has not finished yet; nullptr when none is alive.
    static std::shared_ptr<ImagePickerController> current();
    // Takes the photo or chooses the picture: the injected next pick, else a plain stand-in
    // photo. The delegate gets it with the original image (and the edited one when editing
    // is allowed). False when the picker has already finished or has no delegate.
    bool pick();
    bool pick(ImagePtr image);
    // The user cancels; false when already finished or without delegate.
    bool cancel();
    bool isFinished() const { return finished_; }

  private:
    ImagePickerController() = default;

    ImagePickerSourceType sourceType_ = ImagePickerSourceType::photoLibrary;
    std::weak_ptr<ImagePickerDelegate> delegate_;
    bool allowsEditing_ = false;
    int modalPresentationStyle_ = 0;
    bool finished_ = false;
};

// The saved-photos album: what was written to it. Scriptable write failures.
class PhotoAlbum {
  public:
    static PhotoAlbum& shared();
    std::vector<ImagePtr> savedImages() const;
    // Makes the next writes fail with `error` (nullopt: writes succeed again).
    void setWriteFailure(std::optional<MediaError> error);
    std::optional<MediaError> writeFailure() const;
    void add(ImagePtr image);
    void reset();

  private:
    PhotoAlbum() = default;
    mutable std::mutex mutex_;
    std::vector<ImagePtr> saved_;
    std::optional<MediaError> failure_;
};

inline const std::string kAssetsLibraryErrorDomain = "ALAssetsLibraryErrorDomain";
inline constexpr int kAssetsLibraryAccessUserDeniedError = -3311;
inline constexpr int kAssetsLibraryWriteFailedError = -3301;

// Writes `image` to the saved-photos album; asks for photo access when undecided. The
// completion runs on the main run loop with the image and the error, if any.
void saveImageToPhotosAlbum(
    ImagePtr image,
    std::function<void(ImagePtr image, std::optional<MediaError> error)> completion);

}  // namespace platform::media
