#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "h5/container/VemoVideoPlayerControlView.h"
#include "h5/packages/CustomDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/media/MoviePlayer.h"
#include "platform/ui/UI.h"

namespace platform {
class Timer;
}

// The video page's player: the platform's movie player without its own controls, with the
// control overlay on its view. It starts a video from the page's play parameters at the resume
// point ("tid"), keeps the overlay in step with the playback notifications, seeks where the
// slider is released, switches into a rotated full-screen layout and back, counts watch time in
// whole 30 s periods of uninterrupted playing and writes the records of VemoVideoPlayLog.
//
// Contract: own it through std::shared_ptr (timers and posted work hold it weakly) and call
// configObserver once it is owned. The page is told `playingState` on every entry into playing
// and `playBackEnd(true)` when a video finishes with reason 0 (played to its end, or stopped
// while prepared); a playback error shows its alert and tells the page nothing. Main thread.
class VemoVideoPlayerController : public platform::media::MoviePlayerController {
  public:
    static constexpr double kWatchTickSeconds = 30;
    static constexpr double kProgressTickSeconds = 0.2;
    static constexpr double kLayoutSeconds = 0.3;
    static inline const std::string kPlaybackFailedMessage = "视频播放失败，请查看其它课程";

    // The player with its view at `frame`, wired; call configObserver once it is shared.
    static std::shared_ptr<VemoVideoPlayerController> initWithFrame(
        const platform::ui::Rect& frame);
    ~VemoVideoPlayerController() override;

    const std::shared_ptr<platform::ui::View>& view() const { return view_; }
    const std::shared_ptr<VemoVideoPlayerControlView>& videoControl() const {
        return videoControl_;
    }
    void setFrame(const platform::ui::Rect& frame);

    // Starts the video of the play parameters.
    void initPlayParams(const platform::Value& params);
    const platform::Value& videoPlayParamsDictInfo() const { return videoPlayParamsDictInfo_; }
    const std::string& randomForPlayEventLog() const { return randomForPlayEventLog_; }

    void configObserver();
    void cancelObserver();
    void dismiss();

    // ---- records ----
    std::optional<std::string> getVideoplayLogContent(double sTime, double eTime,
                                                      const std::string& playType);
    void writeVideoWatchLog(bool ended);
    std::optional<std::string> getVideoWatchTimeLogContent(int64_t seconds);
    // Writes the watch-time record of the time gathered since the last one and starts anew.
    void saveWatchTimeLong();
    void proWatchTime();
    int64_t watchTimeLong() const { return watchTimeLong_; }
    bool isPlaying() const { return isPlaying_; }
    bool isFullscreenMode() const { return isFullscreenMode_; }

    void setPlayStateDelegate(std::weak_ptr<CustomDelegate> delegate) {
        playStateDelegate_ = std::move(delegate);
    }
    void setDimissCompleteBlock(std::function<void()> block) {
        dimissCompleteBlock_ = std::move(block);
    }
    void setWillBackOrientationPortrait(std::function<void()> block) {
        willBackOrientationPortrait_ = std::move(block);
    }
    void setWillChangeToFullscreenMode(std::function<void()> block) {
        willChangeToFullscreenMode_ = std::move(block);
    }

    // ---- controls ----
    void playButtonClick();
    void pauseButtonClick();
    void fullScreenButtonClick();
    void shrinkScreenButtonClick();
    void closeButtonClick();
    void progressSliderValueChanged(platform::ui::Slider* slider);
    void progressSliderTouchBegan(platform::ui::Slider* slider);
    void progressSliderTouchEnded(platform::ui::Slider* slider);

    // ---- layout ----
    void setDeviceOrientationLandscapeRight();
    void setDeviceOrientationLandscapeLeft();
    void backOrientationPortrait();

    // ---- progress ----
    void monitorVideoPlayback();
    void setTimeLabelValues(double elapsed, double total);
    void setProgressSliderMaxMinValues();
    // "%02.0f:%02.0f/%02.0f:%02.0f" of the elapsed and total seconds.
    static std::string timeLabelText(double elapsed, double total);

  protected:
    VemoVideoPlayerController();

  private:
    void initVideoControlWithFrame(const platform::ui::Rect& frame);
    void configControlAction();
    void ListeningRotating();
    void onPlaybackStateDidChange();
    void onLoadStateDidChange();
    void onPlaybackDidFinish(const platform::Notification& notification);
    void onDeviceOrientationChange();
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void toLandscape(double angle);
    void clickRecord(const std::string& playType);
    void startDurationTimer();
    void stopDurationTimer();
    void stopWatchTimer();
    double positionOrZero() const;
    std::weak_ptr<VemoVideoPlayerController> weakSelf();

    std::shared_ptr<platform::ui::View> view_;
    bool isPlaying_ = false;
    bool isFullscreenMode_ = false;
    std::string randomForPlayEventLog_;
    std::shared_ptr<platform::Timer> watchTimer_;
    int64_t watchTimeLong_ = 0;
    platform::Value videoPlayParamsDictInfo_ = platform::Value::object();
    std::weak_ptr<CustomDelegate> playStateDelegate_;
    std::function<void()> dimissCompleteBlock_;
    std::function<void()> willBackOrientationPortrait_;
    std::function<void()> willChangeToFullscreenMode_;
    std::shared_ptr<VemoVideoPlayerControlView> videoControl_;
    std::shared_ptr<platform::Timer> durationTimer_;
    platform::ui::Rect originFrame_;
    double startPosition_ = 0;
    bool startPending_ = false;
    std::vector<platform::ObserverToken> observers_;
    platform::ObserverToken orientationObserver_;
    bool generatingOrientation_ = false;
};
