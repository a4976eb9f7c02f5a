/*
 * Exercises the banner carousel, device orientation notices, status bar state and the ordering of
 * sublayers. The carousel tests share a fixture that builds a banner fed by a recording delegate;
 * they then move time on with run() and compare the page shown, the scroll offset and the
 * delegate's log. The orientation test changes the current device and collects what an observer
 * sees, while the status bar test reads back what it set on the shared application. The layer test
 * needs no fixture and checks the sibling order after each insertion.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/BannerCarousel.h"
#include "platform/ui/Device.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ScreenInspector.h"
#include "platform/ui/ViewController.h"

using namespace platform::ui;
using platform::media::Image;

namespace {

// A banner source that records what it is asked, as short texts.
class BannerSource : public BannerCarouselDelegate {
  public:
    explicit BannerSource(long count) : count(count) {}
    long numberOfImagesInBanner(BannerCarousel&) override { return count; }
    void bannerLoadImage(BannerCarousel&, long index, ImageView& view) override {
        log.push_back("load " + std::to_string(index));
        // The width is index + 1, so an image tells which page it was loaded for: page 1 carries
        // width 2.
        view.setImage(Image::withSize(static_cast<double>(index + 1), 1, {}));
    }
    void bannerDidTapImage(BannerCarousel&, long index) override {
        log.push_back("tap " + std::to_string(index));
    }
    // Read again on each reload, so a test can change it and call reloadData() to stand for a list
    // that has shrunk.
    long count;
    std::vector<std::string> log;
};

// Page dots that remember every page they were set to, as a subclass would redraw them.
class RecordingDots : public PageControl {
  public:
    void setCurrentPage(long page) override {
        // The base class goes first, so that the list records the page the control really took and
        // not just the argument.
        PageControl::setCurrentPage(page);
        pages.push_back(currentPage());
    }
    std::vector<long> pages;
};

class BannerCarouselTest : public uitest::UiTest {
  protected:
    // Builds a 320 by 150 banner with its pages already loaded. The fixture owns the delegate and
    // the banner is handed a bare pointer to it, so `source` has to stay in place while the banner
    // may still ask it something. The delegate is set before reloadData(), because the reload is
    // what asks for the count and the images.
    std::shared_ptr<BannerCarousel> banner(long images, double interval) {
        source = std::make_unique<BannerSource>(images);
        auto b = std::make_shared<BannerCarousel>(Rect{0, 0, 320, 150});
        b->setDelegate(source.get());
        b->setAutoScrollInterval(interval);
        b->reloadData();
        return b;
    }
    std::unique_ptr<BannerSource> source;
};

TEST_F(BannerCarouselTest, PagesStandSideBySideAndAreFilledByTheDelegate) {
    auto b = banner(3, 0);
    EXPECT_EQ(source->log, (std::vector<std::string>{"load 0", "load 1", "load 2"}));
    ASSERT_EQ(b->numberOfPages(), 3);
    // Pages are laid out by index times width: page 2 starts at 2 * 320 = 640, and three pages
    // make a content width of 960.
    EXPECT_EQ(b->pageView(2)->frame(), (Rect{640, 0, 320, 150}));
    EXPECT_EQ(b->pageView(1)->image()->width(), 2);
    EXPECT_EQ(b->scrollView()->contentSize(), (Size{960, 150}));
    EXPECT_TRUE(b->scrollView()->isPagingEnabled());
    EXPECT_EQ(b->pageControl()->numberOfPages(), 3);
    // The dots take a strip 20 high along the bottom edge: 150 - 20 = 130.
    EXPECT_EQ(b->pageControl()->frame(), (Rect{0, 130, 320, 20}));
    EXPECT_EQ(b->pageView(3), nullptr);
}

TEST_F(BannerCarouselTest, TurnsOnTheClockAndWrapsAround) {
    auto dots = std::make_shared<RecordingDots>();
    auto b = banner(3, 5);
    b->setPageControl(dots);
    // Drops whatever installing the control recorded, so that the list compared below holds only
    // the turns made by the clock.
    dots->pages.clear();
    run(4.9);
    EXPECT_EQ(b->currentPage(), 0);
    run(0.1);
    EXPECT_EQ(b->currentPage(), 1);
    EXPECT_EQ(b->scrollView()->contentOffset().x, 320);
    // Ten more is two intervals of 5: page 1 turns to 2, then 2 wraps to 0.
    run(10);
    EXPECT_EQ(b->currentPage(), 0) << "after the last page comes the first";
    EXPECT_EQ(dots->pages, (std::vector<long>{1, 2, 0}));
    EXPECT_EQ(b->scrollView()->contentOffset().x, 0);
}

TEST_F(BannerCarouselTest, ADragHoldsTheTurningAndComesToRestOnAPage) {
    auto b = banner(3, 5);
    // Uses up 3 of the 5 before the drag. If the drag did not restart the interval, the old one
    // would run out 2 into the next wait and the page would already have turned.
    run(3);
    b->scrollView()->drag({500, 0});  // 1.56 pages: rests on page 2
    EXPECT_EQ(b->currentPage(), 2);
    EXPECT_EQ(b->scrollView()->contentOffset().x, 640);
    run(4.9);
    EXPECT_EQ(b->currentPage(), 2) << "the interval starts again after the drag";
    run(0.1);
    EXPECT_EQ(b->currentPage(), 0);
}

TEST_F(BannerCarouselTest, OnePageOrNoIntervalNeverTurns) {
    auto one = banner(1, 5);
    run(60);
    EXPECT_EQ(one->currentPage(), 0);
    auto still = banner(3, 0);
    run(60);
    EXPECT_EQ(still->currentPage(), 0);
    // Both banners are still alive here, so a count of zero shows that no timer was started for
    // them, not merely that one fired without effect.
    EXPECT_EQ(platform::RunLoop::main().timerCount(), 0u);
}

TEST_F(BannerCarouselTest, ATapReportsThePageShown) {
    auto b = banner(3, 5);
    EXPECT_TRUE(b->tapCurrentPage());
    run(5);
    EXPECT_TRUE(b->tapCurrentPage());
    EXPECT_EQ(source->log.back(), "tap 1");
    // Entries 0 to 2 are the three loads, so the first tap is entry 3.
    EXPECT_EQ(source->log[3], "tap 0");
}

TEST_F(BannerCarouselTest, ReloadWithFewerImagesKeepsThePageInRange) {
    auto b = banner(3, 5);
    // Stands on the last page, index 2, so that a reload with two images has to pull the current
    // page back to 1.
    b->scrollToPage(2, false);
    source->count = 2;
    b->reloadData();
    EXPECT_EQ(b->numberOfPages(), 2);
    EXPECT_EQ(b->currentPage(), 1);
    // With no images there is no page to tap, and the current page reads 0 however long the clock
    // runs.
    source->count = 0;
    b->reloadData();
    EXPECT_FALSE(b->tapCurrentPage());
    run(30);
    EXPECT_EQ(b->currentPage(), 0);
}

TEST_F(BannerCarouselTest, ABannerGoneOrItsDelegateGoneLeavesTheTimerHarmless) {
    auto b = banner(3, 5);
    source.reset();
    b->setDelegate(nullptr);
    run(6);
    b->tapCurrentPage();  // nobody to tell: nothing happens
    // This is the last reference to the banner, released while it was still turning. The zero
    // count below shows that its timer does not outlive it.
    b.reset();
    run(30);
    EXPECT_EQ(platform::RunLoop::main().timerCount(), 0u);
}

TEST_F(BannerCarouselTest, TheScreenShowsTheBannerAsItsCurrentPage) {
    auto screen = std::make_shared<ViewController>();
    auto window = show(screen);
    auto b = banner(3, 5);
    screen->view()->addSubview(b);
    ScreenInspector inspector;
    // The inspector sees the whole carousel as one image element. Its text counts pages from one,
    // whereas the delegate is given indexes from zero, so "2/3" below goes with "tap 1".
    EXPECT_EQ(inspector.snapshot().texts(ElementKind::Image),
              std::vector<std::string>{"[banner 1/3]"});
    run(5);
    ASSERT_TRUE(inspector.tap("[banner 2/3]"));
    EXPECT_EQ(source->log.back(), "tap 1");
}

// ---- device orientation ----

using UiDeviceTest = uitest::UiTest;

// Begin and end calls are counted: two begins need two ends before notices stop. An orientation
// set before the first begin is remembered but reads as Unknown until then, and beginning posts no
// notice for it.
TEST_F(UiDeviceTest, DeviceOrientationIsPostedOnlyWhileGenerating) {
    Device& device = Device::currentDevice();
    std::vector<int> seen;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        DeviceOrientationDidChangeNotification, nullptr, [&](const platform::Notification&) {
            // Reads the device instead of the notice, so the new orientation must already be in
            // place when the notice is posted.
            seen.push_back(static_cast<int>(Device::currentDevice().orientation()));
        });
    device.setOrientation(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(device.orientation(), DeviceOrientation::Unknown);
    device.beginGeneratingDeviceOrientationNotifications();
    device.beginGeneratingDeviceOrientationNotifications();
    EXPECT_EQ(device.orientation(), DeviceOrientation::LandscapeLeft);
    device.setOrientation(DeviceOrientation::LandscapeRight);
    device.setOrientation(DeviceOrientation::LandscapeRight);  // no change, no notice
    device.setOrientation(DeviceOrientation::FaceUp);
    device.endGeneratingDeviceOrientationNotifications();
    device.setOrientation(DeviceOrientation::Portrait);  // still one caller generating
    device.endGeneratingDeviceOrientationNotifications();
    device.setOrientation(DeviceOrientation::PortraitUpsideDown);
    // The three entries are LandscapeRight, FaceUp and Portrait. The repeated LandscapeRight adds
    // nothing, and PortraitUpsideDown comes after the last end.
    EXPECT_EQ(seen, (std::vector<int>{4, 5, 1}));
    EXPECT_FALSE(device.isGeneratingDeviceOrientationNotifications());
}

// ---- status bar ----

TEST_F(UiDeviceTest, TheStatusBarShowsAndHidesWithItsAnimation) {
    Application& app = Application::shared();
    app.setStatusBarHidden(true, StatusBarAnimation::Fade);
    EXPECT_TRUE(app.isStatusBarHidden());
    EXPECT_EQ(app.statusBarAnimation(), StatusBarAnimation::Fade);
    app.setStatusBarHidden(false, StatusBarAnimation::Fade);
    EXPECT_FALSE(app.isStatusBarHidden());
    EXPECT_EQ(app.statusBarAnimation(), StatusBarAnimation::Fade);
    // Leaving out the animation means None; the Fade of the earlier calls is not carried over.
    app.setStatusBarHidden(true);
    EXPECT_EQ(app.statusBarAnimation(), StatusBarAnimation::None);
}

// ---- layers ----

TEST(LayerTest, InsertsBelowASiblingOrLowest) {
    Layer parent;
    auto mask = std::make_shared<Layer>();
    auto frame = std::make_shared<Layer>();
    auto preview = std::make_shared<Layer>();
    auto stranger = std::make_shared<Layer>();
    mask->setName("mask");
    frame->setName("frame");
    preview->setName("preview");
    stranger->setName("stranger");
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& l : parent.sublayers()) out.push_back(l->name());
        return out;
    };
    parent.addSublayer(mask);
    parent.addSublayer(frame);
    // The first sublayer is the lowest, so going below `frame` means taking its index, 1, and
    // pushing it up to 2.
    parent.insertSublayerBelow(preview, frame.get());
    EXPECT_EQ(names(), (std::vector<std::string>{"mask", "preview", "frame"}));
    EXPECT_EQ(preview->superlayer(), &parent);
    parent.insertSublayerBelow(preview, mask.get());  // moves within the same parent
    EXPECT_EQ(names(), (std::vector<std::string>{"preview", "mask", "frame"}));
    // Without a sibling to go below, the layer becomes the lowest, at index 0.
    parent.insertSublayerBelow(stranger, nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"stranger", "preview", "mask", "frame"}));
    // An index past the end is brought back to the end. The layer is already a sublayer, so it
    // moves from first to last and the count stays four.
    parent.insertSublayer(stranger, 99);
    EXPECT_EQ(names(), (std::vector<std::string>{"preview", "mask", "frame", "stranger"}));
    parent.insertSublayerBelow(frame, frame.get());  // below itself: nothing changes
    EXPECT_EQ(names().size(), 4u);
}

}  // namespace
