#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/Image.h"
#include "platform/ui/Geometry.h"

namespace platform::media {
class ImagePickerDelegate;
}
namespace platform::ui {
class ImageView;
class ViewController;
}  // namespace platform::ui

// Images written to and read from files, scaled to fit, the cache of the user's own avatar and
// the camera and photo-album picker with its permission checks.
class ImageUtil {
  public:
    ImageUtil() = delete;

    // User-defaults keys of the identity record that the avatar uses.
    static inline const std::string kWebIdKey = "webId";
    static inline const std::string kImageKey = "image";
    // "0": a new avatar is wanted; "1": the last download arrived.
    static inline const std::string kRefreshMyHeaderKey = "refreshMyHeader";
    // The bundle image shown while no avatar is cached.
    static inline const std::string kDefaultHeaderImageName = "personDefault";
    // Bounds of the avatar download.
    static constexpr int kAvatarTimeoutSeconds = 15;
    static constexpr size_t kAvatarMaxBytes = 5 * 1024 * 1024;

    // Writes "<name>.<type>" (type lower-cased) into the folder, making the folder first: PNG for
    // "png", JPEG at quality 1.0 for "jpg" and "jpeg"; any other type writes nothing. Atomic.
    // Answers whether the file was written.
    static bool saveImage(const platform::media::ImagePtr& image, const std::string& withFileName,
                          const std::string& ofType, const std::string& inDirectory);
    // The image in "<folder>/<name>.<type>", nullptr when there is none.
    static platform::media::ImagePtr loadImage(const std::string& fileName,
                                               const std::string& ofType,
                                               const std::string& inDirectory);
    // The image redrawn at exactly that size, one pixel per point.
    static platform::media::ImagePtr scaleImgae(const platform::media::ImagePtr& image,
                                                platform::ui::Size toSize);
    // The source size scaled, aspect kept, until one side touches the maximum (smaller sources
    // grow). A source or maximum without area comes back unchanged.
    static platform::ui::Size getFitSizeWithOriginalSize(platform::ui::Size originalSize,
                                                         platform::ui::Size compareToMaxSize);
    // The image scaled to fit a square of side `maxSide`.
    static platform::media::ImagePtr proImage(float maxSide,
                                              const platform::media::ImagePtr& orginalImage);

    // The folder of cached avatars: the documents folder joined with "bekt/image/".
    static std::string avatarDirectory();
    // Whether a webId may name a file: letters, digits, "-" and "_" only, not empty.
    static bool isSafeFileName(const std::string& webId);

    // Shows the own avatar in `view` (the cached file, else "personDefault") and, when the cache
    // is missing or `refreshMyHeader` is "0", downloads it on a background queue, stores it and
    // shows it in the same view. Main thread.
    static void setMyHeaderView(const std::shared_ptr<platform::ui::ImageView>& view);
    // The download alone, when `refreshMyHeader` is "0".
    static void getMyHeaderImage();
    // The bytes of that identity's cached avatar file; nothing when there is none.
    static std::optional<std::string> getHeaderImgDataWithWebId(
        const std::optional<std::string>& webId);

    // Source 1 opens the camera, any other value the photo album.
    static void getPhoto(int64_t source, platform::ui::ViewController* viewController,
                         std::weak_ptr<platform::media::ImagePickerDelegate> delegate);
    // The camera picker after its availability and permission checks (an alert where they fail).
    static void showCamera(platform::ui::ViewController* viewController,
                           std::weak_ptr<platform::media::ImagePickerDelegate> delegate);
    // The album picker after its availability and permission checks (an alert where they fail).
    static void showAlbum(platform::ui::ViewController* viewController,
                          std::weak_ptr<platform::media::ImagePickerDelegate> delegate);
    // Presents the image picker for the source on the screen, animated (over the current
    // context from platform version 8.0 on).
    static void getRes(int64_t source, platform::ui::ViewController* viewController,
                       std::weak_ptr<platform::media::ImagePickerDelegate> delegate);
};
