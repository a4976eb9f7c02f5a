/*
 * Plays a page's video under a custom control overlay and turns player notifications, taps and
 * device rotation into overlay state, layout and log records. A start position is stored first and
 * applied when the player reports playing; initPlayParams and the release of the slider share this
 * path. The playing state also runs two timers, one refreshing the slider and time label and one
 * counting watched time, and leaving that state stops both. Timers, observers and control actions
 * hold the player weakly, so a shared_ptr must own it before it is wired.
 */
#include "h5/container/VemoVideoPlayerController.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "core/AlertAction.h"
#include "core/UIViewControllerAlert.h"
#include "h5/container/VemoVideoPlayLog.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"

using namespace platform::ui;
using platform::Value;
namespace media = platform::media;

namespace {

platform::Duration seconds(double s) {
    return std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(s));
}

// Minutes run past 59 instead of rolling into hours: 3725 s gives "62:05". The format rounds, so
// 125.7 s prints "02:06", or "02:05" when floorSeconds cuts the rest to 5 first. Without
// floorSeconds, pass whole seconds: a rest of 59.6 would print as 60.
std::string minutesAndSeconds(double x, bool floorSeconds) {
    const double minutes = std::floor(x / 60);
    double rest = std::fmod(x, 60);
    if (floorSeconds) rest = std::floor(rest);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02.0f:%02.0f", minutes, rest);
    return buffer;
}

}  // namespace

VemoVideoPlayerController::VemoVideoPlayerController() = default;

// The orientation end call is made just when ListeningRotating made the begin call, which keeps
// the device's begin and end calls in balance.
VemoVideoPlayerController::~VemoVideoPlayerController() {
    stopDurationTimer();
    stopWatchTimer();
    cancelObserver();
    if (generatingOrientation_)
        Device::currentDevice().endGeneratingDeviceOrientationNotifications();
}

// Needs an existing shared_ptr owner, so it must not run in the constructor or destructor. Stored
// closures keep this weak pointer and lock it on entry; a strong one would tie the player to its
// own timers in a cycle.
std::weak_ptr<VemoVideoPlayerController> VemoVideoPlayerController::weakSelf() {
    return std::static_pointer_cast<VemoVideoPlayerController>(shared_from_this());
}

std::shared_ptr<VemoVideoPlayerController> VemoVideoPlayerController::initWithFrame(
    const Rect& frame) {
    // The constructor is protected, so make_shared cannot reach it. The shared_ptr has to exist
    // before the wiring below, which calls weakSelf().
    std::shared_ptr<VemoVideoPlayerController> player(new VemoVideoPlayerController());
    player->view_ = std::make_shared<View>(frame);
    player->view_->setBackgroundColor(Color::blackColor());
    player->setControlStyle(media::MovieControlStyle::none);
    player->initVideoControlWithFrame(Rect{0, 0, frame.size.width, frame.size.height});
    try {
        player->view_->addSubview(player->videoControl_);
    } catch (const platform::Exception& exception) {
        ZamLog::saveException(exception);
    }
    // This call leaves rotation out because generatingOrientation_ is still false.
    // ListeningRotating sets the flag and calls configObserver again, which then adds the rotation
    // alone.
    player->configObserver();
    player->configControlAction();
    player->ListeningRotating();
    return player;
}

void VemoVideoPlayerController::initVideoControlWithFrame(const Rect& frame) {
    if (!videoControl_) videoControl_ = std::make_shared<VemoVideoPlayerControlView>(frame);
}

void VemoVideoPlayerController::setFrame(const Rect& frame) {
    view_->setFrame(frame);
    videoControl_->setFrame(Rect{0, 0, frame.size.width, frame.size.height});
    // Lays the overlay out at once instead of on a later pass, so its children move with the frame
    // when this runs inside a full-screen animation.
    videoControl_->setNeedsLayout();
    videoControl_->layoutIfNeeded();
}

// ---- observations ----

void VemoVideoPlayerController::configObserver() {
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto weak = weakSelf();
    const auto on = [weak](void (VemoVideoPlayerController::*handler)()) {
        return [weak, handler](const platform::Notification&) {
            if (auto self = weak.lock()) ((*self).*handler)();
        };
    };
    // Registering again while registered observes once.
    if (observers_.empty()) {
        observers_.push_back(
            center.addObserver(media::MPMoviePlayerPlaybackStateDidChangeNotification, nullptr,
                               on(&VemoVideoPlayerController::onPlaybackStateDidChange)));
        observers_.push_back(
            center.addObserver(media::MPMoviePlayerLoadStateDidChangeNotification, nullptr,
                               on(&VemoVideoPlayerController::onLoadStateDidChange)));
        observers_.push_back(
            center.addObserver(media::MPMoviePlayerReadyForDisplayDidChangeNotification, nullptr,
                               [](const platform::Notification&) {}));
        observers_.push_back(
            center.addObserver(media::MPMovieDurationAvailableNotification, nullptr,
                               on(&VemoVideoPlayerController::setProgressSliderMaxMinValues)));
        // Bound to this player's notificationSender(), because the handler closes the watch count
        // and informs the page; another player's ending must not do that.
        observers_.push_back(center.addObserver(media::MPMoviePlayerPlaybackDidFinishNotification,
                                                notificationSender(),
                                                [weak](const platform::Notification& notification) {
                                                    if (auto self = weak.lock())
                                                        self->onPlaybackDidFinish(notification);
                                                }));
        observers_.push_back(
            center.addObserver(ApplicationWillResignActiveNotification, nullptr,
                               on(&VemoVideoPlayerController::applicationWillResignActive)));
        observers_.push_back(
            center.addObserver(ApplicationDidBecomeActiveNotification, nullptr,
                               on(&VemoVideoPlayerController::applicationDidBecomeActive)));
    }
    // Unlike the seven, the rotation was once observed only at creation, so rotation stopped
    // working after the page had disappeared once; it is observed again here.
    if (generatingOrientation_ && !orientationObserver_.isActive()) {
        orientationObserver_ =
            center.addObserver(DeviceOrientationDidChangeNotification, nullptr,
                               on(&VemoVideoPlayerController::onDeviceOrientationChange));
    }
}

void VemoVideoPlayerController::cancelObserver() {
    observers_.clear();
    orientationObserver_.reset();
}

void VemoVideoPlayerController::ListeningRotating() {
    // The flag keeps a second call from issuing another begin, and it also lets configObserver
    // register the rotation, so it must be set before the call below.
    if (!generatingOrientation_) {
        Device::currentDevice().beginGeneratingDeviceOrientationNotifications();
        generatingOrientation_ = true;
    }
    configObserver();
}

void VemoVideoPlayerController::configControlAction() {
    const auto weak = weakSelf();
    const auto action = [weak](void (VemoVideoPlayerController::*handler)()) {
        return [weak, handler](Control*) {
            if (auto self = weak.lock()) ((*self).*handler)();
        };
    };
    const auto sliderAction = [weak](void (VemoVideoPlayerController::*handler)(Slider*)) {
        return [weak, handler](Control* control) {
            if (auto self = weak.lock()) ((*self).*handler)(dynamic_cast<Slider*>(control));
        };
    };
    auto& c = *videoControl_;
    c.playButton()->addAction(action(&VemoVideoPlayerController::playButtonClick),
                              ControlEvent::TouchUpInside);
    c.pauseButton()->addAction(action(&VemoVideoPlayerController::pauseButtonClick),
                               ControlEvent::TouchUpInside);
    c.closeButton()->addAction(action(&VemoVideoPlayerController::closeButtonClick),
                               ControlEvent::TouchUpInside);
    c.fullScreenButton()->addAction(action(&VemoVideoPlayerController::fullScreenButtonClick),
                                    ControlEvent::TouchUpInside);
    c.shrinkScreenButton()->addAction(action(&VemoVideoPlayerController::shrinkScreenButtonClick),
                                      ControlEvent::TouchUpInside);
    c.progressSlider()->addAction(
        sliderAction(&VemoVideoPlayerController::progressSliderValueChanged),
        ControlEvent::ValueChanged);
    c.progressSlider()->addAction(
        sliderAction(&VemoVideoPlayerController::progressSliderTouchBegan),
        ControlEvent::TouchDown);
    // A drag can end with the finger off the slider. Without TouchUpOutside such a release would
    // leave the video paused and the seek undone.
    c.progressSlider()->addAction(
        sliderAction(&VemoVideoPlayerController::progressSliderTouchEnded),
        ControlEvent::TouchUpInside | ControlEvent::TouchUpOutside);
    setProgressSliderMaxMinValues();
    monitorVideoPlayback();
}

// ---- starting a video ----

void VemoVideoPlayerController::initPlayParams(const Value& params) {
    // The resume point may be a number or numeric text. Text counts only if strtod consumes it to
    // the end: "12.5" starts at 12.5, while "12s" leaves "s" over and starts at 0. strtod also
    // accepts "inf" and "nan", which the finite check turns into 0.
    const Value* tid = params.is_object() && params.contains("tid") ? &params["tid"] : nullptr;
    double start = 0;
    if (tid && tid->is_number()) {
        start = tid->get<double>();
    } else if (tid && tid->is_string()) {
        const std::string text = tid->get<std::string>();
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (!text.empty() && end && *end == '\0') start = value;
    }
    // A resume point that is negative or not finite starts at the beginning.
    if (!std::isfinite(start) || start < 0) start = 0;
    startPosition_ = start;
    startPending_ = true;
    videoPlayParamsDictInfo_ = params.is_object() ? params : Value::object();
    randomForPlayEventLog_ = VemoVideoPlayLog::newPlayEventId();
    stop();
    setContentURL(platform::describeKey(videoPlayParamsDictInfo_, "v"));
    prepareToPlay();
    play();
}

// ---- notifications ----

void VemoVideoPlayerController::onPlaybackStateDidChange() {
    auto& c = *videoControl_;
    switch (playbackState()) {
        case media::MoviePlaybackState::playing: {
            // Applies the resume point or slider target once. The flag is cleared before the seek,
            // so a playing notification caused by the seek does not seek again.
            if (startPending_) {
                startPending_ = false;
                setCurrentPlaybackTime(startPosition_);
            }
            isPlaying_ = true;
            // A running timer is kept when playing is reported again, since a new one would
            // restart the 30 s period and lose its elapsed part.
            if (!watchTimer_) {
                const auto weak = weakSelf();
                watchTimer_ = platform::Timer::scheduled(
                    seconds(kWatchTickSeconds), true,
                    [weak](platform::Timer&) {
                        if (auto self = weak.lock()) self->proWatchTime();
                    },
                    platform::RunLoop::main());
            }
            if (!durationTimer_) startDurationTimer();
            platform::RunLoop::main().post([weak = weakSelf()] {
                auto self = weak.lock();
                if (!self) return;
                self->videoControl_->pauseButton()->setHidden(false);
                self->videoControl_->playButton()->setHidden(true);
                if (auto delegate = self->playStateDelegate_.lock()) delegate->playingState();
                self->videoControl_->autoFadeOutControlBar();
            });
            return;
        }
        // Seeking and interruption count as not playing too. Stopping the watch timer discards its
        // unfinished period: 45 s of playing, a pause and 20 s more produce one tick, so 30 s are
        // counted, not 65.
        case media::MoviePlaybackState::stopped:
        case media::MoviePlaybackState::paused:
        case media::MoviePlaybackState::interrupted:
        case media::MoviePlaybackState::seekingForward:
        case media::MoviePlaybackState::seekingBackward:
            c.pauseButton()->setHidden(true);
            c.playButton()->setHidden(false);
            isPlaying_ = false;
            stopDurationTimer();
            stopWatchTimer();
            c.animateShow();
            return;
    }
}

void VemoVideoPlayerController::onLoadStateDidChange() {
    VemoVideoPlayLog::writeLoadState(videoPlayParamsDictInfo_, loadState());
}

void VemoVideoPlayerController::onPlaybackDidFinish(const platform::Notification& notification) {
    const Value& info = notification.userInfo;
    const Value* reason =
        info.is_object() && info.contains(media::MPMoviePlayerPlaybackDidFinishReasonUserInfoKey)
            ? &info[media::MPMoviePlayerPlaybackDidFinishReasonUserInfoKey]
            : nullptr;
    // A reason that is absent or not an integer becomes -1 and gets only the steps shared by all
    // reasons.
    const int finishReason = reason && reason->is_number_integer() ? reason->get<int>() : -1;
    // The timer stops before the count is written and reset, so no later tick adds to a finished
    // video.
    stopWatchTimer();
    isPlaying_ = false;
    saveWatchTimeLong();
    switch (finishReason) {
        case static_cast<int>(media::MovieFinishReason::playbackEnded):
            if (auto delegate = playStateDelegate_.lock()) delegate->playBackEnd(true);
            break;
        case static_cast<int>(media::MovieFinishReason::playbackError): {
            VemoVideoPlayLog::writePlaybackError(videoPlayParamsDictInfo_, currentPlaybackTime());
            // The alert needs a view controller to present it. Without a window or a presented
            // controller the error record is still written and only the alert is left out.
            auto window = Application::shared().keyWindow();
            auto top = window ? window->topmostPresentedViewController() : nullptr;
            if (top) {
                UIViewControllerAlert::showAlert(
                    top.get(), AlertTypeAlert, std::string("提示"), kPlaybackFailedMessage, nullptr,
                    {::AlertAction(std::string("确定"), AlertActionTypeCancel, nullptr)});
            }
            break;
        }
        case static_cast<int>(media::MovieFinishReason::userExited):
            writeVideoWatchLog(false);
            break;
        default:
            break;
    }
}

void VemoVideoPlayerController::applicationWillResignActive() {
    // Playback is not paused here. The position is recorded now, so it is kept even if the app
    // never becomes active again.
    clickRecord("8");
    writeVideoWatchLog(false);
}

void VemoVideoPlayerController::applicationDidBecomeActive() {
    clickRecord("11");
}

// ---- records ----

std::optional<std::string> VemoVideoPlayerController::getVideoplayLogContent(
    double sTime, double eTime, const std::string& playType) {
    return VemoVideoPlayLog::playLogContent(videoPlayParamsDictInfo_, randomForPlayEventLog_, sTime,
                                            eTime, playType, isPreparedToPlay());
}

void VemoVideoPlayerController::writeVideoWatchLog(bool ended) {
    VemoVideoPlayLog::writePosition(videoPlayParamsDictInfo_, ended, currentPlaybackTime(),
                                    isPreparedToPlay());
}

std::optional<std::string> VemoVideoPlayerController::getVideoWatchTimeLogContent(
    int64_t secondsWatched) {
    return VemoVideoPlayLog::watchTimeContent(videoPlayParamsDictInfo_, secondsWatched);
}

void VemoVideoPlayerController::saveWatchTimeLong() {
    VemoVideoPlayLog::writeWatchTime(videoPlayParamsDictInfo_, watchTimeLong_);
    // The count is what was watched since the last record: a later record must not repeat it.
    watchTimeLong_ = 0;
}

void VemoVideoPlayerController::proWatchTime() {
    // Each tick adds one whole period, so three ticks make 90. The cast drops fractions, so
    // kWatchTickSeconds must be a whole number for the count to match the timer.
    if (isPlaying_) watchTimeLong_ += static_cast<int64_t>(kWatchTickSeconds);
}

void VemoVideoPlayerController::clickRecord(const std::string& playType) {
    // A click is one moment, so its position serves as both start and end; a seek builds its own
    // record with two positions. Callers pass "2" for play, "3" for pause, "8" and "11" for
    // resigning and becoming active, "9" and "10" for entering and leaving full screen.
    const double position = currentPlaybackTime();
    VemoVideoPlayLog::writeClick(playType, getVideoplayLogContent(position, position, playType));
}

// ---- controls ----

void VemoVideoPlayerController::playButtonClick() {
    // Recorded before play() so that the entry holds the position at the tap. The buttons switch
    // at once; the playing notification sets them again later.
    clickRecord("2");
    play();
    videoControl_->playButton()->setHidden(true);
    videoControl_->pauseButton()->setHidden(false);
}

void VemoVideoPlayerController::pauseButtonClick() {
    clickRecord("3");
    pause();
    videoControl_->playButton()->setHidden(false);
    videoControl_->pauseButton()->setHidden(true);
}

void VemoVideoPlayerController::fullScreenButtonClick() {
    clickRecord("9");
    if (!isFullscreenMode_) setDeviceOrientationLandscapeRight();
}

void VemoVideoPlayerController::shrinkScreenButtonClick() {
    clickRecord("10");
    if (isFullscreenMode_) backOrientationPortrait();
}

void VemoVideoPlayerController::closeButtonClick() {
    dismiss();
}

double VemoVideoPlayerController::positionOrZero() const {
    // A NaN position would reach the label and slider. Comparisons with NaN are false, so it would
    // also make every seek look like a backward one.
    const double position = currentPlaybackTime();
    return std::isnan(position) ? 0 : position;
}

void VemoVideoPlayerController::progressSliderValueChanged(Slider* slider) {
    if (!slider) return;
    setTimeLabelValues(std::floor(slider->value()), std::floor(duration()));
}

void VemoVideoPlayerController::progressSliderTouchBegan(Slider* /*slider*/) {
    // The paused state that follows stops the duration timer, which would otherwise pull the knob
    // back to the playback position five times a second during the drag. Cancelling the fade-out
    // keeps the slider visible.
    pause();
    videoControl_->cancelAutoFadeOutControlBar();
}

void VemoVideoPlayerController::progressSliderTouchEnded(Slider* slider) {
    if (!slider) return;
    // The target is cut to whole seconds and compared with the uncut position. At 90.4 s, a
    // release at 120.8 gives 120 and type "6", forward; a release at 90.7 gives 90 and type "5".
    // The playing notification after play() performs the seek.
    startPosition_ = std::floor(slider->value());
    startPending_ = true;
    const double current = positionOrZero();
    const std::string playType = startPosition_ > current ? "6" : "5";
    VemoVideoPlayLog::writeClick(playType,
                                 getVideoplayLogContent(current, startPosition_, playType));
    play();
    videoControl_->autoFadeOutControlBar();
}

// ---- full screen ----

void VemoVideoPlayerController::setDeviceOrientationLandscapeRight() {
    toLandscape(std::numbers::pi / 2);
}

void VemoVideoPlayerController::setDeviceOrientationLandscapeLeft() {
    toLandscape(-std::numbers::pi / 2);
}

void VemoVideoPlayerController::toLandscape(double angle) {
    if (isFullscreenMode_) return;
    // Saved before the animation changes the frame, for backOrientationPortrait to restore. The
    // check above keeps a full-screen frame from being saved here; it also means that turning from
    // one landscape side to the other changes nothing.
    originFrame_ = view_->frame();
    const Rect screen = Screen::mainScreen().bounds();
    const double w = screen.size.width;
    const double h = screen.size.height;
    const auto weak = weakSelf();
    View::animateWithDuration(
        kLayoutSeconds,
        [this, w, h, angle] {
            // Width and height are swapped around the screen's centre, so the quarter turn makes
            // the view cover the screen. For 320 x 568 the frame is x -124, y 124, 568 wide and
            // 320 high; its centre is 160, 284, the centre of the screen. The frame is set before
            // the rotation because it is unreliable on a transformed view.
            setFrame(Rect{(w - h) / 2, (h - w) / 2, h, w});
            view_->setTransform(AffineTransform::makeRotation(angle));
        },
        [weak](bool) {
            auto self = weak.lock();
            if (!self) return;
            self->isFullscreenMode_ = true;
            self->videoControl_->fullScreenButton()->setHidden(true);
            self->videoControl_->shrinkScreenButton()->setHidden(false);
            if (self->willChangeToFullscreenMode_) self->willChangeToFullscreenMode_();
        });
}

void VemoVideoPlayerController::backOrientationPortrait() {
    if (!isFullscreenMode_) return;
    const auto weak = weakSelf();
    View::animateWithDuration(
        kLayoutSeconds,
        [this] {
            // The rotation is undone first, so that the saved frame is set on an untransformed
            // view.
            view_->setTransform(AffineTransform::identity());
            setFrame(originFrame_);
            Application::shared().setStatusBarHidden(false, StatusBarAnimation::Fade);
        },
        [weak](bool) {
            auto self = weak.lock();
            if (!self) return;
            self->isFullscreenMode_ = false;
            self->videoControl_->fullScreenButton()->setHidden(false);
            self->videoControl_->shrinkScreenButton()->setHidden(true);
            if (self->willBackOrientationPortrait_) self->willBackOrientationPortrait_();
        });
}

void VemoVideoPlayerController::onDeviceOrientationChange() {
    // Left and right are crossed on purpose: a device turned to its left needs its content turned
    // to the right. Upside down gets the upright layout, and other orientations, such as lying
    // flat, change nothing.
    switch (Device::currentDevice().orientation()) {
        case DeviceOrientation::Portrait:
        case DeviceOrientation::PortraitUpsideDown:
            backOrientationPortrait();
            return;
        case DeviceOrientation::LandscapeLeft:
            setDeviceOrientationLandscapeRight();
            return;
        case DeviceOrientation::LandscapeRight:
            setDeviceOrientationLandscapeLeft();
            return;
        default:
            return;
    }
}

void VemoVideoPlayerController::dismiss() {
    // The timers stop before the count is written, so the last record holds the final total and no
    // tick follows it.
    stopDurationTimer();
    stopWatchTimer();
    stop();
    saveWatchTimeLong();
    Application::shared().setStatusBarHidden(false, StatusBarAnimation::Fade);
    const auto weak = weakSelf();
    View::animateWithDuration(
        kLayoutSeconds, [this] { view_->setAlpha(0); },
        [weak](bool) {
            // The locked pointer keeps the player alive until this block ends, even if
            // dimissCompleteBlock_ drops the owner's reference.
            auto self = weak.lock();
            if (!self) return;
            self->view_->removeFromSuperview();
            if (self->dimissCompleteBlock_) self->dimissCompleteBlock_();
        });
}

// ---- progress ----

void VemoVideoPlayerController::startDurationTimer() {
    // Call this only while durationTimer_ is null: assigning over a running timer would lose the
    // handle that stopDurationTimer needs to invalidate it.
    const auto weak = weakSelf();
    durationTimer_ = platform::Timer::scheduled(
        seconds(kProgressTickSeconds), true,
        [weak](platform::Timer&) {
            if (auto self = weak.lock()) self->monitorVideoPlayback();
        },
        platform::RunLoop::main());
}

void VemoVideoPlayerController::stopDurationTimer() {
    // The run loop can keep a repeating timer alive, so it is invalidated before the pointer is
    // dropped. Calling this without a timer does nothing.
    if (durationTimer_ && durationTimer_->isValid()) durationTimer_->invalidate();
    durationTimer_.reset();
}

void VemoVideoPlayerController::stopWatchTimer() {
    if (watchTimer_ && watchTimer_->isValid()) watchTimer_->invalidate();
    watchTimer_.reset();
}

void VemoVideoPlayerController::monitorVideoPlayback() {
    // Whole seconds keep the label and slider steady between ticks: 12.2 and 12.8 both show as 12.
    const double elapsed = std::floor(positionOrZero());
    setTimeLabelValues(elapsed, std::floor(duration()));
    videoControl_->progressSlider()->setValue(static_cast<float>(elapsed));
}

std::string VemoVideoPlayerController::timeLabelText(double elapsed, double total) {
    return minutesAndSeconds(elapsed, false) + "/" + minutesAndSeconds(total, true);
}

void VemoVideoPlayerController::setTimeLabelValues(double elapsed, double total) {
    videoControl_->timeLabel()->setText(timeLabelText(elapsed, total));
}

void VemoVideoPlayerController::setProgressSliderMaxMinValues() {
    // The slider's unit is seconds, so its value serves directly as a playback position. The range
    // is set at wiring and again once the duration becomes available.
    auto& slider = *videoControl_->progressSlider();
    slider.setMinimumValue(0);
    slider.setMaximumValue(static_cast<float>(duration()));
}
