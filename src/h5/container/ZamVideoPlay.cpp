/*
 * Shows an H5 page below a native video player and turns the page's playVideo calls into playback.
 * A request is kept in paramsDict_ with bWaitVideoPlayFlag_ raised; a running video is stopped
 * first, its end report arrives in playBackEnd, and from there play() checks address and network
 * before handOver() gives the request to the player. The flag tells a waiting request from one
 * already handed over or refused, and ownStops_ tells ends caused by this screen from real ones.
 * Page loads drive a separate overlay, with loadEvents_ weeding out outdated failures. loadView
 * must run before the other screen methods, which use its views unchecked.
 */
#include "h5/container/ZamVideoPlay.h"

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "core/AlertAction.h"
#include "core/Color.h"
#include "core/GlobalSets.h"
#include "core/UIViewControllerAlert.h"
#include "h5/container/H5BridgeHandlers.h"
#include "h5/container/H5PageLoading.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Image.h"
#include "platform/net/Url.h"

using namespace platform::ui;
using platform::Value;
using Callback = platform::web::JavascriptBridge::ResponseCallback;

namespace {

const std::string kPlayRequestName = "视频播放";

// A play request names a video only with an http or https address in `v`: a file address or a
// path would have the player open a file of the device (a FIFO blocks it). The address must
// also be written with "://": the URL parser reads "http:/../movie.mp4" as host "..", but the
// player takes any text without "://" for a path.
bool namesVideo(const Value& params) {
    if (!params.is_object()) return false;
    const auto v = params.find("v");
    if (v == params.end() || !v->is_string()) return false;
    const std::string& text = v->get_ref<const std::string&>();
    const std::string head = platform::text::toLowerAscii(text.substr(0, 8));
    if (!head.starts_with("http://") && !head.starts_with("https://")) return false;
    const auto address = platform::net::parseUrl(text);
    return address && platform::net::isHttpScheme(address->scheme) && !address->host.empty();
}

}  // namespace

ZamVideoPlay::ZamVideoPlay() = default;

ZamVideoPlay::~ZamVideoPlay() {
    // Both members can still be null here: the web view exists only after loadView, the player
    // only between initSubView and dropPlayer.
    if (pageWebView_) pageWebView_->stopLoading();
    if (videoController_) videoController_->stop();
}

// Needs an object already owned by a shared_ptr, so it cannot be used from the constructor. The
// callbacks given away below take this weak pointer and do nothing once the screen is gone.
std::weak_ptr<ZamVideoPlay> ZamVideoPlay::weakSelf() {
    return std::static_pointer_cast<ZamVideoPlay>(shared_from_this());
}

void ZamVideoPlay::loadView() {
    ViewController::loadView();
    const Rect bounds = view()->bounds();
    // The player area is 16:9 over the full width, rounded down to whole units: a width of 375
    // gives 210.9375, so 210, and the page starts at y = 210 and takes the remaining height.
    const double areaHeight = std::floor(bounds.size.width * 9 / 16);
    const Rect page{0, areaHeight, bounds.size.width, bounds.size.height - areaHeight};
    bgView_ = std::make_shared<View>(Rect{0, 0, bounds.size.width, areaHeight});
    bgView_->setTag(kPlayerAreaTag);
    pageWebView_ = std::make_shared<platform::web::WebView>(page);
    pageWebView_->setTag(kWebViewTag);
    bgLoadingImg_ = std::make_shared<ImageView>(Rect{page.midX() - 60, page.midY() - 60, 120, 120});
    bgLoadingImg_->setTag(kLoadingImageTag);
    bgLoadingImg_->setHidden(true);
    bgControl_ = std::make_shared<Control>(page);
    bgControl_->setTag(kReloadTag);
    bgControl_->setHidden(true);
    bgControl_->addTarget(this, &ZamVideoPlay::bgIsTaped, ControlEvent::TouchUpInside);
    // Later subviews lie on top. The reload control comes last and covers the whole page area, so
    // after a failed load a tap anywhere on it, the failure image included, reaches bgIsTaped.
    view()->addSubview(bgView_);
    view()->addSubview(pageWebView_);
    view()->addSubview(bgLoadingImg_);
    view()->addSubview(bgControl_);
}

void ZamVideoPlay::viewDidLoad() {
    // The marked address replaces pathStr_, so the access log in viewWillAppear records it too.
    // The bridge is attached before the load starts, so that it is in place when the page first
    // calls it.
    pathStr_ = H5PageLoading::withClientMarker(pathStr_);
    prepareJSBridge();
    getHtmlInfo(pathStr_);
}

void ZamVideoPlay::prepareJSBridge() {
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
        "ZamAccessLog",
        "ZamClickLog",
        "ZamRunLog",
        "ZamCommonLog",
        "playVideo",
        "openWithBrowser",
        "refreshPage",
    };
    // Handlers this screen implements itself. The callback is ignored, so playVideo sends the page
    // no reply. The capture is weak because the screen holds the bridge, and a strong one could
    // keep both alive.
    const std::map<std::string, H5BridgeHandlers::Handler> own = {
        {"playVideo",
         [weak](const Value& data, Callback) {
             if (auto self = weak.lock()) self->moviePlayerPlaybackVideo(data);
         }},
    };
    jsBridge_ = H5BridgeHandlers::attach(pageWebView_, this, weak, names, own);
}

void ZamVideoPlay::warn(const std::string& content, const std::string& location,
                        const std::string& level) {
    ZamLog::LogGetLogEntity().ZamWriteRunLog(kPageId, content, kPlayRequestName, std::string(),
                                             location, GlobalSets::getCurrentTime(),
                                             GlobalSets::getCurrentTime(), std::string(), level);
}

// ---- appearance ----

void ZamVideoPlay::viewWillAppear(bool /*animated*/) {
    // Undoes the switch made in viewWillDisappear: while the screen shows, the bridge is the web
    // view's delegate again.
    pageWebView_->setDelegate(jsBridge_.get());
    if (auto* navigation = navigationController())
        navigation->navigationBar().setBarTintColor(::Color::colorWithHexString("#3779d0"));
    // Only a player kept through a pause is found here; on the first appearance there is none yet.
    // Its observers were cancelled when the screen went away and must be set again before it
    // resumes.
    if (videoController_) {
        videoController_->configObserver();
        if (videoController_->isPreparedToPlay()) videoController_->play();
    }
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageTitle, kPageId + "?url=" + pathStr_);
    lifeCycle("willAppear");
}

void ZamVideoPlay::viewDidAppear(bool /*animated*/) {
    // Makes the player on the first appearance and after viewWillDisappear or a dismissal dropped
    // it; a player that was kept is reused.
    if (!videoController_) initSubView();
}

void ZamVideoPlay::viewWillDisappear(bool /*animated*/) {
    // The page's messages wait until the screen shows again.
    pageWebView_->setDelegate(this);
    if (videoController_) {
        // Watch time and watch log are written before the switch, because its default branch stops
        // and drops the player they are read from.
        videoController_->saveWatchTimeLong();
        videoController_->writeVideoWatchLog(false);
        // A playing video is paused and a paused one left alone, so both survive until the next
        // appearance. In any other state the player is stopped and dropped.
        switch (videoController_->playbackState()) {
            case platform::media::MoviePlaybackState::playing:
                videoController_->pause();
                break;
            case platform::media::MoviePlaybackState::paused:
                warn("视频已经处于暂停状态，不做暂停", ZAM_LOCATION(), "INFO");
                break;
            default:
                videoController_->stop();
                dropPlayer();
                break;
        }
    }
    // Checked again because the switch may have dropped the player; dropPlayer has then cancelled
    // the observers itself.
    if (videoController_) videoController_->cancelObserver();
    if (auto* navigation = navigationController())
        navigation->navigationBar().setBarTintColor(::Color::colorWithHexString("#68c14a"));
    lifeCycle("willDisappear");
}

bool ZamVideoPlay::prefersStatusBarHidden() const {
    return videoController_ && videoController_->isFullscreenMode();
}

void ZamVideoPlay::updateStatusBar() {
    Application::shared().setStatusBarHidden(prefersStatusBarHidden(), StatusBarAnimation::Fade);
}

// ---- the player ----

void ZamVideoPlay::initSubView() {
    bgView_->setBackgroundColor(platform::ui::Color::blackColor());
    const Rect area = bgView_->frame();
    auto player = VemoVideoPlayerController::initWithFrame(area);
    videoController_ = player;
    player->setPlayStateDelegate(std::static_pointer_cast<CustomDelegate>(
        std::static_pointer_cast<ZamVideoPlay>(shared_from_this())));
    const auto weak = weakSelf();
    player->setDimissCompleteBlock([weak] {
        if (auto self = weak.lock()) self->dropPlayer();
    });
    // The size is captured by value, so leaving fullscreen restores the area measured when the
    // player was made. The player may already be dropped by then, hence the second check.
    player->setWillBackOrientationPortrait([weak, size = area.size] {
        auto self = weak.lock();
        if (!self || !self->videoController_) return;
        self->videoController_->setFrame(Rect{0, 0, size.width, size.height});
        self->updateStatusBar();
        if (auto* navigation = self->navigationController())
            navigation->setNavigationBarHidden(false, true);
        self->setEdgesForExtendedLayout(0);
    });
    player->setWillChangeToFullscreenMode([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->updateStatusBar();
        if (auto* navigation = self->navigationController())
            navigation->setNavigationBarHidden(true, true);
        self->setEdgesForExtendedLayout(0);
    });
    // A failed playback tells the page nothing, but the spinner must not stay.
    playerFinish_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::media::MPMoviePlayerPlaybackDidFinishNotification, player->notificationSender(),
        [weak](const platform::Notification& notification) {
            // A report without a reason gives a null value, which equals no reason code, so the
            // spinner stays untouched.
            const Value& reason = notification.userInfo.value(
                platform::media::MPMoviePlayerPlaybackDidFinishReasonUserInfoKey, Value());
            auto self = weak.lock();
            if (self &&
                reason == static_cast<int>(platform::media::MovieFinishReason::playbackError))
                self->hideProgress();
        });
    try {
        view()->addSubview(player->view());
    } catch (const platform::Exception& exception) {
        // An exception from adding the view is logged and goes no further; videoController_ is
        // already set at this point.
        ZamLog::saveException(exception);
    }
}

// Releases the finish observer first, then takes the view off the screen while the player can
// still be reached, and lets go of the player last. A waiting request is left as it is.
void ZamVideoPlay::dropPlayer() {
    playerFinish_.reset();
    if (!videoController_) return;
    videoController_->cancelObserver();
    videoController_->view()->removeFromSuperview();
    videoController_.reset();
}

// Also clears the pointer, so a second call does nothing. The spinner of a request ends here when
// playback starts or fails, or when the request is refused or cancelled.
void ZamVideoPlay::hideProgress() {
    if (progress_) progress_->hide(true);
    progress_.reset();
}

void ZamVideoPlay::moviePlayerPlaybackVideo(const Value& data) {
    // Removes the spinner of an earlier request, so that two quick requests do not leave one
    // stacked under the other.
    hideProgress();
    progress_ = ProgressOverlay::showHUDAddedTo(view(), true);
    bWaitVideoPlayFlag_ = true;
    const std::string uid = platform::describe(platform::UserDefaults::standard().object("uid"));
    ZamLog::LogGetLogEntity().ZamWriteRunLog(
        kPageId, std::string(), std::string("收到H5播放请求"),
        kPageId + "?chid=" + platform::describeKey(data, "chid") +
            "&vid=" + platform::describeKey(data, "vid") +
            "&cid=" + platform::describeKey(data, "cid") + "&uid=" + uid,
        ZAM_LOCATION(), GlobalSets::getCurrentTime(), std::string(), std::string(),
        std::string("INFO"));
    // Replaces the earlier request entirely, so the latest one wins. Data that is not an object
    // becomes an empty request, which play() refuses for lack of `v`.
    paramsDict_ = data.is_object() ? data : Value::object();
    // A request without a usable video still ends the one that plays; `play` then refuses it.
    if (!videoController_) {
        initSubView();
        play();
        return;
    }
    const double position = videoController_->currentPlaybackTime();
    // A video standing at its end, say 300 of 300 seconds, needs no stop, so play() runs at once.
    // At 120 of 300 the position is logged and the video stopped first. A NaN position never
    // compares equal and reaches the check below.
    if (videoController_->duration() == position) {
        play();
        return;
    }
    if (std::isnan(position))
        warn("获取视频播放位置错误，videId=" + platform::describeKey(data, "vid"), ZAM_LOCATION());
    else
        videoController_->writeVideoWatchLog(false);
    stopVideoPlay();
}

void ZamVideoPlay::stopVideoPlay() {
    if (!videoController_) return;
    if (videoController_->isPreparedToPlay()) {
        // Counted before the stop, so the count is right even if the end report arrives during the
        // call. play() is not called here: playBackEnd does it, as the request is still waiting.
        ++ownStops_;
        videoController_->stop();
        return;
    }
    warn("视频处于未准备好状态,直接播放,isPreparedToPlay=0，videoId=" +
             platform::describeKey(videoController_->videoPlayParamsDictInfo(), "vid"),
         ZAM_LOCATION());
    play();
}

void ZamVideoPlay::play() {
    platform::media::AudioSession::sharedInstance().setCategory(
        platform::media::kAudioSessionCategoryPlayback);
    // Only text or a number becomes the title; anything else clears it, so the previous video's
    // name does not stay.
    const auto vn = paramsDict_.find("vn");
    if (vn != paramsDict_.end() && (vn->is_string() || vn->is_number()))
        setTitle(platform::describe(*vn));
    else
        setTitle(std::nullopt);
    // A request without an http or https address opens nothing.
    if (!namesVideo(paramsDict_)) {
        // With the flag lowered, a later end report does not bring the refused request back and
        // show the alert again.
        bWaitVideoPlayFlag_ = false;
        UIViewControllerAlert::showAlert(
            this, AlertTypeAlert, std::string("提示"), kInvalidUrlMessage, nullptr,
            {::AlertAction(std::string("确定"), AlertActionTypeCancel, nullptr)});
        hideProgress();
        return;
    }
    // Nothing waits any more, so a repeated call cannot hand the same request over twice.
    if (!bWaitVideoPlayFlag_) return;
    const std::string network = ZamLog::LogGetLogEntity().LogGetNetType();
    if (network == "Wifi") {
        handOver();
        return;
    }
    // The request is not handed over, but the flag stays raised, so a later end report runs play()
    // for it again.
    if (network == "无服务" || network == "Unknown") {
        UIViewControllerAlert::showAlert(
            this, AlertTypeAlert, std::string("提示"), kNoNetworkMessage, nullptr,
            {::AlertAction(std::string("取消"), AlertActionTypeCancel, nullptr)});
        hideProgress();
        return;
    }
    const auto weak = weakSelf();
    // Reached for every network name not handled above; playback then waits for the user's
    // consent.
    UIViewControllerAlert::showAlert(
        this, AlertTypeAlert, std::string("提示"), kMobileNetworkMessage, nullptr,
        {::AlertAction(std::string("继续观看"), AlertActionTypeDefault,
                       [weak] {
                           auto self = weak.lock();
                           // The flag is checked again because the request may have been handed
                           // over or refused while the alert was open. handOver uses paramsDict_
                           // as it is at the tap.
                           if (self && self->bWaitVideoPlayFlag_) self->handOver();
                       }),
         ::AlertAction(std::string("取消"), AlertActionTypeCancel, [weak] {
             if (auto self = weak.lock()) self->hideProgress();
         })});
}

// The waiting request goes to the player.
void ZamVideoPlay::handOver() {
    // The player may have been dropped since play() ran, for instance while the alert was open.
    if (!videoController_) initSubView();
    // Handing a prepared video over stops it first, and that stop reports an end too.
    if (videoController_->isPreparedToPlay()) ++ownStops_;
    videoController_->initPlayParams(paramsDict_);
    bWaitVideoPlayFlag_ = false;
}

void ZamVideoPlay::playingState() {
    hideProgress();
}

// The own stop is settled first, even when a request waits. Replacing a running video:
// stopVideoPlay raises ownStops_ from 0 to 1, this report lowers it to 0, and the raised flag
// leads to play(). A natural end finds 0 and no flag, so it is logged and told to the page. The
// argument is not used.
void ZamVideoPlay::playBackEnd(bool /*finished*/) {
    const bool ownStop = ownStops_ > 0;
    if (ownStop) --ownStops_;
    if (bWaitVideoPlayFlag_) {
        play();
        return;
    }
    // The end of a video this screen stopped for a request that has started meanwhile.
    if (ownStop || !videoController_) return;
    const double position = videoController_->currentPlaybackTime();
    const auto content = videoController_->getVideoplayLogContent(position, position, "7");
    // Without content only the click log is skipped; the watch log and the message to the page
    // still follow.
    if (content) {
        ZamLog::LogGetLogEntity().ZamWriteClickLog(std::string("播放完成"),
                                                   std::string("视频播放界面"), kPageId, *content);
    }
    videoController_->writeVideoWatchLog(true);
    videoPlayFinished();
}

void ZamVideoPlay::videoPlayFinished() {
    if (jsBridge_) jsBridge_->callHandler("videoPlayFinished");
}

// ---- overlay of the page ----

void ZamVideoPlay::loadStart() {
    // Hides the reload control left by an earlier failure, so no second reload can be tapped while
    // this load runs.
    bgControl_->setHidden(true);
    bgLoadingImg_->setHidden(false);
    bgLoadingImg_->setImage(platform::media::Image::named(H5PageLoading::kLoadingImage));
    bgLoadingImg_->layer().addAnimation(H5PageLoading::loadingAnimation(),
                                        H5PageLoading::kLoadingAnimationKey);
}

void ZamVideoPlay::loadFinish() {
    bgControl_->setHidden(true);
    bgLoadingImg_->setHidden(true);
    bgLoadingImg_->layer().removeAllAnimations();
}

void ZamVideoPlay::loadFail() {
    // Makes the page area tappable for a reload and swaps the spinning image for a still failure
    // image.
    bgControl_->setHidden(false);
    bgLoadingImg_->setHidden(false);
    bgLoadingImg_->setImage(platform::media::Image::named(H5PageLoading::kLoadFailImage));
    bgLoadingImg_->layer().removeAllAnimations();
}

void ZamVideoPlay::bgIsTaped(Control* /*sender*/) {
    reloadPage();
}

void ZamVideoPlay::webViewDidStartLoad(platform::web::WebView* /*webView*/) {
    ++loadEvents_;
    loadStart();
}

void ZamVideoPlay::webViewDidFinishLoad(platform::web::WebView* /*webView*/) {
    ++loadEvents_;
    loadFinish();
}

void ZamVideoPlay::didFailLoadWithError(platform::web::WebView* /*webView*/,
                                        const platform::web::WebError& error) {
    // A cancelled load is no failure to show; stopping a load or replacing it by another can
    // report this code.
    if (error.code == platform::web::URLErrorCancelled) return;
    // The count is remembered and compared when the delay is over. If the failure came at count 3
    // and a reload has started since, the count is 4 and the failure overlay does not cover the
    // new load.
    const uint64_t events = loadEvents_;
    H5PageLoading::afterFailure([weak = weakSelf(), events] {
        auto self = weak.lock();
        if (self && self->loadEvents_ == events) self->loadFail();
    });
}
