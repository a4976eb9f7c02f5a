/*
 * Covers image files and sizes, the user's own avatar and the photo picker. For the avatar, the
 * defaults hold the identity, the address and a refresh flag: the cached file or a default picture
 * is shown at once, a download follows when there is no file or the flag is "0", and a good reply
 * fills the file, the flag and the view. For the picker, availability and permission decide
 * between presenting it and showing an alert. Downloads and permission answers finish on the main
 * run loop, so tests have to run that loop before they look at results.
 */
#include "core/ImageUtil.h"
#include "support/BuildPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ImagePickerViewController.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"
#include "platform/media/ImagePicker.h"
#include "platform/media/MediaAccess.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/ClientTest.h"
#include "support/LogCapture.h"
#include "unit/core/CoreTestSupport.h"

namespace {

namespace fs = std::filesystem;
namespace media = platform::media;
namespace ui = platform::ui;

// ---- files and sizes (no service needed) ----

class ImageUtilFileTest : public ::testing::Test {
  protected:
    coretest::ScopedSandbox sandbox_;
    std::string folder() const { return (sandbox_.root() / "out" / "deep").string(); }
};

TEST_F(ImageUtilFileTest, SaveWritesByTypeIntoAFolderItMakes) {
    struct Case {
        std::string type;
        bool written;
        std::string fileName;  // "" when nothing may be written
    };
    // The type is matched without regard to case and the file name gets the lower-case form, so
    // "PNG" writes a.png. "jpeg" keeps its own extension instead of becoming jpg. Other types, the
    // empty one included, are refused without leaving a file.
    const std::vector<Case> cases = {
        {"png", true, "a.png"}, {"PNG", true, "a.png"},   {"jpg", true, "a.jpg"},
        {"JPG", true, "a.jpg"}, {"jpeg", true, "a.jpeg"}, {"gif", false, ""},
        {"", false, ""},
    };
    const auto image = media::Image::withSize(8, 4, {10, 200, 30, 255});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Removed for each case, so every save has to make the folder again and no earlier file
        // can hide a missing one.
        fs::remove_all(folder());
        EXPECT_EQ(ImageUtil::saveImage(image, "a", c.type, folder()), c.written);
        if (!c.written) {
            EXPECT_TRUE(!fs::exists(folder()) || fs::is_empty(folder()));
            continue;
        }
        // Only the file itself: nothing left aside.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder())) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{c.fileName});
        // Reading the file back shows that it holds a real image of the right size, not merely
        // that a file with the name exists.
        auto back = media::Image::fromFile(folder() + "/" + c.fileName);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->pixelWidth(), 8);
        EXPECT_EQ(back->pixelHeight(), 4);
    }
}

// The two images differ in width, so reading back 6 instead of 4 proves that the second save
// replaced the first. A null image is refused before a file of that name appears.
TEST_F(ImageUtilFileTest, SaveReplacesAnOlderFileAndRefusesNoImage) {
    ASSERT_TRUE(ImageUtil::saveImage(media::Image::withSize(4, 4, {}), "x", "png", folder()));
    ASSERT_TRUE(ImageUtil::saveImage(media::Image::withSize(6, 3, {}), "x", "png", folder()));
    EXPECT_EQ(ImageUtil::loadImage("x", "png", folder())->pixelWidth(), 6);
    EXPECT_FALSE(ImageUtil::saveImage(nullptr, "y", "jpg", folder()));
    EXPECT_FALSE(fs::exists(folder() + "/y.jpg"));
}

// "blocker" is an ordinary file, so a folder beneath it cannot be made. The failure has to come
// back as false rather than as an exception.
TEST_F(ImageUtilFileTest, SaveIntoAPlaceThatIsAFileAnswersNo) {
    fs::create_directories(sandbox_.root());
    std::ofstream(sandbox_.root() / "blocker") << "x";
    EXPECT_FALSE(ImageUtil::saveImage(media::Image::withSize(2, 2, {}), "a", "png",
                                      (sandbox_.root() / "blocker" / "sub").string()));
}

// A missing file and one that cannot be decoded give the same null, so a caller cannot tell them
// apart from the result.
TEST_F(ImageUtilFileTest, LoadAnswersNothingForAMissingOrBrokenFile) {
    EXPECT_EQ(ImageUtil::loadImage("none", "png", folder()), nullptr);
    fs::create_directories(folder());
    std::ofstream(folder() + "/bad.jpg") << "not an image";
    EXPECT_EQ(ImageUtil::loadImage("bad", "jpg", folder()), nullptr);
}

TEST(ImageUtilSizeTest, FitSizeKeepsTheAspectAndTouchesTheMaximum) {
    struct Case {
        ui::Size original;
        ui::Size maximum;
        ui::Size fitted;
    };
    // The smaller of the two ratios is used for both sides. For 400x200 into 100x100 the ratios
    // are 0.25 and 0.5, so 0.25 gives 100x50; for 300x600 into 200x100 the height decides with
    // 1/6, giving 50x100. A zero side in either the original or the maximum returns the original
    // size.
    const std::vector<Case> cases = {
        {{400, 200}, {100, 100}, {100, 50}},
        {{50, 20}, {100, 100}, {100, 40}},  // smaller images grow
        {{100, 100}, {100, 100}, {100, 100}},
        {{300, 600}, {200, 100}, {50, 100}},
        {{0, 20}, {100, 100}, {0, 20}},  // no area: unchanged, never a division by zero
        {{40, 20}, {0, 100}, {40, 20}},
    };
    for (const auto& c : cases) {
        const auto fitted = ImageUtil::getFitSizeWithOriginalSize(c.original, c.maximum);
        EXPECT_DOUBLE_EQ(fitted.width, c.fitted.width)
            << c.original.width << "x" << c.original.height;
        EXPECT_DOUBLE_EQ(fitted.height, c.fitted.height);
    }
}

TEST(ImageUtilSizeTest, ScalingDrawsAtExactlyTheSizeOnePixelPerPoint) {
    // 40x20 pixels at scale 2, four bytes each. The scaled copy must have 30x12 pixels at scale 1,
    // so neither the source's scale nor its aspect carries over: 30x12 is taken as given.
    auto retina =
        media::Image::fromPixels(40, 20, std::vector<std::uint8_t>(40 * 20 * 4, 255), 2.0);
    ASSERT_NE(retina, nullptr);
    auto scaled = ImageUtil::scaleImgae(retina, {30, 12});
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->pixelWidth(), 30);
    EXPECT_EQ(scaled->pixelHeight(), 12);
    EXPECT_DOUBLE_EQ(scaled->scale(), 1.0);
    EXPECT_EQ(ImageUtil::scaleImgae(nullptr, {10, 10}), nullptr);

    // proImage keeps the aspect and fits the image into a square of the given side, in both
    // directions: 400x200 shrinks to 100x50, while 20x50 grows by 2, the smaller of 5 and 2, to
    // 40x100.
    auto wide = ImageUtil::proImage(100.0f, media::Image::withSize(400, 200, {}));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->pixelWidth(), 100);
    EXPECT_EQ(wide->pixelHeight(), 50);
    auto small = ImageUtil::proImage(100.0f, media::Image::withSize(20, 50, {}));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->pixelWidth(), 40);
    EXPECT_EQ(small->pixelHeight(), 100);
    EXPECT_EQ(ImageUtil::proImage(100.0f, nullptr), nullptr);
}

// ASCII letters, digits, "_" and "-" are accepted and an empty name is refused. Leaving out the
// dot rules out ".." and a second extension; leaving out both slashes keeps the name inside its
// folder. The percent sign is refused too, so "x%2F" does not pass as an encoded slash.
TEST(ImageUtilNameTest, OnlyPlainIdsNameAFile) {
    for (const std::string ok : {"2001", "u_12-ab", "ABCxyz09"}) {
        EXPECT_TRUE(ImageUtil::isSafeFileName(ok)) << ok;
    }
    for (const std::string bad : {"", "../x", "a/b", "a.b", "..", "a b", "中文", "a\\b", "x%2F"}) {
        EXPECT_FALSE(ImageUtil::isSafeFileName(bad)) << bad;
    }
}

// ---- the own avatar, against the stand-in ----

class ImageUtilAvatarTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        // The default picture is looked up by name in the bundle, so the resources path must be
        // set first. Clearing the named cache keeps an earlier lookup from answering instead.
        platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
        media::Image::clearNamedCache();
        defaults().setString("webId", "2001");
        defaults().setString("image", service().baseUrl() + "/avatar.jpg");
        served_ = media::Image::withSize(20, 10, {0, 0, 255, 255});
        standin::Reply reply;
        reply.body = *served_->jpegData(0.9);
        reply.contentType = "image/jpeg";
        // Answers every request for the avatar, so a test that needs another reply has to clear
        // the scripts before adding its own.
        service().scriptAlways("/avatar.jpg", reply);
    }

    std::string avatarFile(const std::string& webId) const {
        // The identity is appended directly, so the directory text has to end with its own
        // separator.
        return ImageUtil::avatarDirectory() + webId + ".jpg";
    }
    // A cached avatar of 8×8 for the identity.
    void cache(const std::string& webId) {
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(ImageUtil::saveImage(media::Image::withSize(8, 8, {255, 0, 0, 255}), webId,
                                         "jpg", ImageUtil::avatarDirectory()));
    }
    // Runs the loop until the download and its hand-back to the main thread are done.
    void settle() {
        // Both counts have to be zero: when the transfer ends, its handling on the main thread may
        // still be queued.
        pumpUntil([] {
            return platform::RunLoop::main().outstandingExternalWork() == 0 &&
                   platform::RunLoop::main().pendingTaskCount() == 0;
        });
    }
    size_t avatarRequests() { return service().requestsTo("/avatar.jpg").size(); }
    static bool isDefault(const media::ImagePtr& image) {
        return image && image->name() == "personDefault";
    }
    // Gives -1 for no image, so a missing picture fails a width check instead of being
    // dereferenced.
    static int widthOf(const media::ImagePtr& image) { return image ? image->pixelWidth() : -1; }

    media::ImagePtr served_;
};

TEST_F(ImageUtilAvatarTest, TheDefaultPictureIsABundleResource) {
    auto image = media::Image::named("personDefault");
    ASSERT_NE(image, nullptr);
    EXPECT_GT(image->width(), 0);
}

TEST_F(ImageUtilAvatarTest, DisplayByCacheAndRefreshFlag) {
    struct Case {
        const char* name;
        bool cached;
        std::optional<std::string> flag;
        bool shownFirstIsCache;  // else the default picture
        bool downloads;
    };
    // A download happens when there is no cached file or the flag is "0". An absent flag counts as
    // no wish to refresh, so with a cached file it behaves like "1".
    const std::vector<Case> cases = {
        {"cache, flag 1", true, "1", true, false},
        {"cache, no flag", true, std::nullopt, true, false},
        {"cache, flag 0", true, "0", true, true},
        {"no cache, flag 1", false, "1", false, true},
        {"no cache, no flag", false, std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(ImageUtil::avatarDirectory(), ec);
        // Cleared per case, because the request count below is compared with 0 or 1 for this case
        // alone.
        service().clearRequests();
        if (c.cached) cache("2001");
        if (c.flag) {
            defaults().setString("refreshMyHeader", *c.flag);
        } else {
            defaults().remove("refreshMyHeader");
        }
        auto view = std::make_shared<ui::ImageView>();
        ImageUtil::setMyHeaderView(view);
        // Checked before the loop has run: the first picture is set within the call itself, so the
        // view is never left waiting for the network.
        if (c.shownFirstIsCache) {
            EXPECT_EQ(widthOf(view->image()), 8);
        } else {
            EXPECT_TRUE(isDefault(view->image()));
        }
        settle();
        EXPECT_EQ(avatarRequests(), c.downloads ? 1u : 0u);
        if (c.downloads) {
            EXPECT_EQ(widthOf(view->image()), 20);  // the downloaded one, shown in the same view
            EXPECT_EQ(defaults().string("refreshMyHeader"), "1");
            EXPECT_EQ(widthOf(media::Image::fromFile(avatarFile("2001"))), 20);
        } else {
            EXPECT_EQ(widthOf(view->image()), 8);
            // With no download the flag is untouched; where it was absent it must still be absent,
            // not set to "1".
            EXPECT_EQ(defaults().string("refreshMyHeader"), c.flag);
        }
    }
}

TEST_F(ImageUtilAvatarTest, TheDownloadCarriesTheClientHeader) {
    defaults().setString("refreshMyHeader", "0");
    ImageUtil::setMyHeaderView(std::make_shared<ui::ImageView>());
    settle();
    const auto request = service().lastRequestTo("/avatar.jpg");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->header("Client-Type"), "Zam-iOS-Client");
}

TEST_F(ImageUtilAvatarTest, FailedDownloadsLeaveTheFlagAndTheView) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool gzip = false;
    };
    // Each case fails for a single reason. The large bodies are one byte over the cap; the last is
    // sent compressed, and since a run of equal letters shrinks to very little, a limit on the
    // received bytes would miss it.
    const std::vector<Case> cases = {
        {"not found", 404, "<html>not here</html>"},
        {"server error", 500, "x"},
        {"empty body", 200, ""},
        {"above the cap", 200, std::string(ImageUtil::kAvatarMaxBytes + 1, 'x')},
        // Small on the wire, so only the decoded bytes show it.
        {"above the cap once decoded", 200, std::string(ImageUtil::kAvatarMaxBytes + 1, 'x'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the good reply set up by the fixture, which would otherwise go on answering this
        // path.
        service().clearScripts();
        standin::Reply reply;
        reply.status = c.status;
        reply.body = c.body;
        reply.gzip = c.gzip;
        reply.contentType = "image/jpeg";
        service().scriptAlways("/avatar.jpg", reply);
        defaults().setString("refreshMyHeader", "0");
        auto view = std::make_shared<ui::ImageView>();
        ImageUtil::setMyHeaderView(view);
        settle();
        EXPECT_EQ(defaults().string("refreshMyHeader"), "0");  // the next display tries again
        EXPECT_TRUE(isDefault(view->image()));
        // Nothing may be written on a failure, since a file left here would be shown as the cached
        // avatar next time.
        EXPECT_FALSE(fs::exists(avatarFile("2001")));
    }
}

// A 200 reply whose bytes do not decode is treated differently from a failed download: the flag
// still becomes "1". Fetching goes on all the same, because the missing file by itself is enough
// to start a download at the next display.
TEST_F(ImageUtilAvatarTest, BytesThatAreNoImageSetTheFlagWithoutAFile) {
    service().clearScripts();
    service().scriptAlways("/avatar.jpg", standin::Reply::text("hello", "image/jpeg"));
    defaults().setString("refreshMyHeader", "0");
    auto view = std::make_shared<ui::ImageView>();
    ImageUtil::setMyHeaderView(view);
    settle();
    EXPECT_EQ(defaults().string("refreshMyHeader"), "1");
    EXPECT_FALSE(fs::exists(avatarFile("2001")));
    EXPECT_TRUE(isDefault(view->image()));
    // The next display finds no file and fetches again.
    ImageUtil::setMyHeaderView(view);
    settle();
    EXPECT_EQ(avatarRequests(), 2u);
}

TEST_F(ImageUtilAvatarTest, OnlyHttpAddressesAreFetched) {
    // An absent or empty address, a text that is no URL, and schemes other than http all end the
    // same way: the default picture stays and the flag remains "0".
    const std::vector<std::optional<std::string>> addresses = {
        std::nullopt,
        std::string(""),
        std::string("not a url"),
        std::string("file:///etc/hosts"),
        std::string("ftp://127.0.0.1/avatar.jpg"),
        std::string("javascript:alert(1)")};
    for (const auto& address : addresses) {
        SCOPED_TRACE(address.value_or("(absent)"));
        if (address) {
            defaults().setString("image", *address);
        } else {
            defaults().remove("image");
        }
        defaults().setString("refreshMyHeader", "0");
        auto view = std::make_shared<ui::ImageView>();
        ImageUtil::setMyHeaderView(view);
        settle();
        EXPECT_TRUE(isDefault(view->image()));
        EXPECT_EQ(defaults().string("refreshMyHeader"), "0");
    }
    // Checked once after the loop and for every path, so a request made by any of the addresses
    // would show up here.
    EXPECT_TRUE(service().requests().empty());
}

TEST_F(ImageUtilAvatarTest, AHostileWebIdNamesNoFileAndFetchesNothing) {
    // An avatar that would land outside the cache folder.
    for (const std::string webId : {"../../escape", "a/b", "..", ""}) {
        SCOPED_TRACE(webId);
        defaults().setString("webId", webId);
        defaults().setString("refreshMyHeader", "0");
        auto view = std::make_shared<ui::ImageView>();
        ImageUtil::setMyHeaderView(view);
        // The refresh without a view takes the same identity from the defaults, so it has to apply
        // the same rule.
        ImageUtil::getMyHeaderImage();
        settle();
        EXPECT_TRUE(isDefault(view->image()));
        EXPECT_EQ(ImageUtil::getHeaderImgDataWithWebId(webId), std::nullopt);
    }
    // No identity at all behaves like an unusable one: default picture and no request.
    defaults().remove("webId");
    auto view = std::make_shared<ui::ImageView>();
    ImageUtil::setMyHeaderView(view);
    settle();
    EXPECT_TRUE(isDefault(view->image()));
    EXPECT_EQ(avatarRequests(), 0u);
    // Two places above the avatar folder where a file written under "../../escape" could have
    // landed.
    EXPECT_FALSE(fs::exists(platform::Sandbox::documents() / "escape.jpg"));
    EXPECT_FALSE(fs::exists(platform::Sandbox::root() / "escape.jpg"));
}

// The request belongs to 2001, but the defaults name 2002 by the time its reply is handled. The
// reply may still fill the file of 2001; the flag and the view now belong to 2002, so they must
// not change. Had the flag been set to "1" here, the refresh that 2002 asked for would be lost.
TEST_F(ImageUtilAvatarTest, AnIdentityChangeDuringTheDownloadKeepsTheNewIdentitysFlagAndView) {
    cache("2002");
    defaults().setString("refreshMyHeader", "0");
    auto view = std::make_shared<ui::ImageView>();
    ImageUtil::setMyHeaderView(view);
    // The user switches identity before the reply is handled; the new identity wants a fresh
    // avatar of its own and its screen shows its own picture.
    defaults().setString("webId", "2002");
    defaults().setString("refreshMyHeader", "0");
    view->setImage(media::Image::fromFile(avatarFile("2002")));
    settle();
    EXPECT_EQ(avatarRequests(), 1u);
    EXPECT_EQ(defaults().string("refreshMyHeader"), "0");
    EXPECT_EQ(widthOf(view->image()), 8);
    // The bytes still belong to the identity they were fetched for.
    EXPECT_EQ(widthOf(media::Image::fromFile(avatarFile("2001"))), 20);
    EXPECT_EQ(widthOf(media::Image::fromFile(avatarFile("2002"))), 8);
}

TEST_F(ImageUtilAvatarTest, AViewNoLongerShownStillReceivesTheImage) {
    defaults().setString("refreshMyHeader", "0");
    std::weak_ptr<ui::ImageView> weak;
    {
        auto view = std::make_shared<ui::ImageView>();
        weak = view;
        ImageUtil::setMyHeaderView(view);
    }
    ASSERT_FALSE(weak.expired());  // the download keeps it
    // Taken before the loop runs: once the download is done it may let go of the view, and its
    // image could then no longer be read.
    auto view = weak.lock();
    settle();
    EXPECT_EQ(widthOf(view->image()), 20);
}

TEST_F(ImageUtilAvatarTest, TheCacheRefreshWithoutAViewRunsOnlyOnRequest) {
    defaults().setString("refreshMyHeader", "1");
    // Unlike the display call, this refresh looks at the flag alone: no file is cached here, yet
    // with "1" nothing is fetched.
    ImageUtil::getMyHeaderImage();
    settle();
    EXPECT_EQ(avatarRequests(), 0u);
    defaults().setString("refreshMyHeader", "0");
    ImageUtil::getMyHeaderImage();
    settle();
    EXPECT_EQ(avatarRequests(), 1u);
    EXPECT_EQ(defaults().string("refreshMyHeader"), "1");
    const auto bytes = ImageUtil::getHeaderImgDataWithWebId(std::string("2001"));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(widthOf(media::Image::fromData(*bytes)), 20);
    // An identity without a cached file and an absent identity both give no bytes, and neither
    // starts a download.
    EXPECT_EQ(ImageUtil::getHeaderImgDataWithWebId(std::string("9999")), std::nullopt);
    EXPECT_EQ(ImageUtil::getHeaderImgDataWithWebId(std::nullopt), std::nullopt);
}

// ---- the picker and its permission checks ----

class RecordingPickerDelegate : public media::ImagePickerDelegate {
  public:
    void imagePickerController(media::ImagePickerController& picker,
                               const media::MediaInfo& info) override {
        images.push_back(info.image(media::kImagePickerControllerOriginalImage));
        if (auto host = ImagePickerViewController::hosting(picker)) {
            host->dismissViewController(true);
        }
    }
    void imagePickerControllerDidCancel(media::ImagePickerController& picker) override {
        ++cancels;
        if (auto host = ImagePickerViewController::hosting(picker)) {
            host->dismissViewController(true);
        }
    }
    std::vector<media::ImagePtr> images;
    int cancels = 0;
};

// Provides a visible screen to present on. Availability, permissions and prompt counts are shared
// by the whole process, so they are reset both before and after each test.
class ImageUtilPickerTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        media::MediaAccess::shared().reset();
        screen_ = std::make_shared<ui::ViewController>();
        window_ = std::make_shared<ui::Window>();
        // The screen becomes the root of a visible window, so pickers and alerts have somewhere to
        // appear.
        window_->setRootViewController(screen_);
        window_->makeKeyAndVisible();
        delegate_ = std::make_shared<RecordingPickerDelegate>();
    }
    void TearDown() override {
        media::MediaAccess::shared().reset();
        ClientTest::TearDown();
    }

    // Null both when nothing is presented and when the presented controller is of another type.
    std::shared_ptr<ImagePickerViewController> presentedPicker() const {
        return std::dynamic_pointer_cast<ImagePickerViewController>(
            screen_->presentedViewController());
    }
    // Besides collecting the names in order, this checks the source and page of every click
    // record, so calling it is part of the test.
    std::vector<std::string> clickNames() {
        std::vector<std::string> names;
        for (const auto& r : capture_.records(ZamLog::kClickLog)) {
            names.push_back(r.text("cn").value_or("?"));
            EXPECT_EQ(r.text("src"), "拍照");
            const auto page = r.text("aurl").value_or("");
            EXPECT_TRUE(page.ends_with("photograph.view")) << page;
        }
        return names;
    }
    // Reads the latest entry of the alert history, shown or already dismissed, so the history has
    // to be reset for each case. Title and button are checked here because all the alerts share
    // them.
    std::optional<std::string> alertMessage() const {
        if (ui::AlertController::history().empty()) return std::nullopt;
        const auto& last = ui::AlertController::history().back();
        EXPECT_EQ(last.title, "提示");
        EXPECT_EQ(last.buttonTitles, std::vector<std::string>{"确定"});
        return last.message;
    }

    testsupport::LogCapture capture_;
    std::shared_ptr<ui::ViewController> screen_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<RecordingPickerDelegate> delegate_;
};

// Compared character for character with the alert shown. The two denial texts differ in more than
// the place they name: only the camera text has iOS before 设置.
const std::string kNoSource = "当前设备不支持拍照功能，请选择其他方式。";
const std::string kCameraDenied = "未获得授权使用摄像头，请在iOS“设置” - “隐私” - “相机”中打开";
const std::string kAlbumDenied = "未获得授权使用相册，请在“设置” - “隐私” - “照片”中打开";

// One path through the permission check: the state before the call, then what must follow. Clicks
// are compared in order, and prompts counts how often the user was asked.
struct PermissionCase {
    const char* name;
    bool available;
    media::AuthorizationStatus status;
    std::optional<bool> answer;  // the user's answer when asked
    bool picker;
    std::optional<std::string> alert;
    std::vector<std::string> clicks;
    int prompts;
};

TEST_F(ImageUtilPickerTest, CameraPermissionPaths) {
    using S = media::AuthorizationStatus;
    // Availability comes before permission: without a camera the alert says so even though access
    // is authorized. Only an undetermined status asks the user, and a refusal then gives the same
    // text as an earlier denial. Every path records the single click 上传图片.
    const std::vector<PermissionCase> cases = {
        {"no camera", false, S::authorized, std::nullopt, false, kNoSource, {"上传图片"}, 0},
        {"granted", true, S::authorized, std::nullopt, true, std::nullopt, {"上传图片"}, 0},
        {"denied", true, S::denied, std::nullopt, false, kCameraDenied, {"上传图片"}, 0},
        {"restricted", true, S::restricted, std::nullopt, false, kCameraDenied, {"上传图片"}, 0},
        {"asked, yes", true, S::notDetermined, true, true, std::nullopt, {"上传图片"}, 1},
        {"asked, no", true, S::notDetermined, false, false, kCameraDenied, {"上传图片"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& access = media::MediaAccess::shared();
        // Also sets the prompt count back, so each case compares its own prompts and not a running
        // total.
        access.reset();
        access.setSourceTypeAvailable(media::ImagePickerSourceType::camera, c.available);
        access.setAuthorizationStatus(media::AccessKind::camera, c.status);
        access.setDecision(media::AccessKind::camera, c.answer);
        ui::AlertController::resetHistory();
        capture_.clear();

        ImageUtil::getPhoto(1, screen_.get(), delegate_);
        // An answer to the permission question arrives through the loop, so the picker or alert
        // may not be there when the call returns.
        pump(std::chrono::seconds(1));

        auto picker = presentedPicker();
        ASSERT_EQ(picker != nullptr, c.picker);
        if (picker) {
            EXPECT_EQ(picker->picker()->sourceType(), media::ImagePickerSourceType::camera);
            EXPECT_EQ(picker->picker()->delegate(), delegate_);
            EXPECT_EQ(picker->modalPresentationStyle(),
                      ui::ModalPresentationStyle::OverCurrentContext);
            // Cancelling goes through the delegate, which dismisses the picker. The screen has to
            // be free again or the next case could not present.
            EXPECT_TRUE(picker->picker()->cancel());
            pump(std::chrono::seconds(1));
            EXPECT_EQ(screen_->presentedViewController(), nullptr);
        }
        EXPECT_EQ(alertMessage(), c.alert);
        // An alert still showing is answered here for the same reason, to leave the screen free
        // for the next case.
        if (auto alert = ui::AlertController::visibleAlert()) {
            EXPECT_TRUE(alert->respond("确定"));
            pump(std::chrono::seconds(1));
        }
        EXPECT_EQ(clickNames(), c.clicks);
        EXPECT_EQ(access.promptCount(media::AccessKind::camera), c.prompts);
        // Asking for the camera must not bring up the album question as well.
        EXPECT_EQ(access.promptCount(media::AccessKind::photos), 0);
    }
}

TEST_F(ImageUtilPickerTest, AlbumPermissionPaths) {
    using S = media::AuthorizationStatus;
    // The album records more clicks than the camera, and their order depends on when the status is
    // known. An earlier denial is recorded before 上传图片, because the status is read first; an
    // answer just given is recorded after it. Access that was already granted adds no extra
    // record.
    const std::vector<PermissionCase> cases = {
        {"no album", false, S::authorized, std::nullopt, false, kNoSource, {"上传图片"}, 0},
        {"granted", true, S::authorized, std::nullopt, true, std::nullopt, {"上传图片"}, 0},
        {"denied",
         true,
         S::denied,
         std::nullopt,
         false,
         kAlbumDenied,
         {"检测到相册权限已拒绝", "上传图片"},
         0},
        {"restricted",
         true,
         S::restricted,
         std::nullopt,
         false,
         kAlbumDenied,
         {"检测到相册权限已拒绝", "上传图片"},
         0},
        {"asked, yes",
         true,
         S::notDetermined,
         true,
         true,
         std::nullopt,
         {"上传图片", "检测到相册权限已同意"},
         1},
        {"asked, no",
         true,
         S::notDetermined,
         false,
         false,
         kAlbumDenied,
         {"上传图片", "检测到相册权限被拒"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& access = media::MediaAccess::shared();
        access.reset();
        access.setSourceTypeAvailable(media::ImagePickerSourceType::photoLibrary, c.available);
        access.setAuthorizationStatus(media::AccessKind::photos, c.status);
        access.setDecision(media::AccessKind::photos, c.answer);
        ui::AlertController::resetHistory();
        capture_.clear();

        // Source 0 selects the album.
        ImageUtil::getPhoto(0, screen_.get(), delegate_);
        pump(std::chrono::seconds(1));

        auto picker = presentedPicker();
        ASSERT_EQ(picker != nullptr, c.picker);
        if (picker) {
            EXPECT_EQ(picker->picker()->sourceType(), media::ImagePickerSourceType::photoLibrary);
            EXPECT_TRUE(picker->picker()->cancel());
            pump(std::chrono::seconds(1));
        }
        EXPECT_EQ(alertMessage(), c.alert);
        if (auto alert = ui::AlertController::visibleAlert()) {
            EXPECT_TRUE(alert->respond("确定"));
            pump(std::chrono::seconds(1));
        }
        EXPECT_EQ(clickNames(), c.clicks);
        EXPECT_EQ(access.promptCount(media::AccessKind::photos), c.prompts);
        EXPECT_EQ(access.promptCount(media::AccessKind::camera), 0);
    }
}

// 1 alone means the camera; any other number, negative ones included, falls through to the album.
// Both permissions are granted, so a camera opened by mistake would appear and be caught by its
// source type. With access already granted the picker is presented within the call, so no pumping
// is needed before looking at it.
TEST_F(ImageUtilPickerTest, AnySourceButOneOpensTheAlbum) {
    for (int64_t source : {0, 2, -1, 99}) {
        SCOPED_TRACE(source);
        media::MediaAccess::shared().setAuthorizationStatus(media::AccessKind::photos,
                                                            media::AuthorizationStatus::authorized);
        media::MediaAccess::shared().setAuthorizationStatus(media::AccessKind::camera,
                                                            media::AuthorizationStatus::authorized);
        ImageUtil::getPhoto(source, screen_.get(), delegate_);
        auto picker = presentedPicker();
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->picker()->sourceType(), media::ImagePickerSourceType::photoLibrary);
        picker->picker()->cancel();
        pump(std::chrono::seconds(1));
    }
}

TEST_F(ImageUtilPickerTest, ThePickedImageReachesTheDelegateWhichDismissesThePicker) {
    media::MediaAccess::shared().setAuthorizationStatus(media::AccessKind::camera,
                                                        media::AuthorizationStatus::authorized);
    ImageUtil::getPhoto(1, screen_.get(), delegate_);
    auto picker = presentedPicker();
    ASSERT_NE(picker, nullptr);
    // The way back from the inner picker to its hosting controller, which the delegate relies on
    // to dismiss it.
    EXPECT_EQ(ImagePickerViewController::hosting(*picker->picker()), picker);
    auto photo = media::Image::withSize(32, 24, {1, 2, 3, 255});
    EXPECT_TRUE(picker->picker()->pick(photo));
    pump(std::chrono::seconds(1));
    ASSERT_EQ(delegate_->images.size(), 1u);
    // Compares the pointers: the delegate receives the very image that was picked, not a copy or a
    // scaled version.
    EXPECT_EQ(delegate_->images[0], photo);
    EXPECT_EQ(screen_->presentedViewController(), nullptr);
}

TEST_F(ImageUtilPickerTest, BeforeVersionEightThePickerCoversTheScreen) {
    // Starts from the current facts, so the system version is the only thing that changes.
    platform::DeviceFacts device = Settings::current().device;
    device.systemVersion = "7.1.2";
    coretest::ScopedDevice old(device);
    media::MediaAccess::shared().setAuthorizationStatus(media::AccessKind::photos,
                                                        media::AuthorizationStatus::authorized);
    ImageUtil::getRes(0, screen_.get(), delegate_);
    auto picker = presentedPicker();
    ASSERT_NE(picker, nullptr);
    // On 7.1.2 the inner picker's style stays 0 and the host covers the full screen, whereas the
    // camera test above expects OverCurrentContext from the host.
    EXPECT_EQ(picker->picker()->modalPresentationStyle(), 0);
    EXPECT_EQ(picker->modalPresentationStyle(), ui::ModalPresentationStyle::FullScreen);
}

TEST_F(ImageUtilPickerTest, AScreenGoneBeforeTheAnswerGetsNothing) {
    auto& access = media::MediaAccess::shared();
    // With no decision set, the question stays open until it is answered by hand below, which
    // leaves a gap in which the screen can go away.
    access.setDecision(media::AccessKind::camera, std::nullopt);  // the user has not answered yet
    auto other = std::make_shared<ui::ViewController>();
    std::weak_ptr<ui::ViewController> weak = other;
    ImageUtil::showCamera(other.get(), delegate_);
    // The test held the only owning reference, so the check that follows shows that the waiting
    // request does not keep the screen alive.
    other.reset();
    EXPECT_TRUE(weak.expired());
    // Access is granted, but the screen that asked is gone. The answer must be dropped: no picker
    // may exist, and none may turn up on the other, visible screen.
    EXPECT_TRUE(access.answerPendingRequests(media::AccessKind::camera, true));
    pump(std::chrono::seconds(1));
    EXPECT_EQ(media::ImagePickerController::current(), nullptr);
    EXPECT_EQ(screen_->presentedViewController(), nullptr);
}

}  // namespace
