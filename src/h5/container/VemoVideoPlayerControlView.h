#pragma once

#include <memory>

#include "platform/ui/UI.h"

namespace platform {
class Timer;
}

// The control overlay of the video player: an empty top bar and a bottom bar with the play/pause
// toggle, the progress slider, the time label and the full-screen/shrink toggle. A tap shows or
// hides both bars with a 0.3 s fade; shown bars fade out 5 s after the player last asked for it.
// The overlay only draws and forwards touches: the player wires the controls and decides when
// the bars show. The close button exists for the player's target and is placed in no view.
//
// The bar flag changes only when a fade completes, so a tap or a call during a fade is judged by
// the old flag. At most one delayed hide is pending. Main thread.
class VemoVideoPlayerControlView : public platform::ui::View {
  public:
    // The overlay's tag: `tap #9121` in the console is a tap on the video.
    static constexpr long kTag = 9121;
    static constexpr double kBarHeight = 40;
    static constexpr double kFadeSeconds = 0.3;
    static constexpr double kAutoFadeSeconds = 5;

    explicit VemoVideoPlayerControlView(const platform::ui::Rect& frame);
    ~VemoVideoPlayerControlView() override;

    // Each view is made on first read and can be replaced.
    const std::shared_ptr<platform::ui::View>& topBar();
    void setTopBar(std::shared_ptr<platform::ui::View> v) { topBar_ = std::move(v); }
    const std::shared_ptr<platform::ui::View>& bottomBar();
    void setBottomBar(std::shared_ptr<platform::ui::View> v) { bottomBar_ = std::move(v); }
    const std::shared_ptr<platform::ui::Button>& playButton();
    void setPlayButton(std::shared_ptr<platform::ui::Button> b) { playButton_ = std::move(b); }
    const std::shared_ptr<platform::ui::Button>& pauseButton();
    void setPauseButton(std::shared_ptr<platform::ui::Button> b) { pauseButton_ = std::move(b); }
    const std::shared_ptr<platform::ui::Button>& fullScreenButton();
    void setFullScreenButton(std::shared_ptr<platform::ui::Button> b) {
        fullScreenButton_ = std::move(b);
    }
    const std::shared_ptr<platform::ui::Button>& shrinkScreenButton();
    void setShrinkScreenButton(std::shared_ptr<platform::ui::Button> b) {
        shrinkScreenButton_ = std::move(b);
    }
    const std::shared_ptr<platform::ui::Slider>& progressSlider();
    void setProgressSlider(std::shared_ptr<platform::ui::Slider> s) {
        progressSlider_ = std::move(s);
    }
    const std::shared_ptr<platform::ui::Button>& closeButton();
    void setCloseButton(std::shared_ptr<platform::ui::Button> b) { closeButton_ = std::move(b); }
    const std::shared_ptr<platform::ui::Label>& timeLabel();
    void setTimeLabel(std::shared_ptr<platform::ui::Label> l) { timeLabel_ = std::move(l); }
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& indicatorView();
    void setIndicatorView(std::shared_ptr<platform::ui::ActivityIndicatorView> v) {
        indicatorView_ = std::move(v);
    }
    bool isBarShowing() const { return isBarShowing_; }

    void animateShow();
    void animateHide();
    void autoFadeOutControlBar();
    void cancelAutoFadeOutControlBar();
    void onTap(platform::ui::GestureRecognizer* recognizer);
    const std::shared_ptr<platform::ui::TapGestureRecognizer>& tapRecognizer() const {
        return tap_;
    }

    void layoutSubviews() override;
    void didMoveToSuperview() override;
    void setOtherPalyerView();

  private:
    void buildTree();
    std::weak_ptr<VemoVideoPlayerControlView> weakSelf();

    std::shared_ptr<platform::ui::View> topBar_;
    std::shared_ptr<platform::ui::View> bottomBar_;
    std::shared_ptr<platform::ui::Button> playButton_;
    std::shared_ptr<platform::ui::Button> pauseButton_;
    std::shared_ptr<platform::ui::Button> fullScreenButton_;
    std::shared_ptr<platform::ui::Button> shrinkScreenButton_;
    std::shared_ptr<platform::ui::Slider> progressSlider_;
    std::shared_ptr<platform::ui::Button> closeButton_;
    std::shared_ptr<platform::ui::Label> timeLabel_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> indicatorView_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> tap_;
    bool isBarShowing_ = false;
    std::shared_ptr<platform::Timer> pendingHide_;
};
