#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "h5/container/H5PageHost.h"
#include "h5/container/H5PageLoading.h"
#include "h5/packages/CustomDelegate.h"
#include "platform/foundation/Value.h"
#include "platform/media/ImagePicker.h"
#include "platform/ui/UI.h"
#include "platform/web/JavascriptBridge.h"
#include "platform/web/WebView.h"

// The web container: shows one H5 page, attaches the bridge with its sixteen handlers, tells the
// page when the screen appears and disappears, covers the page while it loads and after a failed
// load, and lets the page take or pick a photo and upload it.
//
// The page's address gets the client and debug markers once, when the view loads; characters
// that are illegal in an address are percent-encoded as UTF-8 when it is loaded. The bridge
// answers only while the page shown comes from a host of `bridgeAllowedHosts`; messages of other
// pages are dropped. A failed load shows the failure overlay one second later unless the load was
// cancelled or a newer load has started or finished meanwhile. Main thread.
class WebViewController : public platform::ui::ViewController,
                          public platform::web::WebViewDelegate,
                          public platform::media::ImagePickerDelegate,
                          public CustomDelegate,
                          public H5PageHost {
  public:
    static inline const std::string kSceneIdentifier = "webViewVC";
    static inline const std::string kPageId = "h5_webview.view";
    static inline const std::string kPageTitle = "H5加载页面";
    static inline const std::string kPhotoPageId = "photograph.view";
    static inline const std::string kLoadingImage = H5PageLoading::kLoadingImage;
    static inline const std::string kLoadFailImage = H5PageLoading::kLoadFailImage;
    static inline const std::string kLoadingAnimationKey = H5PageLoading::kLoadingAnimationKey;
    static inline const std::string kClientMarker = H5PageLoading::kClientMarker;
    static inline const std::string kDebugMarker = "_ll_=debug";
    static inline const std::string kBackButtonTitle = "返回";
    static constexpr long kWebViewTag = 1;
    static constexpr long kBackButtonTag = 2;
    static constexpr long kOverlayTag = 3;
    static constexpr long kReloadTag = 4;
    // The longer side of an uploaded photo.
    static constexpr float kPhotoMaxSide = 1280;

    WebViewController();
    ~WebViewController() override;

    const std::shared_ptr<platform::web::WebView>& testWebView() const { return pageWebView_; }
    const std::shared_ptr<platform::ui::View>& bgView() const { return bgView_; }
    const std::shared_ptr<platform::ui::ImageView>& bgLoadingImg() const { return bgLoadingImg_; }
    const std::shared_ptr<platform::ui::Control>& bgControl() const { return bgControl_; }
    const platform::Value& uploadParamsDict() const { return uploadParamsDict_; }
    void setUploadParamsDict(const platform::Value& dict) { uploadParamsDict_ = dict; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void prepareJSBridge();
    // Whether the page shown comes from an allowed host: the bridge answers only then.
    bool bridgeAnswersPage() const;

    // ---- overlay ----
    void loadStart();
    void loadFinish();
    void loadFail();
    void bgIsTaped(platform::ui::Control* sender);
    void backBtnIsTaped(platform::ui::Control* sender);

    // ---- photo flow ----
    void createPhotograph(const platform::Value& data);
    void getPhoto(const platform::Value& data);
    void createPhotographFinished(const platform::Value& result);
    void saveImagetoAlbum(const platform::media::ImagePtr& image);
    void uploadResult(const platform::Value& result) override;
    void imagePickerController(platform::media::ImagePickerController& picker,
                               const platform::media::MediaInfo& info) override;
    void imagePickerControllerDidCancel(platform::media::ImagePickerController& picker) override;

    // ---- web view delegate (behind the bridge) ----
    void webViewDidStartLoad(platform::web::WebView* webView) override;
    void webViewDidFinishLoad(platform::web::WebView* webView) override;
    void didFailLoadWithError(platform::web::WebView* webView,
                              const platform::web::WebError& error) override;

  private:
    using Handler = platform::web::JavascriptBridge::Handler;
    std::weak_ptr<WebViewController> weakSelf();

    std::shared_ptr<platform::ui::View> bgView_;
    std::shared_ptr<platform::ui::ImageView> bgLoadingImg_;
    std::shared_ptr<platform::ui::Control> bgControl_;
    std::shared_ptr<platform::ui::Button> backButton_;
    platform::Value uploadParamsDict_ = platform::Value::object();
    // Counts load starts and finishes: a failure report that finds it changed is dropped.
    uint64_t loadEvents_ = 0;
};
