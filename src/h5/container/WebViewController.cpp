/*
 * Hosts a web page under a loading overlay, gives it a JavaScript bridge and runs its photo
 * upload. Load callbacks switch the overlay between loading, hidden and failed, and a tap on the
 * failed overlay reloads the page. A photo request goes from the bridge through a choice of source
 * and the image picker to the upload, whose outcome returns to the page as a
 * createPhotographFinished call. The request's parameters stay in uploadParamsDict_ between these
 * steps.
 */
#include "h5/container/WebViewController.h"

#include <map>
#include <utility>
#include <vector>

#include "core/AlertAction.h"
#include "core/Color.h"
#include "core/GlobalSets.h"
#include "core/ImageUtil.h"
#include "core/Settings.h"
#include "core/UIViewControllerAlert.h"
#include "h5/container/H5BridgeHandlers.h"
#include "h5/container/H5PageLoading.h"
#include "h5/container/InterfaceForH5.h"
#include "h5/packages/FileUtil.h"
#include "logging/ZamLog.h"
#include "platform/media/Image.h"

using namespace platform::ui;
using platform::Value;

namespace {

const std::string kUploadRequestName = "上传图片";
const std::string kSaveRequestName = "保存图片";
const std::string kSaveFailedMessage =
    "保存图片失败：请确保您的设备在“设置” - “通用” - “访问限制” - “照片”中启用了Tivola";

void click(const std::string& name, const std::string& source, const std::string& page) {
    ZamLog::LogGetLogEntity().ZamWriteClickLog(name, source, page, std::string());
}

// A flow writes a start record with only beginTime and a closing record with only endTime; the
// other time stays empty.
void runRecord(const std::string& content, const std::string& requestName,
               const std::string& requestUrl, const std::string& location,
               const std::string& beginTime, const std::string& endTime, const std::string& result,
               const std::string& level) {
    ZamLog::LogGetLogEntity().ZamWriteRunLog(WebViewController::kPhotoPageId, content, requestName,
                                             requestUrl, location, beginTime, endTime, result,
                                             level);
}

// The answer for outcomes decided on the device, so uploadResult is empty. Callers pass "0" when
// the user cancels and "2" when the upload cannot be made.
Value photoResult(const std::string& operationResult) {
    return Value{{"operationResult", operationResult}, {"uploadResult", ""}};
}

}  // namespace

WebViewController::WebViewController() = default;

WebViewController::~WebViewController() {
    // The web view exists only once loadView has run, hence the check.
    if (pageWebView_) pageWebView_->stopLoading();
}

std::weak_ptr<WebViewController> WebViewController::weakSelf() {
    return std::static_pointer_cast<WebViewController>(shared_from_this());
}

void WebViewController::loadView() {
    ViewController::loadView();
    const Rect bounds = view()->bounds();
    pageWebView_ = std::make_shared<platform::web::WebView>(bounds);
    pageWebView_->setTag(kWebViewTag);
    bgView_ = std::make_shared<View>(bounds);
    bgView_->setTag(kOverlayTag);
    bgView_->setBackgroundColor(platform::ui::Color::colorWithWhite(1));
    // Centres a 120-point square: in bounds of 320 x 568 its origin is 100, 224.
    bgLoadingImg_ = std::make_shared<ImageView>(
        Rect{bounds.size.width / 2 - 60, bounds.size.height / 2 - 60, 120, 120});
    bgView_->addSubview(bgLoadingImg_);
    bgControl_ = std::make_shared<Control>(bounds);
    bgControl_->setTag(kReloadTag);
    bgControl_->setHidden(true);
    bgControl_->addTarget(this, &WebViewController::bgIsTaped, ControlEvent::TouchUpInside);
    bgView_->addSubview(bgControl_);
    backButton_ = std::make_shared<Button>(Rect{0, 20, 60, 44});
    backButton_->setTag(kBackButtonTag);
    backButton_->setTitle(kBackButtonTitle);
    backButton_->addTarget(this, &WebViewController::backBtnIsTaped, ControlEvent::TouchUpInside);
    // The order sets what lies on top: the overlay covers the page, and the back button stays
    // above both, so the user can leave while a page loads or after it failed.
    view()->addSubview(pageWebView_);
    view()->addSubview(bgView_);
    view()->addSubview(backButton_);
}

void WebViewController::viewDidLoad() {
    // The "&" continues a query, so withClientMarker has to return an address that already has
    // one. The extended address is kept and also appears in the access log.
    pathStr_ = H5PageLoading::withClientMarker(pathStr_) + "&" + kDebugMarker;
    // The bridge is attached before the page loads, so its handlers are in place when the page's
    // scripts run.
    prepareJSBridge();
    getHtmlInfo(pathStr_);
}

bool WebViewController::bridgeAnswersPage() const {
    return H5BridgeHandlers::answersPage(pageWebView_.get());
}

void WebViewController::prepareJSBridge() {
    using Callback = platform::web::JavascriptBridge::ResponseCallback;
    const auto weak = weakSelf();
    const std::vector<std::string> names = {
        "webRequest",
        "getUserIdentityInfo",
        "getClientInfo",
        "toHtmlViewController",
        "toAPPViewController",
        "toVideoPlayView",
        "toLoginViewController",
        "goBack",
        "goHome",
        "ZamAccessLog",
        "ZamClickLog",
        "ZamRunLog",
        "ZamCommonLog",
        "createPhotograph",
        "openWithBrowser",
        "refreshPage",
    };
    // createPhotograph is handled by this controller. Its response callback is ignored because the
    // outcome comes much later, through createPhotographFinished.
    const std::map<std::string, Handler> own = {
        {"createPhotograph",
         [weak](const Value& data, Callback) {
             if (auto self = weak.lock()) self->createPhotograph(data);
         }},
    };
    jsBridge_ = H5BridgeHandlers::attach(pageWebView_, this, weak, names, own);
}

void WebViewController::viewWillAppear(bool animated) {
    // The page has its own back button, so the navigation bar is hidden here and shown again in
    // viewWillDisappear for the next screen.
    if (auto* navigation = navigationController()) {
        navigation->setNavigationBarHidden(true, animated);
        navigation->view()->setBackgroundColor(::Color::colorWithHexString("68c14a"));
    }
    setEdgesForExtendedLayout(0);
    lifeCycle("willAppear");
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageTitle, kPageId + "?url=" + pathStr_);
}

void WebViewController::viewWillDisappear(bool animated) {
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(false, animated);
    setEdgesForExtendedLayout(0);
    lifeCycle("willDisappear");
}

// ---- overlay ----

void WebViewController::loadStart() {
    // The reload control is hidden while loading, so a tap on the overlay cannot start a second
    // load.
    bgControl_->setHidden(true);
    bgView_->setHidden(false);
    bgLoadingImg_->setImage(platform::media::Image::named(kLoadingImage));
    bgLoadingImg_->layer().addAnimation(H5PageLoading::loadingAnimation(), kLoadingAnimationKey);
}

void WebViewController::loadFinish() {
    bgView_->setHidden(true);
    bgLoadingImg_->layer().removeAllAnimations();
}

void WebViewController::loadFail() {
    // The overlay stays up with the failure image, and the control now takes taps for a reload.
    bgControl_->setHidden(false);
    bgView_->setHidden(false);
    bgLoadingImg_->setImage(platform::media::Image::named(kLoadFailImage));
    bgLoadingImg_->layer().removeAllAnimations();
}

void WebViewController::bgIsTaped(Control* /*sender*/) {
    click("点击重新加载", kPageTitle, kPageId);
    reloadPage();
}

void WebViewController::backBtnIsTaped(Control* /*sender*/) {
    click("点击返回", kPageTitle, kPageId);
    InterfaceForH5::goBackViewController(this);
}

void WebViewController::webViewDidStartLoad(platform::web::WebView* /*webView*/) {
    ++loadEvents_;
    loadStart();
}

void WebViewController::webViewDidFinishLoad(platform::web::WebView* /*webView*/) {
    ++loadEvents_;
    loadFinish();
}

void WebViewController::didFailLoadWithError(platform::web::WebView* /*webView*/,
                                             const platform::web::WebError& error) {
    // A cancelled load was replaced or stopped on purpose: nothing failed.
    if (error.code == platform::web::URLErrorCancelled) return;
    // Failure is shown late and only if no load has started or finished since. With the counter at
    // 3 on failure, a new load raises it to 4 and the old failure is dropped instead of covering
    // the new page.
    const uint64_t events = loadEvents_;
    H5PageLoading::afterFailure([weak = weakSelf(), events] {
        auto self = weak.lock();
        if (self && self->loadEvents_ == events) self->loadFail();
    });
}

// ---- photo flow ----

void WebViewController::createPhotograph(const Value& data) {
    getPhoto(data);
}

void WebViewController::getPhoto(const Value& data) {
    // Kept for the later steps, which read the address and form fields from here. Anything but an
    // object becomes an empty one.
    uploadParamsDict_ = data.is_object() ? data : Value::object();
    if (!Settings::current().bridgeAllows(platform::describeKey(uploadParamsDict_, "url"))) {
        // The photo would go to a host the page may not reach: the upload fails at once.
        createPhotographFinished(photoResult("2"));
        return;
    }
    const auto weak = weakSelf();
    // Builds the action for one source, 1 for the camera and 0 for the album. clickSource is
    // captured as a bare pointer, so pass string literals, which outlive the sheet.
    const auto pick = [weak](int64_t source, const char* clickSource) {
        return [weak, source, clickSource] {
            auto self = weak.lock();
            if (!self) return;
            ImageUtil::getPhoto(
                source, self.get(),
                std::static_pointer_cast<platform::media::ImagePickerDelegate>(self));
            click(kUploadRequestName, clickSource, kPhotoPageId);
        };
    };
    std::vector<::AlertAction> actions = {
        ::AlertAction(std::string("拍照"), AlertActionTypeDefault, pick(1, "拍照")),
        ::AlertAction(std::string("从相册中选取"), AlertActionTypeDefault, pick(0, "从相册中选取")),
        ::AlertAction(std::string("取消"), AlertActionTypeCancel,
                      [weak] {
                          auto self = weak.lock();
                          if (!self) return;
                          click(kUploadRequestName, "取消上传", kPhotoPageId);
                          // Cancelling the sheet is answered too, so the page is not left waiting.
                          self->createPhotographFinished(photoResult("0"));
                      }),
    };
    UIViewControllerAlert::showAlert(this, AlertTypeActionSheet, std::string("请选择方式"),
                                     std::string(), pageWebView_.get(), actions);
}

void WebViewController::createPhotographFinished(const Value& result) {
    if (jsBridge_) jsBridge_->callHandler("createPhotographFinished", result);
}

void WebViewController::imagePickerController(platform::media::ImagePickerController& picker,
                                              const platform::media::MediaInfo& info) {
    dismissViewController(true);
    const auto image = info.image(platform::media::kImagePickerControllerOriginalImage);
    // Only a new camera picture is saved, at its original size; an album picture is already there.
    if (picker.sourceType() == platform::media::ImagePickerSourceType::camera && image)
        saveImagetoAlbum(image);
    // A missing image, a failed scaling and a failed encoding all end as an empty jpeg, so the one
    // check below answers "2" for each of them.
    const auto scaled = image ? ImageUtil::proImage(kPhotoMaxSide, image) : nullptr;
    const auto jpeg = scaled ? scaled->jpegData(1.0) : std::nullopt;
    if (!jpeg) {
        createPhotographFinished(photoResult("2"));
        return;
    }
    const std::string url = platform::describeKey(uploadParamsDict_, "url");
    // Works on a copy: uploadParamsDict_ must keep its url for the closing record in uploadResult.
    Value fields = uploadParamsDict_;
    fields.erase("url");
    // The record names the upload address only: the page's form values stay out of the log.
    runRecord("上传流程开始", kUploadRequestName, url, ZAM_LOCATION(), GlobalSets::getCurrentTime(),
              std::string(), std::string(), "INFO");
    // The pointer is first cast down to WebViewController, since only that type leads to
    // CustomDelegate. The upload reports back through uploadResult.
    FileUtil::uploadRes(url, *jpeg, "doc", fields,
                        std::static_pointer_cast<CustomDelegate>(
                            std::static_pointer_cast<WebViewController>(shared_from_this())));
}

void WebViewController::imagePickerControllerDidCancel(
    platform::media::ImagePickerController& /*picker*/) {
    click("用户取消拍照或选图", kPageTitle, kPageId);
    dismissViewController(true);
}

void WebViewController::uploadResult(const Value& result) {
    // This decides only the text of the record; the page receives the result unchanged.
    const bool failed = platform::describeKey(result, "operationResult") == "2";
    runRecord("上传流程结束", kUploadRequestName, platform::describeKey(uploadParamsDict_, "url"),
              ZAM_LOCATION(), std::string(), GlobalSets::getCurrentTime(),
              failed ? "connect server failed" : "connect server success", "INFO");
    createPhotographFinished(result);
}

void WebViewController::saveImagetoAlbum(const platform::media::ImagePtr& image) {
    runRecord("保存图片流程开始", kSaveRequestName, std::string(), ZAM_LOCATION(),
              GlobalSets::getCurrentTime(), std::string(), std::string(), "INFO");
    // Saving runs apart from the upload, and its failure does not stop it. The closing record is
    // written even if the controller is gone by then; only the alert needs it alive.
    platform::media::saveImageToPhotosAlbum(
        image, [weak = weakSelf()](platform::media::ImagePtr,
                                   std::optional<platform::media::MediaError> error) {
            if (!error) {
                runRecord("保存图片流程结束", kSaveRequestName, std::string(), ZAM_LOCATION(),
                          std::string(), GlobalSets::getCurrentTime(), "SUCCESS", "INFO");
                return;
            }
            runRecord(error->localizedDescription, kSaveRequestName, std::string(), ZAM_LOCATION(),
                      std::string(), GlobalSets::getCurrentTime(), "FAILED", "WARNING");
            if (auto self = weak.lock()) {
                UIViewControllerAlert::showAlert(
                    self.get(), AlertTypeAlert, std::string("提示"), kSaveFailedMessage, nullptr,
                    {::AlertAction(std::string("确定"), AlertActionTypeCancel, nullptr)});
            }
        });
}
