/*
 * Lays image views side by side in a paging scroll view and keeps one current page in step with
 * the scroll offset and the page dots. reloadData rebuilds the pages from the delegate, places
 * them and only then asks for their images. Scrolling by hand, by call or by timer ends in
 * setCurrent, which updates both the index and the dots. The repeating timer is stopped when a
 * drag begins and started anew when it ends. Closures handed to timers and tap recognizers hold
 * weak references, so they do not keep the carousel alive.
 */
#include "platform/ui/BannerCarousel.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Detail.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ScreenInspector.h"

namespace platform::ui {

namespace {

// Height of the strip along the bottom edge that layoutPages gives the dots; it lies over the
// images.
constexpr double kPageControlHeight = 20;

// The screen text shows a banner as its page on view: "[banner 2/3]", tapped like an image. Its
// pages are not listed one by one.
bool describeBanner(View& view, std::vector<ScreenElement>& out) {
    auto* banner = dynamic_cast<BannerCarousel*>(&view);
    if (!banner) return false;
    // An empty banner counts as handled but adds no element, so no "1/0" appears.
    if (banner->numberOfPages() == 0) return true;
    ScreenElement e;
    e.kind = ElementKind::Image;
    e.text = "[banner " + std::to_string(banner->currentPage() + 1) + "/" +
             std::to_string(banner->numberOfPages()) + "]";
    // The element may outlive the banner, in which case activating it answers false. The page
    // tapped is the one current at activation, not the one named in the text.
    auto weak = std::weak_ptr<View>(banner->weak_from_this());
    e.activate = [weak] {
        auto b = std::dynamic_pointer_cast<BannerCarousel>(weak.lock());
        return b && b->tapCurrentPage();
    };
    out.push_back(std::move(e));
    return true;
}

}  // namespace

BannerCarousel::BannerCarousel(const Rect& frame)
    : View(frame),
      scrollView_(std::make_shared<ScrollView>(Rect{0, 0, frame.width(), frame.height()})),
      pageControl_(std::make_shared<PageControl>()) {
    scrollView_->setPagingEnabled(true);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setScrollDelegate(this);
    addSubview(scrollView_);
    addSubview(pageControl_);
    layoutPages();
    // The describer serves every carousel, so it is registered once per process and not once per
    // instance.
    static std::once_flag described;
    std::call_once(described, [] { ScreenInspector::addDescriber(describeBanner); });
}

BannerCarousel::~BannerCarousel() {
    // Expired first, so that closures still holding a WeakRef to this carousel find nothing while
    // it is being torn down.
    expireLifeToken();
    stopTimer();
}

void BannerCarousel::setAutoScrollInterval(double seconds) {
    // A negative interval becomes 0, which startTimer takes as no turning. A running timer is
    // replaced, so the new interval counts from now.
    interval_ = std::max(0.0, seconds);
    startTimer();
}

void BannerCarousel::setPageControl(std::shared_ptr<PageControl> control) {
    if (!control) return;
    // The new control takes over the hidden state, the place above the scroll view, the page count
    // and the current page. Null is ignored, so pageControl_ always points to a control.
    const bool hidden = pageControl_->isHidden();
    pageControl_->removeFromSuperview();
    pageControl_ = std::move(control);
    pageControl_->setHidden(hidden);
    addSubview(pageControl_);
    layoutPages();
    pageControl_->setNumberOfPages(numberOfPages());
    pageControl_->setCurrentPage(current_);
}

void BannerCarousel::reloadData() {
    for (auto& page : pages_) {
        // Loads of the old pages are cancelled before the views are dropped, as their images are
        // no longer wanted.
        page->cancelImageLoad();
        page->removeFromSuperview();
    }
    pages_.clear();
    BannerCarouselDelegate* d = delegate();
    const long count = d ? std::max(0L, d->numberOfImagesInBanner(*this)) : 0;
    WeakRef<BannerCarousel> self(this);
    for (long i = 0; i < count; ++i) {
        auto page = std::make_shared<ImageView>();
        page->setUserInteractionEnabled(true);
        auto tap = std::make_shared<TapGestureRecognizer>();
        tap->addAction(
            [self, i](GestureRecognizer*) {
                if (BannerCarousel* b = self.get()) b->tapped(i);
            },
            this);
        page->addGestureRecognizer(tap);
        scrollView_->addSubview(page);
        pages_.push_back(page);
    }
    layoutPages();
    pageControl_->setNumberOfPages(count);
    // Keeps the page across a reload where it still exists: page 4 with 3 new images becomes 2,
    // and with none it becomes 0.
    current_ = std::clamp(current_, 0L, std::max(0L, count - 1));
    scrollView_->setContentOffset({current_ * frame().width(), 0});
    pageControl_->setCurrentPage(current_);
    // Pages are filled once they stand, so that a delegate may look at their frames.
    for (long i = 0; i < count; ++i) {
        // The delegate is called in this loop and may clear itself or reload the banner, so the
        // delegate and the page count are read again each round. The copied pointer keeps the page
        // alive during the call.
        BannerCarouselDelegate* del = delegate();
        if (!del || i >= numberOfPages()) break;
        auto page = pages_[static_cast<size_t>(i)];
        del->bannerLoadImage(*this, i, *page);
    }
    startTimer();
}

std::shared_ptr<ImageView> BannerCarousel::pageView(long index) const {
    if (index < 0 || index >= numberOfPages()) return nullptr;
    return pages_[static_cast<size_t>(index)];
}

void BannerCarousel::scrollToPage(long page, bool animated) {
    if (pages_.empty()) return;
    page = std::clamp(page, 0L, numberOfPages() - 1);
    scrollView_->setContentOffset({page * frame().width(), 0}, animated);
    // The current page changes at once, without waiting for an animated scroll to arrive.
    setCurrent(page);
}

bool BannerCarousel::tapCurrentPage() {
    auto page = pageView(current_);
    if (!page) return false;
    // Goes through the page's own tap recognizer, so the delegate is told by the same path as for
    // a touch.
    for (const auto& g : page->gestureRecognizers()) {
        if (auto* tap = dynamic_cast<TapGestureRecognizer*>(g.get())) return tap->tap();
    }
    return false;
}

void BannerCarousel::tapped(long index) {
    if (auto* d = delegate()) d->bannerDidTapImage(*this, index);
}

void BannerCarousel::setFrame(const Rect& frame) {
    View::setFrame(frame);
    layoutPages();
}

void BannerCarousel::layoutSubviews() {
    layoutPages();
}

void BannerCarousel::layoutPages() {
    const double w = frame().width();
    const double h = frame().height();
    scrollView_->setFrame({0, 0, w, h});
    for (size_t i = 0; i < pages_.size(); ++i) {
        // With a width of 320, page 2 starts at x = 640 and three pages make a content width of
        // 960.
        pages_[i]->setFrame({static_cast<double>(i) * w, 0, w, h});
    }
    scrollView_->setContentSize({w * static_cast<double>(pages_.size()), h});
    pageControl_->setFrame({0, h - kPageControlHeight, w, kPageControlHeight});
}

void BannerCarousel::setCurrent(long page) {
    // The control's page is compared too, so dots that differ from current_ are set right even
    // when the index has not changed.
    if (page == current_ && pageControl_->currentPage() == page) return;
    current_ = page;
    pageControl_->setCurrentPage(page);
}

void BannerCarousel::scrollViewDidScroll(ScrollView* scrollView) {
    const double w = frame().width();
    if (scrollView != scrollView_.get() || w <= 0 || pages_.empty()) return;
    // The nearest page counts as current: at width 320 an offset of 500 gives 1.56, so page 2.
    // Pulling to -200 gives -1, which the clamp holds at 0.
    const long page = std::lround(scrollView->contentOffset().x / w);
    setCurrent(std::clamp(page, 0L, numberOfPages() - 1));
}

void BannerCarousel::scrollViewWillBeginDragging(ScrollView*) {
    stopTimer();
}

void BannerCarousel::scrollViewDidEndDragging(ScrollView*, bool) {
    // Paging: the content comes to rest on the nearest page.
    if (!pages_.empty()) {
        const double w = frame().width();
        const long page = w > 0 ? std::lround(scrollView_->contentOffset().x / w) : 0;
        scrollToPage(page, true);
    }
    startTimer();
}

void BannerCarousel::turn() {
    // A single page has nowhere to turn, and an empty banner would divide by zero below.
    if (pages_.size() < 2 || scrollView_->isDragging()) return;
    // The remainder wraps round: after page 2 of three pages, (2 + 1) % 3 is 0.
    scrollToPage((current_ + 1) % numberOfPages(), true);
}

void BannerCarousel::startTimer() {
    // Stopping first means there is never more than one timer, so this may be called at any time
    // to restart the full interval.
    stopTimer();
    if (interval_ <= 0 || pages_.size() < 2) return;
    WeakRef<BannerCarousel> self(this);
    timer_ = Timer::scheduled(
        detail::seconds(interval_), true,
        [self](Timer&) {
            if (BannerCarousel* b = self.get()) b->turn();
        },
        RunLoop::main());
}

void BannerCarousel::stopTimer() {
    // Invalidated before the pointer is dropped, so that letting go of it also ends the turning.
    if (timer_) timer_->invalidate();
    timer_.reset();
}

}  // namespace platform::ui
