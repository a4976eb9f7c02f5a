/*
 * Draws the scanner's overlay and moves the scan line inside it. The sizes are taken once from the
 * main screen, not from the view's own frame, and the masks, white frame, corner images and hint
 * are all placed from them. While scanning, a repeating timer ticks the line, which works out its
 * next place from its current frame and a restart flag common to the process.
 */
#include "h5/container/SorvelView.h"

#include <atomic>
#include <chrono>

#include "platform/media/Image.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

using platform::ui::Rect;

namespace {

// Shared by every scan line of the process; a new line starts from the next set flag.
std::atomic<bool>& restart() {
    // Starts set, so the first tick in the process puts the line just inside the window, wherever
    // its frame was.
    static std::atomic<bool> flag{true};
    return flag;
}

}  // namespace

SorvelGeometry SorvelGeometry::forScreen(float screenWidth, float screenHeight) {
    // For 375 x 667 the side is 270, minY is (667 - 270 - 64) / 2 = 166.5 and maxY is 436.5.
    SorvelGeometry g;
    g.side = screenWidth * 0.72f;
    g.minY = (screenHeight - g.side - 64.0f) * 0.5f;
    g.maxY = g.minY + g.side;
    return g;
}

// ---- mask ---------------------------------------------------------------------------------

std::shared_ptr<SorvelMaskView> SorvelMaskView::initWithFrame(const Rect& frame) {
    auto mask = std::shared_ptr<SorvelMaskView>(new SorvelMaskView(frame));
    mask->setup();
    return mask;
}

void SorvelMaskView::setup() {
    setAlpha(0.5);
    setBackgroundColor(platform::ui::Color::blackColor());
}

// ---- scan line ----------------------------------------------------------------------------

std::shared_ptr<SorvelAanimationLineView> SorvelAanimationLineView::initWithFrame(const Rect& frame,
                                                                                  float minY,
                                                                                  float maxY) {
    auto line =
        std::shared_ptr<SorvelAanimationLineView>(new SorvelAanimationLineView(frame, minY, maxY));
    line->setImage(platform::media::Image::named(kImageName));
    return line;
}

bool SorvelAanimationLineView::restartFlag() {
    return restart().load();
}

void SorvelAanimationLineView::setRestartFlag(bool flag) {
    restart().store(flag);
}

void SorvelAanimationLineView::moveTopTo(double y, bool animated) {
    Rect f = frame();
    f.origin.y = y;
    if (!animated) {
        setFrame(f);
        return;
    }
    // The move lasts as long as one timer interval, so successive steps join into a steady run.
    View::animateWithDuration(SorvelView::kLineInterval, [this, f] { setFrame(f); });
}

void SorvelAanimationLineView::startAnimation() {
    const auto top = static_cast<float>(frame().y());
    // With minY 166.5 and maxY 436.5, a set flag is cleared and the line goes to 168.5, then gains
    // 2 a tick up to 424.5. The next tick jumps back to 166.5 without animation and sets the flag,
    // so the cycle begins again. A line still above the window while the flag is clear only sets
    // it and moves on the following tick.
    if (restart().exchange(false)) {
        moveTopTo(minY_ + 2, true);
    } else if (top < minY_) {
        restart().store(true);
    } else if (top < maxY_ - 12.0f) {
        moveTopTo(top + 2, true);
    } else {
        moveTopTo(minY_, false);
        restart().store(true);
    }
}

// ---- overlay ------------------------------------------------------------------------------

std::shared_ptr<SorvelView> SorvelView::initWithFrame(const Rect& frame) {
    auto view = std::shared_ptr<SorvelView>(new SorvelView(frame));
    // The sizes must be read before the overlay is built: with a screen width of 0 the line's
    // height would be 0 divided by 0.
    view->initSettingValue();
    view->setOverlayPickerView();
    return view;
}

SorvelView::~SorvelView() {
    if (lineTimer_) lineTimer_->invalidate();
}

void SorvelView::initSettingValue() {
    const Rect screen = platform::ui::Screen::mainScreen().bounds();
    screenWidth_ = static_cast<float>(screen.width());
    screenHeight_ = static_cast<float>(screen.height());
    const SorvelGeometry g = SorvelGeometry::forScreen(screenWidth_, screenHeight_);
    readerViewSideLength_ = g.side;
    animationLineMinY_ = g.minY;
    animationLineMaxY_ = g.maxY;
}

const std::shared_ptr<SorvelAanimationLineView>& SorvelView::animationLine() {
    if (!animationLine_) {
        const float W = screenWidth_;
        const float s = readerViewSideLength_;
        // The height keeps a 12-point line's proportion to the full width: 270 x 12 / 375 = 8.64
        // points.
        const float height = (s * 12.0f) / W;
        animationLine_ = SorvelAanimationLineView::initWithFrame(
            Rect((W - s) * 0.5, 0, s, height), animationLineMinY_, animationLineMaxY_);
    }
    return animationLine_;
}

void SorvelView::setOverlayPickerView() {
    const double W = screenWidth_;
    const double H = screenHeight_;
    const double s = readerViewSideLength_;
    const double minY = animationLineMinY_;
    const double maxY = animationLineMaxY_;

    // Added first, so the masks and the frame lie above the line.
    addSubview(animationLine());
    auto top = SorvelMaskView::initWithFrame(Rect(0, 0, W, minY));
    addSubview(top);
    auto left = SorvelMaskView::initWithFrame(Rect(0, minY, (W - s) * 0.5, s));
    addSubview(left);
    const double leftEdge = left->frame().maxX();
    auto right = SorvelMaskView::initWithFrame(Rect(W - leftEdge, minY, leftEdge, s));
    addSubview(right);
    auto bottom = SorvelMaskView::initWithFrame(Rect(0, maxY, W, H - maxY));
    addSubview(bottom);

    // One point wider than the window, and two points taller below. On a 375-point screen leftEdge
    // is 52.5, so w is 271 and the frame starts at x 52.
    const double w = W - 2 * leftEdge + 1;
    auto window =
        std::make_shared<View>(Rect((W - w) * 0.5, minY - 1, w, static_cast<float>(s + 2)));
    window->setBackgroundColor(std::nullopt);
    window->layer().setBorderColor(platform::ui::Color::whiteColor());
    window->layer().setBorderWidth(1);
    addSubview(window);

    const double topEdge = top->frame().maxY();
    const double rightEdge = right->frame().x();
    const double bottomEdge = bottom->frame().y();
    struct Corner {
        const std::string& name;
        bool right;
        bool bottom;
    };
    for (const Corner& c : {Corner{kTopLeft, false, false}, Corner{kTopRight, true, false},
                            Corner{kBottomLeft, false, true}, Corner{kBottomRight, true, true}}) {
        auto image = platform::media::Image::named(c.name);
        // A missing image gives a corner of zero size. The offsets push the corners slightly
        // outside the window: a right-hand image 20 points wide starts at 303.5 and ends at 323.5,
        // one past the edge at 322.5.
        const double iw = image ? image->width() : 0;
        const double ih = image ? image->height() : 0;
        const double x = c.right ? rightEdge - iw + 1 : leftEdge - 1;
        const double y = c.bottom ? bottomEdge - ih + 2 : topEdge - 1;
        auto corner = std::make_shared<platform::ui::ImageView>(Rect(x, y, iw, ih));
        corner->setImage(image);
        addSubview(corner);
    }

    auto hint = std::make_shared<platform::ui::Label>(Rect(leftEdge, bottomEdge + 25, s, 20));
    hint->setBackgroundColor(platform::ui::Color::clearColor());
    hint->setTextAlignment(platform::ui::TextAlignment::Center);
    hint->setFont(platform::ui::Font::boldSystemFontOfSize(13));
    hint->setTextColor(platform::ui::Color::whiteColor());
    hint->setText(kHint);
    addSubview(hint);
}

void SorvelView::startScanning() {
    // A repeated start replaces the timer; two running together would move the line at double
    // speed.
    if (lineTimer_) lineTimer_->invalidate();
    // The view owns the timer, so a strong reference in its block would keep both alive.
    std::weak_ptr<SorvelView> weak = std::static_pointer_cast<SorvelView>(shared_from_this());
    lineTimer_ =
        platform::Timer::scheduled(std::chrono::milliseconds(20), true, [weak](platform::Timer&) {
            if (auto self = weak.lock()) self->animationForLine();
        });
}

void SorvelView::stopScanning() {
    if (!lineTimer_) return;
    lineTimer_->invalidate();
    // Clearing the pointer makes a second stop do nothing. The line stays where it is and a later
    // start carries on from there.
    lineTimer_.reset();
}

void SorvelView::animationForLine() {
    animationLine()->startAnimation();
}
