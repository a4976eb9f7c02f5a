#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "h5/container/H5PageHost.h"
#include "h5/container/VemoVideoPlayerController.h"
#include "h5/packages/CustomDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UI.h"
#include "platform/web/JavascriptBridge.h"
#include "platform/web/WebView.h"

// The video page: an H5 page (a course's video list) under the native player. The page asks for
// a video through the bridge's `playVideo`; the screen keeps the request, checks the address and
// the network, hands it to the player, switches from a running video to the next through the
// player's end report, and tells the page `videoPlayFinished` when a video ends that nobody
// replaced.
//
// The address gets the client marker once, when the view loads, and is loaded with the web
// container's escaping; the bridge answers only pages of `bridgeAllowedHosts`. A request whose
// `v` is not an http or https address still stops the current video (after its position
// record), then is refused ("url资源无效") without opening anything; its `vn` still titles the
// screen. The end report of a video this screen stopped itself never counts as a finished video.
// The player's view leaves the screen whenever the player is dropped; the next appearance makes a
// new one. Main thread.
class ZamVideoPlay : public platform::ui::ViewController,
                     public platform::web::WebViewDelegate,
                     public CustomDelegate,
                     public H5PageHost {
  public:
    static inline const std::string kSceneIdentifier = "videoPlayVC";
    static inline const std::string kPageId = "videoPlay.view";
    static inline const std::string kPageTitle = "H5视频播放页面";
    static inline const std::string kInvalidUrlMessage = "url资源无效";
    static inline const std::string kNoNetworkMessage =
        "您好像忘记连接网络了呢，请检查您的网络连接后再次尝试";
    static inline const std::string kMobileNetworkMessage =
        "检测到您正在使用非WIFI网络，运营商会收取流量费用，推荐使用WIFI网络，是否继续观看？";
    static constexpr long kWebViewTag = 1;
    static constexpr long kPlayerAreaTag = 2;
    static constexpr long kLoadingImageTag = 3;
    static constexpr long kReloadTag = 4;

    ZamVideoPlay();
    ~ZamVideoPlay() override;

    const std::shared_ptr<platform::web::WebView>& H5WebView() const { return pageWebView_; }
    const std::shared_ptr<platform::ui::View>& bgView() const { return bgView_; }
    const std::shared_ptr<platform::ui::ImageView>& bgLoadingImg() const { return bgLoadingImg_; }
    const std::shared_ptr<platform::ui::Control>& bgControl() const { return bgControl_; }
    const platform::Value& paramsDict() const { return paramsDict_; }
    bool bWaitVideoPlayFlag() const { return bWaitVideoPlayFlag_; }
    const std::shared_ptr<VemoVideoPlayerController>& videoController() const {
        return videoController_;
    }
    const std::shared_ptr<platform::ui::ProgressOverlay>& progress() const { return progress_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool prefersStatusBarHidden() const override;

    void prepareJSBridge();
    void initSubView();
    void moviePlayerPlaybackVideo(const platform::Value& data);
    void stopVideoPlay();
    void play();
    void videoPlayFinished();

    // ---- CustomDelegate ----
    void playingState() override;
    void playBackEnd(bool finished) override;

    // ---- overlay of the page ----
    void loadStart();
    void loadFinish();
    void loadFail();
    void bgIsTaped(platform::ui::Control* sender);

    // ---- web view delegate ----
    void webViewDidStartLoad(platform::web::WebView* webView) override;
    void webViewDidFinishLoad(platform::web::WebView* webView) override;
    void didFailLoadWithError(platform::web::WebView* webView,
                              const platform::web::WebError& error) override;

  private:
    void hideProgress();
    void handOver();
    void dropPlayer();
    void updateStatusBar();
    void warn(const std::string& content, const std::string& location,
              const std::string& level = "WARNING");
    std::weak_ptr<ZamVideoPlay> weakSelf();

    std::shared_ptr<platform::ui::View> bgView_;
    std::shared_ptr<platform::ui::ImageView> bgLoadingImg_;
    std::shared_ptr<platform::ui::Control> bgControl_;
    platform::Value paramsDict_ = platform::Value::object();
    bool bWaitVideoPlayFlag_ = false;
    std::shared_ptr<VemoVideoPlayerController> videoController_;
    std::shared_ptr<platform::ui::ProgressOverlay> progress_;
    platform::ObserverToken playerFinish_;
    // Finish reports still to come from this screen's own stops of a prepared video.
    int ownStops_ = 0;
    // Counts load starts and finishes: a failure report that finds it changed is dropped.
    uint64_t loadEvents_ = 0;
};
