/*
 * Checks when the overlay's control bars fade in and out, and where its controls sit on a 320 by
 * 180 view. The fixture puts a new overlay on a host view for each test, and pump() moves time
 * forward so that countdowns and fades can run.
 */
#include <gtest/gtest.h>

#include <memory>

#include "h5/container/VemoVideoPlayerControlView.h"
#include "support/ScreenTest.h"

namespace {

using namespace std::chrono_literals;
using platform::ui::Rect;

class VemoVideoPlayerControlViewTest : public testsupport::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        host_ = std::make_shared<platform::ui::View>(Rect{0, 0, 320, 180});
        overlay_ = std::make_shared<VemoVideoPlayerControlView>(Rect{0, 0, 320, 180});
        host_->addSubview(overlay_);
    }
    // Not the opposite of barsHidden(): during a fade an alpha lies between 0 and 1 and both
    // return false. The tests therefore pump past a fade before asking.
    bool barsShown() const {
        return overlay_->isBarShowing() && overlay_->bottomBar()->alpha() == 1 &&
               overlay_->topBar()->alpha() == 1;
    }
    bool barsHidden() const {
        return !overlay_->isBarShowing() && overlay_->bottomBar()->alpha() == 0 &&
               overlay_->topBar()->alpha() == 0;
    }
    std::shared_ptr<platform::ui::View> host_;
    std::shared_ptr<VemoVideoPlayerControlView> overlay_;
};

TEST_F(VemoVideoPlayerControlViewTest, BarsFadeOutFiveSecondsAfterTheLastCall) {
    EXPECT_TRUE(barsShown()) << "a new overlay on a view shows its bars";
    // Two calls 3 s apart: the bars hide 5 s after the second.
    overlay_->autoFadeOutControlBar();
    pump(3s);
    overlay_->autoFadeOutControlBar();
    // Now 7.9 s after the first call and 4.9 s after the second. A countdown left over from the
    // first call would have hidden the bars at 5 s. The next 500 ms cover the last 0.1 s and the
    // fade.
    pump(4900ms);
    EXPECT_TRUE(barsShown());
    pump(500ms);
    EXPECT_TRUE(barsHidden());
    // A call while hidden does nothing.
    overlay_->autoFadeOutControlBar();
    overlay_->tapRecognizer()->tap();
    pump(400ms);
    EXPECT_TRUE(barsShown()) << "a tap shows hidden bars";
    // 5.2 s after the tap the bars still show, because the countdown starts when the fade-in is
    // done, not at the tap. The following 600 ms reach 5.8 s, enough for the countdown and the
    // fade-out.
    pump(4800ms);
    EXPECT_TRUE(barsShown());
    pump(600ms);
    EXPECT_TRUE(barsHidden()) << "5 s after the fade-in completed";
    overlay_->tapRecognizer()->tap();
    pump(400ms);
    overlay_->tapRecognizer()->tap();
    pump(400ms);
    EXPECT_TRUE(barsHidden()) << "a tap hides shown bars";
    overlay_->cancelAutoFadeOutControlBar();
}

TEST_F(VemoVideoPlayerControlViewTest, LaysTheBottomBarOutAt320Points) {
    overlay_->setNeedsLayout();
    overlay_->layoutIfNeeded();
    // The slider fills the space between two 40-point ends: 40 to 320 - 40 = 280. The label starts
    // at 160 and is 120 wide, so it ends at the same 280.
    const Rect slider = overlay_->progressSlider()->frame();
    EXPECT_DOUBLE_EQ(slider.minX(), 40);
    EXPECT_DOUBLE_EQ(slider.maxX(), 280);
    const Rect label = overlay_->timeLabel()->frame();
    EXPECT_DOUBLE_EQ(label.origin.x, 160);
    EXPECT_DOUBLE_EQ(label.size.width, 120);
    EXPECT_DOUBLE_EQ(label.origin.y, 28);
    EXPECT_EQ(overlay_->bottomBar()->frame(), (Rect{0, 140, 320, 40}));
    // Play and pause share one frame, so one of them has to be hidden; before any playback it is
    // the pause button.
    EXPECT_EQ(overlay_->pauseButton()->frame(), overlay_->playButton()->frame());
    EXPECT_EQ(overlay_->fullScreenButton()->frame(), (Rect{280, 0, 40, 40}));
    EXPECT_TRUE(overlay_->pauseButton()->isHidden());
    EXPECT_TRUE(overlay_->shrinkScreenButton()->isHidden());
    EXPECT_EQ(overlay_->closeButton()->superview(), nullptr) << "the close button never shows";
}

}  // namespace
