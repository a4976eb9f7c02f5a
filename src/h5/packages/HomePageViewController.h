#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "h5/packages/CustomDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/BannerCarousel.h"
#include "platform/ui/UI.h"

class ModuleInfoDB;
class CurrentH5PackDB;
class NewH5PackDB;

// The banner's page dots: each dot view shows "dot_focus" for the current page and "dot_blur"
// for the others.
class HomePageController : public platform::ui::PageControl {
  public:
    static inline const std::string kFocusImage = "dot_focus";
    static inline const std::string kBlurImage = "dot_blur";
    static constexpr double kDotSize = 7;
    static constexpr double kDotSpacing = 9;

    explicit HomePageController(const platform::ui::Rect& frame);
    void setCurrentPage(long page) override;
    // One dot view per page, each redrawn with its image.
    void uploadDots();
};

// The home page: the identity's modules as a grid with a status label each, a banner of ads and
// a list of recommended resources. It starts the once-per-login fetch of the module and package
// lists, downloads newer packages, hands them to the installer and opens a module on tap (an H5
// module in the web container, a native one by its segue). Main thread.
//
// Module status ("status" in a module record, in memory only): 0 idle, 11 downloading, 12
// download failed, 13 downloaded and install queued, 21 installing, 22 install failed.
// One download-and-install runs per module at a time, and the install takes the version that was
// downloaded. A module with nothing installed installs its shipped package when the shipped entry
// is the latest version, and otherwise downloads the latest; a tap on a failed install downloads
// again. Install statuses are followed while the page is off screen too, so a module whose install
// ended meanwhile is not left "正在安装". Only http and https addresses are opened.
class HomePageViewController : public platform::ui::ViewController,
                               public platform::ui::CollectionViewDataSource,
                               public platform::ui::CollectionViewDelegateFlowLayout,
                               public platform::ui::TableViewDataSource,
                               public platform::ui::TableViewDelegate,
                               public platform::ui::BannerCarouselDelegate,
                               public CustomDelegate {
  public:
    static inline const std::string kPageId = "homePage.view";
    static inline const std::string kPageTitle = "首页";
    static inline const std::string kModuleCell = "HomeModuleCell";
    static inline const std::string kRecommendCell = "RecommendResCell";
    static inline const std::string kOpenerMarker = "_rf_";
    static inline const std::string kGradeInfoNotification = "DealGradeInfoAfterNotification";
    static inline const std::string kInstallLabel = "安装";
    static inline const std::string kUpdateLabel = "更新";
    static constexpr long kImageTag = 1;
    static constexpr long kNameTag = 2;
    static constexpr long kStatusTag = 3;

    static constexpr int kIdle = 0;
    static constexpr int kDownloading = 11;
    static constexpr int kDownloadFailed = 12;
    static constexpr int kDownloaded = 13;
    static constexpr int kInstalling = 21;
    static constexpr int kInstallFailed = 22;

    HomePageViewController();
    ~HomePageViewController() override;

    // ---- the grid's rules ----
    // The module count rounded up to a multiple of 3.
    static long cellCount(size_t moduleCount);
    // Width: a third of the grid less 0.5, rounded half away from zero; height 1.1 times that.
    static platform::ui::Size cellSize(double gridWidth);
    // The status label of a module: nothing when hidden. `installed` and `latest` are the
    // module's package records ({} when none).
    static std::optional<std::string> statusLabel(const platform::Value& module,
                                                  const platform::Value& installed,
                                                  const platform::Value& latest);
    // `address` with "_rf_=homePage.view" after "?" or "&".
    static std::string openerAddress(const std::string& address);

    const platform::Value& moduleArray() const { return moduleArray_; }
    const platform::Value& adUrlArray() const { return adUrlArray_; }
    const platform::Value& adResArray() const { return adResArray_; }
    const platform::Value& recResArray() const { return recResArray_; }
    int64_t kGradeId() const { return kGradeId_; }
    int64_t kBookversionId() const { return kBookversionId_; }
    const std::shared_ptr<platform::ui::CollectionView>& collectionView() const {
        return collectionView_;
    }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<platform::ui::BannerCarousel>& bannerView() const { return banner_; }
    // The status of the module (0 when it has none or there is no such module).
    int moduleStatus(const platform::Value& moduleId) const;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void dealModuleAndH5After(const platform::Notification& notification);
    void dealUnzipH5PackAfter(const platform::Notification& notification);
    void downloadResult(const platform::Value& result) override;
    void dealAdResAfterNotification(const platform::Notification& notification);
    void dealRecommendResAfterNotification(const platform::Notification& notification);
    void deslGradeInfoAfter(const platform::Notification& notification);
    void checkRecommendRes();
    void updateCheckAndDownLoad(const platform::Value& moduleId, bool moduleClicked);
    void notifyModule(const platform::Value& moduleId, int status);
    void setModuleStatus(const platform::Value& moduleId, int status);
    void onClickRes(long index, int identify);

    // ---- grid ----
    long numberOfItemsInSection(platform::ui::CollectionView* collectionView,
                                long section) override;
    platform::ui::Size sizeForItemAtIndexPath(platform::ui::CollectionView* collectionView,
                                              platform::ui::CollectionViewFlowLayout* layout,
                                              const platform::ui::IndexPath& indexPath) override;
    std::shared_ptr<platform::ui::CollectionViewCell> cellForItemAtIndexPath(
        platform::ui::CollectionView* collectionView,
        const platform::ui::IndexPath& indexPath) override;
    void didSelectItemAtIndexPath(platform::ui::CollectionView* collectionView,
                                  const platform::ui::IndexPath& indexPath) override;

    // ---- recommendation list ----
    long numberOfRowsInSection(platform::ui::TableView* tableView, long section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(
        platform::ui::TableView* tableView, const platform::ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(platform::ui::TableView* tableView,
                                 const platform::ui::IndexPath& indexPath) override;

    // ---- banner ----
    long numberOfImagesInBanner(platform::ui::BannerCarousel& banner) override;
    void bannerLoadImage(platform::ui::BannerCarousel& banner, long index,
                         platform::ui::ImageView& imageView) override;
    void bannerDidTapImage(platform::ui::BannerCarousel& banner, long index) override;

  private:
    void reloadModules();
    // Installs the shipped package when it is the latest version, else downloads the latest.
    void installOrDownload(const platform::Value& moduleId);
    void startDownload(const platform::Value& moduleId, const platform::Value& latest);
    void queueInstall(const platform::Value& moduleId, const platform::Value& package,
                      int64_t source);
    void openModule(const platform::Value& module);
    void openAddress(const std::string& scene, const std::string& address);
    std::weak_ptr<CustomDelegate> delegateSelf();

    platform::Value moduleArray_ = platform::Value::array();
    ModuleInfoDB* moduleInfoDB_ = nullptr;
    CurrentH5PackDB* curH5PackDB_ = nullptr;
    NewH5PackDB* h5PackDB_ = nullptr;
    platform::Value adUrlArray_ = platform::Value::array();
    platform::Value adResArray_ = platform::Value::array();
    platform::Value recResArray_ = platform::Value::array();
    int64_t kGradeId_ = 0;
    int64_t kBookversionId_ = 0;
    std::optional<std::string> lastResGradeId_;
    std::optional<std::string> lastResBookVersion_;
    // The package each module is downloading or installing, by module id text.
    std::map<std::string, platform::Value> pending_;

    std::shared_ptr<platform::ui::CollectionView> collectionView_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<platform::ui::BannerCarousel> banner_;
    platform::ObserverToken listsObserver_;
    platform::ObserverToken adObserver_;
    platform::ObserverToken recommendObserver_;
    platform::ObserverToken gradeObserver_;
    // Install statuses, heard for the screen's life: an install that ends while another tab
    // shows still ends the module's pending work and sets its status.
    platform::ObserverToken installEndObserver_;
};
