/*
 * Builds the player's bars and controls, places them by hand on each layout pass and fades the
 * bars in and out. The constructor makes the view tree through the lazy getters, and layout then
 * derives each frame from the bounds those getters gave the views. Taps, the delayed hide and the
 * player's calls meet in animateShow and animateHide, which are gated by the isBarShowing_ flag. A
 * finished show starts the countdown to the next hide, so the bars leave again without a further
 * call. The fades and the countdown need the overlay to be owned by a shared_ptr.
 */
#include "h5/container/VemoVideoPlayerControlView.h"

#include <chrono>

#include "logging/ZamLog.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"

using namespace platform::ui;

namespace {

// The bounds matter beyond the look: setOtherPalyerView reads the button sizes from them. At 40
// high a button fills the bar's height, so its centred y is 0.
std::shared_ptr<Button> imageButton(const char* image) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setImage(platform::media::Image::named(image), ControlState::Normal);
    button->setBounds(Rect{0, 0, 40, 40});
    return button;
}

}  // namespace

VemoVideoPlayerControlView::VemoVideoPlayerControlView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clearColor());
    setTag(kTag);
    tap_ = std::make_shared<TapGestureRecognizer>(this, &VemoVideoPlayerControlView::onTap);
    // An exception while building is logged and not passed on, so the overlay exists with the
    // views added up to that point. The tap recognizer is added after the block and so is there in
    // either case.
    try {
        buildTree();
    } catch (const platform::Exception& exception) {
        ZamLog::saveException(exception);
    }
    addGestureRecognizer(tap_);
}

VemoVideoPlayerControlView::~VemoVideoPlayerControlView() {
    // Stops the countdown, so no timer stays scheduled for an overlay that is gone.
    cancelAutoFadeOutControlBar();
}

// Runs once, from the constructor. The setters only swap the stored pointer, so a view replaced
// later must be added to its bar by whoever replaces it.
void VemoVideoPlayerControlView::buildTree() {
    addSubview(topBar());
    addSubview(bottomBar());
    addSubview(indicatorView());
    bottomBar()->addSubview(playButton());
    bottomBar()->addSubview(pauseButton());
    // Play and pause share one frame, as do full screen and shrink, so one of each pair has to be
    // hidden; the overlay starts as paused and not full screen.
    pauseButton()->setHidden(true);
    bottomBar()->addSubview(fullScreenButton());
    bottomBar()->addSubview(shrinkScreenButton());
    shrinkScreenButton()->setHidden(true);
    bottomBar()->addSubview(progressSlider());
    bottomBar()->addSubview(timeLabel());
}

const std::shared_ptr<View>& VemoVideoPlayerControlView::topBar() {
    if (!topBar_) {
        topBar_ = std::make_shared<View>();
        topBar_->setBackgroundColor(Color::clearColor());
    }
    return topBar_;
}

const std::shared_ptr<View>& VemoVideoPlayerControlView::bottomBar() {
    if (!bottomBar_) {
        bottomBar_ = std::make_shared<View>();
        bottomBar_->setBackgroundColor(Color::colorWithWhite(0, 0.3));
    }
    return bottomBar_;
}

const std::shared_ptr<Button>& VemoVideoPlayerControlView::playButton() {
    if (!playButton_) playButton_ = imageButton("vemo-video-player-play");
    return playButton_;
}

const std::shared_ptr<Button>& VemoVideoPlayerControlView::pauseButton() {
    if (!pauseButton_) pauseButton_ = imageButton("vemo-video-player-pause");
    return pauseButton_;
}

const std::shared_ptr<Button>& VemoVideoPlayerControlView::fullScreenButton() {
    if (!fullScreenButton_) fullScreenButton_ = imageButton("vemo-video-player-fullscreen");
    return fullScreenButton_;
}

const std::shared_ptr<Button>& VemoVideoPlayerControlView::shrinkScreenButton() {
    if (!shrinkScreenButton_) shrinkScreenButton_ = imageButton("vemo-video-player-shrinkscreen");
    return shrinkScreenButton_;
}

const std::shared_ptr<Slider>& VemoVideoPlayerControlView::progressSlider() {
    if (!progressSlider_) {
        progressSlider_ = std::make_shared<Slider>();
        // Nothing is drawn: the thumb "vemo-video-player-point" and the white and light grey
        // tracks are the look only.
        progressSlider_->setValue(0);
        progressSlider_->setContinuous(true);
        // Only the height of 31 lasts; layout replaces the width with the gap between the two
        // buttons.
        progressSlider_->setBounds(Rect{0, 0, 100, 31});
    }
    return progressSlider_;
}

const std::shared_ptr<Button>& VemoVideoPlayerControlView::closeButton() {
    if (!closeButton_) closeButton_ = imageButton("vemo-video-player-close");
    return closeButton_;
}

const std::shared_ptr<Label>& VemoVideoPlayerControlView::timeLabel() {
    if (!timeLabel_) {
        timeLabel_ = std::make_shared<Label>();
        timeLabel_->setBackgroundColor(Color::clearColor());
        timeLabel_->setFont(Font::systemFontOfSize(10));
        timeLabel_->setTextColor(Color::whiteColor());
        timeLabel_->setTextAlignment(TextAlignment::Right);
        // Layout keeps this height of 10 and replaces the width with half the slider's.
        timeLabel_->setBounds(Rect{0, 0, 10, 10});
    }
    return timeLabel_;
}

const std::shared_ptr<ActivityIndicatorView>& VemoVideoPlayerControlView::indicatorView() {
    if (!indicatorView_) {
        indicatorView_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::White);
        indicatorView_->stopAnimating();
    }
    return indicatorView_;
}

void VemoVideoPlayerControlView::layoutSubviews() {
    View::layoutSubviews();
    setOtherPalyerView();
}

void VemoVideoPlayerControlView::didMoveToSuperview() {
    View::didMoveToSuperview();
    // Until this runs the flag is false, and animateHide and autoFadeOutControlBar return at once.
    isBarShowing_ = true;
}

// The order counts: the slider is fitted between the play and full-screen frames, and the label is
// placed from the slider's frame. For bounds of 320 x 180 at the origin the bottom bar starts at y
// 140 and the full-screen button at x 280. The slider then runs from x 40 for 240 at y 4.5, and
// the label from x 160 for 120 at y 28, ending where the slider ends. Control frames are relative
// to the bottom bar, the spinner's to the overlay.
void VemoVideoPlayerControlView::setOtherPalyerView() {
    const Rect b = bounds();
    const double w = b.size.width;
    const double h = b.size.height;
    topBar()->setFrame(Rect{b.origin.x, b.origin.y, w, kBarHeight});
    bottomBar()->setFrame(Rect{b.origin.x, h - kBarHeight, w, kBarHeight});
    const auto centredY = [](const View& v) { return (kBarHeight - v.bounds().size.height) / 2; };
    const Size play = playButton()->bounds().size;
    playButton()->setFrame(Rect{0, centredY(*playButton()), play.width, play.height});
    pauseButton()->setFrame(playButton()->frame());
    const Size full = fullScreenButton()->bounds().size;
    fullScreenButton()->setFrame(
        Rect{w - full.width, centredY(*fullScreenButton()), full.width, full.height});
    shrinkScreenButton()->setFrame(fullScreenButton()->frame());
    const double sliderX = playButton()->frame().maxX();
    const double sliderHeight = progressSlider()->bounds().size.height;
    progressSlider()->setFrame(Rect{sliderX, (kBarHeight - sliderHeight) / 2,
                                    fullScreenButton()->frame().minX() - sliderX, sliderHeight});
    const Rect slider = progressSlider()->frame();
    const double labelHeight = timeLabel()->bounds().size.height;
    timeLabel()->setFrame(
        Rect{slider.midX(), kBarHeight - labelHeight - 2, slider.size.width / 2, labelHeight});
    const Size spinner = indicatorView()->bounds().size;
    indicatorView()->setFrame(
        Rect{(w - spinner.width) / 2, (h - spinner.height) / 2, spinner.width, spinner.height});
}

// shared_from_this works only once a shared_ptr owns the overlay, so nothing that calls this may
// run in the constructor.
std::weak_ptr<VemoVideoPlayerControlView> VemoVideoPlayerControlView::weakSelf() {
    return std::static_pointer_cast<VemoVideoPlayerControlView>(shared_from_this());
}

// A pending delayed hide is left alone. If a tap hides the bars 2 s into the countdown, the timer
// still fires at 5 s, finds the flag false and changes nothing.
void VemoVideoPlayerControlView::animateHide() {
    if (!isBarShowing_) return;
    const auto weak = weakSelf();
    View::animateWithDuration(
        kFadeSeconds,
        [this] {
            topBar()->setAlpha(0);
            bottomBar()->setAlpha(0);
        },
        [weak](bool) {
            // The completion holds only a weak pointer, so a fade doesn't keep the overlay alive
            // and ends quietly if it is gone.
            if (auto self = weak.lock()) self->isBarShowing_ = false;
        });
}

void VemoVideoPlayerControlView::animateShow() {
    if (isBarShowing_) return;
    const auto weak = weakSelf();
    View::animateWithDuration(
        kFadeSeconds,
        [this] {
            topBar()->setAlpha(1);
            bottomBar()->setAlpha(1);
        },
        [weak](bool) {
            auto self = weak.lock();
            if (!self) return;
            // The flag has to be set before the next call, which returns at once while it is
            // false. The countdown thus starts when the fade ends, about 5.3 s before the bars
            // begin to leave.
            self->isBarShowing_ = true;
            self->autoFadeOutControlBar();
        });
}

// Each call restarts the countdown: a call 3 s after the first moves the hide to 8 s after it. The
// old timer is cancelled before its pointer is overwritten, since it could no longer be reached
// afterwards.
void VemoVideoPlayerControlView::autoFadeOutControlBar() {
    if (!isBarShowing_) return;
    cancelAutoFadeOutControlBar();
    const auto weak = weakSelf();
    pendingHide_ = platform::Timer::scheduled(
        std::chrono::duration_cast<platform::Duration>(
            std::chrono::duration<double>(kAutoFadeSeconds)),
        false,
        [weak](platform::Timer&) {
            auto self = weak.lock();
            if (!self) return;
            // The one-shot timer has fired, so it is dropped before the hide and pendingHide_
            // names only a timer still to come.
            self->pendingHide_.reset();
            self->animateHide();
        },
        platform::RunLoop::main());
}

// Does nothing when no hide is pending, so it may be called at any time and repeatedly.
void VemoVideoPlayerControlView::cancelAutoFadeOutControlBar() {
    if (pendingHide_) pendingHide_->invalidate();
    pendingHide_.reset();
}

// Acts on the Ended state alone, so one tap gives at most one switch.
void VemoVideoPlayerControlView::onTap(GestureRecognizer* recognizer) {
    if (!recognizer || recognizer->state() != GestureRecognizerState::Ended) return;
    if (isBarShowing_)
        animateHide();
    else
        animateShow();
}
