/*
 * Keeps the user's avatar on disk and on screen, saves and scales pictures, and opens the camera
 * or album picker. The avatar is cached under the identity's webId; two user defaults steer the
 * download, the image address and a refresh flag where "0" asks for a new fetch. Downloads run on
 * the global queue, and their results are stored and shown on the main thread. For a photo,
 * getPhoto picks the source, showCamera or showAlbum settles availability and permission, and
 * getRes presents the picker.
 */
#include "core/ImageUtil.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "core/AlertAction.h"
#include "core/ClientLog.h"
#include "core/ImagePickerViewController.h"
#include "core/Settings.h"
#include "core/UIAlertControllerBlock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Random.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/ImagePicker.h"
#include "platform/media/MediaAccess.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Url.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

namespace fs = std::filesystem;
namespace media = platform::media;
namespace ui = platform::ui;

namespace {

const std::string kAlertTitle = "提示";
const std::string kAlertButton = "确定";
const std::string kNoSourceMessage = "当前设备不支持拍照功能，请选择其他方式。";
const std::string kCameraDeniedMessage =
    "未获得授权使用摄像头，请在iOS“设置” - “隐私” - “相机”中打开";
const std::string kAlbumDeniedMessage = "未获得授权使用相册，请在“设置” - “隐私” - “照片”中打开";

const std::string kClickUpload = "上传图片";
const std::string kClickSource = "拍照";
const std::string kClickPage = "photograph.view";
const std::string kClickAlbumDenied = "检测到相册权限已拒绝";
const std::string kClickAlbumGranted = "检测到相册权限已同意";
const std::string kClickAlbumRefused = "检测到相册权限被拒";

// These numbers come in through getPhoto and are cast to the picker's source type in getRes, so
// they have to agree with that enumeration.
constexpr int64_t kSourceAlbum = 0;
constexpr int64_t kSourceCamera = 1;

// Source and page are the same for each click record written here; only the click name varies.
void writeClick(const std::string& clickName) {
    ClientLog::shared().ZamWriteClickLog(clickName, kClickSource, kClickPage, std::string());
}

// A notice with its one button and nothing behind it, over whatever is on screen, as the older
// alert view appeared.
void showNotice(const std::string& message) {
    UIAlertControllerBlock::show(UIAlertControllerBlock::alertWithType(
        AlertTypeAlert, kAlertTitle, message, nullptr,
        {AlertAction(kAlertButton, AlertActionTypeCancel, nullptr)}));
}

// The platform version as a number ("9.3.2" is 9.3), as the platform's floatValue reads it.
double platformVersion() {
    const std::string& version = Settings::current().device.systemVersion;
    // strtod stops at the second dot, which drops the patch number. A text that does not start
    // with a number gives 0, which getRes treats as older than 8.0.
    return std::strtod(version.c_str(), nullptr);
}

// For callbacks that may run after the screen has gone: a weak reference neither keeps it alive
// nor leaves a dangling pointer. A null screen gives an empty reference, so a later lock() finds
// nothing.
std::weak_ptr<ui::ViewController> weakScreen(ui::ViewController* screen) {
    return screen ? screen->weak_from_this() : std::weak_ptr<ui::ViewController>();
}

// Joins webId without checking it, so it has to have passed isSafeFileName first, as in
// currentWebId and getHeaderImgDataWithWebId.
std::string avatarPath(const std::string& webId) {
    return (fs::path(ImageUtil::avatarDirectory()) / (webId + ".jpg")).string();
}

media::ImagePtr defaultHeaderImage() {
    return media::Image::named(ImageUtil::kDefaultHeaderImageName);
}

// The cached avatar of `webId`, else the default picture.
void showAvatar(ui::ImageView& view, const std::string& webId) {
    // Read from disk on each call, so a file saved just before is the one shown.
    auto image = media::Image::fromFile(avatarPath(webId));
    view.setImage(image ? image : defaultHeaderImage());
}

// The avatar's bytes, or nothing for a failed download: an error, a status other than 2xx or an
// empty body. The client stops a body above the cap as it arrives, with an error.
std::optional<std::string> fetchAvatar(const std::string& url) {
    // Runs inside a queue block with no caller to handle an exception, so a throw becomes a failed
    // download.
    try {
        auto request = platform::net::Request::get(url);
        request.timeout = std::chrono::seconds(ImageUtil::kAvatarTimeoutSeconds);
        request.maxBodyBytes = ImageUtil::kAvatarMaxBytes;
        request.maxBodySetting.clear();
        // Blocks the calling thread until the reply or the timeout, which is why downloadAvatar
        // calls it on the global queue and not on the main thread.
        const auto response = platform::net::HttpClient::shared().sendSync(std::move(request));
        if (!response.succeeded()) return std::nullopt;
        // A completed exchange can still carry an error page, whose body must not be taken for a
        // picture.
        if (response.statusCode < 200 || response.statusCode >= 300) return std::nullopt;
        if (response.body.empty()) return std::nullopt;
        return response.body;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// On the main thread, with what the download for `webId` brought.
void avatarArrived(const std::string& webId, const std::optional<std::string>& bytes,
                   const std::shared_ptr<ui::ImageView>& view) {
    auto& defaults = platform::UserDefaults::standard();
    // The user may have switched identity while the download ran: the file still belongs to the
    // identity it was fetched for, but the flag and the view belong to the current one.
    const bool sameIdentity = defaults.string(ImageUtil::kWebIdKey) == webId;
    if (bytes) {
        // Bytes that do not decode as a picture are not saved, so they cannot replace a good
        // cached file.
        if (auto image = media::Image::fromData(*bytes)) {
            // Encoded again as JPEG whatever format arrived, because avatarPath looks for a ".jpg"
            // file.
            ImageUtil::saveImage(image, webId, "jpg", ImageUtil::avatarDirectory());
        }
        // Ends the request for a refresh. After a switch of identity the flag is left alone, or
        // the new identity would miss its own fetch.
        if (sameIdentity) defaults.setString(ImageUtil::kRefreshMyHeaderKey, "1");
    }
    // Runs after a failed download too; the view then shows the cached picture if there is one,
    // else the default.
    if (view && sameIdentity) showAvatar(*view, webId);
}

// Downloads the avatar address for `webId` on the global queue and hands the result to the main
// thread. Only http and https addresses are fetched; any other behaves as a failed download.
void downloadAvatar(const std::string& webId, const std::optional<std::string>& address,
                    std::shared_ptr<ui::ImageView> view) {
    // Without an address nothing is queued, and the view keeps the picture the caller has already
    // set.
    if (!address) return;
    const auto parts = platform::net::parseUrl(*address);
    if (!parts || !platform::net::isHttpScheme(parts->scheme) || parts->host.empty()) return;
    // The block owns copies of the webId and address and shares the view, so all three outlive the
    // caller. It is mutable so that they can be moved on to the main thread.
    platform::dispatchAsync(
        platform::globalQueue(), [webId, url = *address, view = std::move(view)]() mutable {
            auto bytes = fetchAvatar(url);
            // The view and the avatar file are touched back on the main thread; only the network
            // wait happens on the queue.
            platform::dispatchMainAsync(
                [webId = std::move(webId), bytes = std::move(bytes), view = std::move(view)] {
                    avatarArrived(webId, bytes, view);
                });
        });
}

// The current identity's webId when it may name a file.
std::optional<std::string> currentWebId() {
    auto webId = platform::UserDefaults::standard().string(ImageUtil::kWebIdKey);
    // An unusable webId is treated like a missing one, so callers have a single case to handle.
    if (!webId || !ImageUtil::isSafeFileName(*webId)) return std::nullopt;
    return webId;
}

}  // namespace

// Encodes the picture, writes it under a temporary name and renames it. Any failure, including a
// missing picture or an unknown type, gives false, and no exception derived from std::exception
// leaves the function.
bool ImageUtil::saveImage(const media::ImagePtr& image, const std::string& withFileName,
                          const std::string& ofType, const std::string& inDirectory) {
    try {
        std::error_code ec;
        // The error code is not examined here: if the folder could not be made, opening the file
        // below fails and gives false.
        if (!fs::is_directory(inDirectory, ec)) fs::create_directories(inDirectory, ec);
        // The lowered type is also the file's suffix, so "JPG" is saved as ".jpg". "jpeg" keeps
        // its own suffix and does not become "jpg".
        const std::string type = platform::text::toLowerAscii(ofType);
        std::optional<std::string> data;
        if (type == "png") {
            if (image) data = image->pngData();
        } else if (type == "jpg" || type == "jpeg") {
            if (image) data = image->jpegData(1.0);
        } else {
            return false;
        }
        // Empty when there was no picture or it could not be encoded; leaving here means no file
        // is created.
        if (!data) return false;

        const fs::path target = fs::path(inDirectory) / (withFileName + "." + type);
        // Written aside and moved into place, so a reader never sees half a file.
        fs::path aside = target;
        // The random number keeps two writers of the same target from sharing a temporary file. It
        // lies in the target's own folder, so the rename stays within one file system.
        aside += ".tmp" + std::to_string(platform::Random::shared().next32());
        {
            std::ofstream out(aside, std::ios::binary | std::ios::trunc);
            if (!out) return false;
            out.write(data->data(), static_cast<std::streamsize>(data->size()));
            // Closed before the check, because buffered bytes may reach the disk only now and a
            // full disk would show up here.
            out.close();
            if (!out) {
                fs::remove(aside, ec);
                return false;
            }
        }
        // Replaces an earlier file of that name; if it fails, the earlier file is still there and
        // only the temporary one is removed.
        fs::rename(aside, target, ec);
        if (ec) {
            fs::remove(aside, ec);
            return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

media::ImagePtr ImageUtil::loadImage(const std::string& fileName, const std::string& ofType,
                                     const std::string& inDirectory) {
    // The type is used as given, whereas saveImage writes the suffix in lower case, so pass it in
    // lower case to find a saved file.
    return media::Image::fromFile(inDirectory + "/" + fileName + "." + ofType);
}

media::ImagePtr ImageUtil::scaleImgae(const media::ImagePtr& image, ui::Size toSize) {
    if (!image) return nullptr;
    // Passes the size on as it is, without regard to proportions; getFitSizeWithOriginalSize works
    // out one that keeps them.
    return image->scaledTo(toSize.width, toSize.height);
}

ui::Size ImageUtil::getFitSizeWithOriginalSize(ui::Size originalSize, ui::Size compareToMaxSize) {
    // Guards the divisions below: a zero or negative side would give a meaningless ratio, so the
    // size comes back unchanged.
    if (originalSize.width <= 0 || originalSize.height <= 0 || compareToMaxSize.width <= 0 ||
        compareToMaxSize.height <= 0) {
        return originalSize;
    }
    // The larger ratio decides, so both sides fit. 400×300 in 200×200 has ratios 2 and 1.5 and
    // becomes 200×150. A smaller picture grows: 50×100 has 0.25 and 0.5 and becomes 100×200.
    const double r = std::max(originalSize.width / compareToMaxSize.width,
                              originalSize.height / compareToMaxSize.height);
    return {originalSize.width / r, originalSize.height / r};
}

media::ImagePtr ImageUtil::proImage(float maxSide, const media::ImagePtr& orginalImage) {
    if (!orginalImage) return nullptr;
    // A square box makes the longer side equal to maxSide: 1000×500 with 100 gives 100×50. A
    // maxSide of 0 or less leaves the size as it was.
    const ui::Size fit = getFitSizeWithOriginalSize({orginalImage->width(), orginalImage->height()},
                                                    {maxSide, maxSide});
    return scaleImgae(orginalImage, fit);
}

std::string ImageUtil::avatarDirectory() {
    // Only builds the path; the folder itself is made by saveImage when the first picture is
    // stored.
    return platform::Sandbox::documents().string() + "/bekt/image/";
}

bool ImageUtil::isSafeFileName(const std::string& webId) {
    // An empty name would produce a file called just ".jpg", shared by everyone without an
    // identity.
    if (webId.empty()) return false;
    for (const char c : webId) {
        // Letters, digits, "-" and "_" only. Leaving out dots and slashes keeps the path inside
        // the avatar folder, and the bytes of non-ASCII characters fall outside the ranges too.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Shows something at once, the cached avatar or the default picture, and then fetches if needed.
// The view may be null, in which case only the file and the flag are brought up to date.
void ImageUtil::setMyHeaderView(const std::shared_ptr<ui::ImageView>& view) {
    auto& defaults = platform::UserDefaults::standard();
    const auto webId = currentWebId();
    if (!webId) {
        // No identity whose avatar could be kept: the default picture, and nothing to fetch.
        if (view) view->setImage(defaultHeaderImage());
        return;
    }
    const auto address = defaults.string(kImageKey);
    // Stays true when no cached file can be read, so a first avatar is fetched whatever the flag
    // says.
    bool needed = true;
    if (auto cached = media::Image::fromFile(avatarPath(*webId))) {
        if (view) view->setImage(cached);
        // With a cached picture only an explicit "0" asks for a new one; a missing flag does not.
        needed = defaults.string(kRefreshMyHeaderKey) == "0";
    } else if (view) {
        view->setImage(defaultHeaderImage());
    }
    if (needed) downloadAvatar(*webId, address, view);
}

void ImageUtil::getMyHeaderImage() {
    auto& defaults = platform::UserDefaults::standard();
    // A missing flag differs from "0" as well, so without an explicit request nothing is fetched,
    // even if no file is cached yet.
    if (defaults.string(kRefreshMyHeaderKey) != "0") return;
    const auto webId = currentWebId();
    if (!webId) return;
    // No view is passed: the download refreshes the file and the flag, and the next
    // setMyHeaderView shows the result.
    downloadAvatar(*webId, defaults.string(kImageKey), nullptr);
}

std::optional<std::string> ImageUtil::getHeaderImgDataWithWebId(
    const std::optional<std::string>& webId) {
    if (!webId || !isSafeFileName(*webId)) return std::nullopt;
    std::ifstream in(avatarPath(*webId), std::ios::binary);
    if (!in) return std::nullopt;
    // Returns the file's bytes without decoding them; an empty file gives an empty text, not a
    // missing value. The extra parentheses keep the line from being read as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

void ImageUtil::getPhoto(int64_t source, ui::ViewController* viewController,
                         std::weak_ptr<media::ImagePickerDelegate> delegate) {
    // Only 1 means the camera; any other number opens the album.
    if (source == kSourceCamera) {
        showCamera(viewController, std::move(delegate));
    } else {
        showAlbum(viewController, std::move(delegate));
    }
}

void ImageUtil::showCamera(ui::ViewController* viewController,
                           std::weak_ptr<media::ImagePickerDelegate> delegate) {
    auto& access = media::MediaAccess::shared();
    // Asked before the permission, so a device without a camera gets the notice and the user is
    // never prompted for access.
    if (!media::ImagePickerController::isSourceTypeAvailable(
            media::ImagePickerSourceType::camera)) {
        showNotice(kNoSourceMessage);
    } else {
        switch (access.authorizationStatus(media::AccessKind::camera)) {
            case media::AuthorizationStatus::authorized:
                getRes(kSourceCamera, viewController, delegate);
                break;
            case media::AuthorizationStatus::restricted:
            case media::AuthorizationStatus::denied:
                showNotice(kCameraDeniedMessage);
                break;
            case media::AuthorizationStatus::notDetermined:
                // The answer may come after this function has returned, so the callback holds the
                // screen weakly. If the screen has gone by then, a granted permission opens
                // nothing.
                access.requestAccess(media::AccessKind::camera,
                                     [screen = weakScreen(viewController), delegate](bool granted) {
                                         if (!granted) {
                                             showNotice(kCameraDeniedMessage);
                                         } else if (auto s = screen.lock()) {
                                             getRes(kSourceCamera, s.get(), delegate);
                                         }
                                     });
                break;
        }
    }
    // Stands after all the branches, so the attempt is recorded whether the picker opened, a
    // notice appeared or the user is being asked.
    writeClick(kClickUpload);
}

// Follows the steps of showCamera for the photo library, but also records how the permission stood
// or was answered.
void ImageUtil::showAlbum(ui::ViewController* viewController,
                          std::weak_ptr<media::ImagePickerDelegate> delegate) {
    auto& access = media::MediaAccess::shared();
    if (!media::ImagePickerController::isSourceTypeAvailable(
            media::ImagePickerSourceType::photoLibrary)) {
        showNotice(kNoSourceMessage);
    } else {
        switch (access.authorizationStatus(media::AccessKind::photos)) {
            case media::AuthorizationStatus::authorized:
                getRes(kSourceAlbum, viewController, delegate);
                break;
            case media::AuthorizationStatus::restricted:
            case media::AuthorizationStatus::denied:
                // A refusal from earlier and one given just now have separate click names; with
                // the closing record, this path writes two.
                writeClick(kClickAlbumDenied);
                showNotice(kAlbumDeniedMessage);
                break;
            case media::AuthorizationStatus::notDetermined:
                // Asking the photo library for its albums makes the system ask the user.
                access.requestAccess(media::AccessKind::photos,
                                     [screen = weakScreen(viewController), delegate](bool granted) {
                                         if (granted) {
                                             // Recorded before the screen is looked up, so the
                                             // consent is logged even when the screen has gone.
                                             writeClick(kClickAlbumGranted);
                                             if (auto s = screen.lock())
                                                 getRes(kSourceAlbum, s.get(), delegate);
                                         } else {
                                             writeClick(kClickAlbumRefused);
                                             showNotice(kAlbumDeniedMessage);
                                         }
                                     });
                break;
        }
    }
    writeClick(kClickUpload);
}

void ImageUtil::getRes(int64_t source, ui::ViewController* viewController,
                       std::weak_ptr<media::ImagePickerDelegate> delegate) {
    // Without a screen to present from there is nothing to do, and no picker is made.
    if (!viewController) return;
    auto picker = media::ImagePickerController::create();
    // Handed over as a weak reference, so the caller has to keep the delegate alive while the
    // picker is up.
    picker->setDelegate(std::move(delegate));
    picker->setSourceType(static_cast<media::ImagePickerSourceType>(static_cast<int>(source)));
    // The style has to be set before ImagePickerViewController::create, which copies it from the
    // picker once, in its constructor.
    if (platformVersion() >= 8.0) {
        picker->setModalPresentationStyle(
            media::ImagePickerController::kModalPresentationOverCurrentContext);
    }
    // A platform exception during presentation is logged and the picker simply does not appear;
    // exceptions of other types pass through to the caller.
    try {
        viewController->presentViewController(ImagePickerViewController::create(picker), true,
                                              nullptr);
    } catch (const platform::Exception& e) {
        ClientLog::shared().saveException(e);
    }
}
