#pragma once

#include <memory>
#include <vector>

#include "platform/foundation/LifeToken.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace platform {
class Timer;
}

namespace platform::ui {

class BannerCarousel;

// The carousel's source of images and the one told of taps.
class BannerCarouselDelegate : public virtual LifeToken {
  public:
    virtual ~BannerCarouselDelegate() = default;
    virtual long numberOfImagesInBanner(BannerCarousel& banner) = 0;
    // Fill `imageView` with image `index` (directly or through an image load by address).
    virtual void bannerLoadImage(BannerCarousel& banner, long index, ImageView& imageView) = 0;
    virtual void bannerDidTapImage(BannerCarousel& /*banner*/, long /*index*/) {}
};

// A banner of images side by side in a paged scroll view, with page dots along the bottom edge
// and, when an interval is set, turning to the next page (after the last: the first) on a timer
// of the main run loop. A drag holds the turning until it ends on a page. A tap on a page tells
// the delegate that page's index.
class BannerCarousel : public View, public ScrollViewDelegate {
  public:
    explicit BannerCarousel(const Rect& frame);
    ~BannerCarousel() override;

    BannerCarouselDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(BannerCarouselDelegate* delegate) { delegate_.reset(delegate); }

    // Seconds between turns; 0 (the default) never turns by itself.
    double autoScrollInterval() const { return interval_; }
    void setAutoScrollInterval(double seconds);

    // The page dots; a control of the caller's own class may take their place.
    const std::shared_ptr<PageControl>& pageControl() const { return pageControl_; }
    void setPageControl(std::shared_ptr<PageControl> control);
    bool showsPageControl() const { return !pageControl_->isHidden(); }
    void setShowsPageControl(bool shows) { pageControl_->setHidden(!shows); }

    // Asks the delegate for the images again: the number, then each page's image.
    void reloadData();
    long numberOfPages() const { return static_cast<long>(pages_.size()); }
    long currentPage() const { return current_; }
    // Held within the pages.
    void scrollToPage(long page, bool animated);
    const std::shared_ptr<ScrollView>& scrollView() const { return scrollView_; }
    // The image view of page `index`; nullptr outside the pages.
    std::shared_ptr<ImageView> pageView(long index) const;

    // ---- the user's side ----
    // Taps the page shown; false when there is none.
    bool tapCurrentPage();

    void setFrame(const Rect& frame) override;
    void layoutSubviews() override;
    void scrollViewDidScroll(ScrollView* scrollView) override;
    void scrollViewWillBeginDragging(ScrollView* scrollView) override;
    void scrollViewDidEndDragging(ScrollView* scrollView, bool willDecelerate) override;

  private:
    void tapped(long index);
    void turn();
    void startTimer();
    void stopTimer();
    void setCurrent(long page);
    void layoutPages();

    WeakRef<BannerCarouselDelegate> delegate_;
    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<PageControl> pageControl_;
    std::vector<std::shared_ptr<ImageView>> pages_;
    long current_ = 0;
    double interval_ = 0;
    std::shared_ptr<Timer> timer_;
};

}  // namespace platform::ui
