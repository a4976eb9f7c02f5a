#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/LifeToken.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace platform::ui {

class ScrollView;
class RefreshControl;

// Every operation is optional (`scrollViewDidScroll:` keeps its single-keyword name).
class ScrollViewDelegate : public virtual LifeToken {
  public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView*) {}
    virtual void scrollViewWillBeginDragging(ScrollView*) {}
    virtual void scrollViewDidEndDragging(ScrollView*, bool /*willDecelerate*/) {}
    virtual void scrollViewDidEndDecelerating(ScrollView*) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView*) {}
};

// A view whose content moves under its bounds: the content offset is its bounds' origin.
class ScrollView : public View {
  public:
    ScrollView() = default;
    explicit ScrollView(const Rect& frame) : View(frame) {}

    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset);
    // Animated: the delegate hears of the end of the scrolling animation on the clock.
    void setContentOffset(Point offset, bool animated);
    virtual Size contentSize() const { return contentSize_; }
    void setContentSize(Size size) { contentSize_ = size; }
    const EdgeInsets& contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& insets) { contentInset_ = insets; }
    const EdgeInsets& scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(const EdgeInsets& insets) { indicatorInsets_ = insets; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool enabled) { pagingEnabled_ = enabled; }
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool shows) { showsVertical_ = shows; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontal_ = shows; }
    bool isDragging() const { return dragging_; }
    virtual ScrollViewDelegate* scrollDelegate() const { return scrollDelegate_.get(); }
    void setScrollDelegate(ScrollViewDelegate* delegate) { scrollDelegate_.reset(delegate); }
    // Scrolls the least amount that shows `rect` (content coordinates).
    void scrollRectToVisible(const Rect& rect, bool animated);

    // The pull-to-refresh control among the subviews, nullptr when none.
    RefreshControl* refreshControl() const;

    // ---- the user's side ----
    // A drag that moves the content by `delta` (content coordinates), with the delegate's
    // begin-dragging, did-scroll and end-dragging calls.
    void drag(Point delta);
    // The user pulls the content down far enough: the refresh control begins refreshing and
    // sends value-changed. Answers whether there was an enabled control that was not refreshing.
    bool pullToRefresh();

  private:
    Size contentSize_;
    EdgeInsets contentInset_;
    EdgeInsets indicatorInsets_;
    bool scrollEnabled_ = true;
    bool pagingEnabled_ = false;
    bool bounces_ = true;
    bool showsVertical_ = true;
    bool showsHorizontal_ = true;
    bool dragging_ = false;
    WeakRef<ScrollViewDelegate> scrollDelegate_;
};

// The pull-to-refresh control of a scroll view (added as its subview).
class RefreshControl : public Control {
  public:
    bool describeOnScreen(ScreenReader& reader, const ScreenElement& base) override;
    RefreshControl();
    void beginRefreshing();
    void endRefreshing();
    bool isRefreshing() const { return refreshing_; }
    const std::optional<AttributedString>& attributedTitle() const { return title_; }
    void setAttributedTitle(std::optional<AttributedString> title) { title_ = std::move(title); }

  private:
    bool refreshing_ = false;
    std::optional<AttributedString> title_;
};

}  // namespace platform::ui
