/*
 * Runs the home page: a banner, a grid of modules three across and a list of recommendations.
 * Notifications drive it: the finished lists make it read the modules again and start due updates,
 * a finished download queues an install, and the install's notices set the module's status.
 * Statuses live in moduleArray_, from which the grid is redrawn, while pending_ holds the package
 * being fetched or installed under the text of its module id and blocks a second start. A tap on a
 * module installs it when nothing is installed and opens it otherwise, unless work is under way or
 * has failed.
 */
#include "h5/packages/HomePageViewController.h"

#include <cmath>
#include <utility>
#include <vector>

#include "account/GBView.h"
#include "account/GetGradeInfo.h"
#include "account/GradeUtil.h"
#include "core/AlertAction.h"
#include "core/Color.h"
#include "core/InternetUtil.h"
#include "core/Settings.h"
#include "core/StringUtil.h"
#include "core/UIViewControllerAlert.h"
#include "core/ZamAESUtil.h"
#include "h5/container/InterfaceForH5.h"
#include "h5/packages/CurrentH5PackDB.h"
#include "h5/packages/DealModuleAndH5Package.h"
#include "h5/packages/FileUtil.h"
#include "h5/packages/GetRecommendRes.h"
#include "h5/packages/ModuleInfoDB.h"
#include "h5/packages/NewH5PackDB.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"
#include "platform/net/Url.h"

using namespace platform::ui;
using platform::Value;

namespace {

constexpr double kBannerHeight = 150;

std::string identity(const std::string& key) {
    return platform::UserDefaults::standard().string(key).value_or("");
}

// The test for "no such package" on what the stores and shippedEntry answer: a null, a value of
// another type and {} all count as none.
bool isEmptyRecord(const Value& record) {
    return !record.is_object() || record.empty();
}

int statusOf(const Value& module) {
    const auto it = module.find("status");
    return it == module.end() ? 0 : platform::intValue(*it);
}

// Demands an http-type scheme and a host, so relative paths, other schemes and empty texts are
// turned away before a banner image is loaded or a page is opened.
bool isWebAddress(const std::string& address) {
    const auto parts = platform::net::parseUrl(address);
    return parts && platform::net::isHttpScheme(parts->scheme) && !parts->host.empty();
}

// The shipped entry of a module, {} when none ships.
Value shippedEntry(const Value& moduleId) {
    const auto list = platform::Bundle::main().jsonResource(NewH5PackDB::kShippedList);
    if (!list || !list->is_array()) return Value::object();
    for (const Value& entry : *list) {
        // Ids are compared by their described text, the same form that keys pending_, so the
        // lookups here and there agree on what the same module is.
        if (entry.is_object() &&
            platform::describe(entry.value("moduleId", Value())) == platform::describe(moduleId))
            return entry;
    }
    return Value::object();
}

void click(const std::string& name, const Value& content) {
    ZamLog::LogGetLogEntity().ZamWriteClickLogContentDict(name, HomePageViewController::kPageTitle,
                                                          HomePageViewController::kPageId,
                                                          platform::OrderedValue(content));
}

}  // namespace

// ---- HomePageController ----

HomePageController::HomePageController(const Rect& frame) : PageControl(frame) {}

void HomePageController::setCurrentPage(long page) {
    PageControl::setCurrentPage(page);
    uploadDots();
}

// First brings the number of dots in line with the page count, then gives every dot a new image.
// The images are replaced rather than added, otherwise each page change would stack another one on
// the dot.
void HomePageController::uploadDots() {
    while (static_cast<long>(subviews().size()) > numberOfPages())
        subviews().back()->removeFromSuperview();
    while (static_cast<long>(subviews().size()) < numberOfPages()) {
        // The count of existing dots is the index of the next one: dot 0 sits at 0, dot 2 at twice
        // the dot size plus spacing.
        const double x = static_cast<double>(subviews().size()) * (kDotSize + kDotSpacing);
        addSubview(std::make_shared<View>(Rect{x, 0, kDotSize, kDotSize}));
    }
    long index = 0;
    for (const auto& dot : subviews()) {
        while (!dot->subviews().empty()) dot->subviews().back()->removeFromSuperview();
        auto image = std::make_shared<ImageView>(
            Rect{0, 0, dot->frame().size.width, dot->frame().size.height});
        image->setImage(
            platform::media::Image::named(index == currentPage() ? kFocusImage : kBlurImage));
        dot->addSubview(image);
        ++index;
    }
}

// ---- HomePageViewController ----

HomePageViewController::HomePageViewController() {
    setTitle(kPageTitle);
}

HomePageViewController::~HomePageViewController() = default;

// Rounds up to whole rows of three: 7 modules give (7 + 2) / 3 * 3 = 9 cells, 6 give 6 and none
// give 0. The cells past the last module are drawn blank by cellForItemAtIndexPath.
long HomePageViewController::cellCount(size_t moduleCount) {
    return static_cast<long>((moduleCount + 2) / 3 * 3);
}

Size HomePageViewController::cellSize(double gridWidth) {
    // Subtracting a half before rounding works as rounding down, so three cells never add up to
    // more than the grid width and stay on one row. 320 gives 106.67 - 0.5 = 106.17, hence 106;
    // 375 gives 124.5, which std::round takes up to 125, exactly a third.
    const double width = std::round(gridWidth / 3 - 0.5);
    return {width, width * 1.1};
}

// A status other than kIdle names its own label. For kIdle the label comes from the packages
// instead, and then for moduleType 1 alone: nothing installed asks for an install, a newer latest
// package offers an update, anything else shows no label.
std::optional<std::string> HomePageViewController::statusLabel(const Value& module,
                                                               const Value& installed,
                                                               const Value& latest) {
    switch (statusOf(module)) {
        case kIdle:
            if (platform::integerValue(module.value("moduleType", Value())) != 1)
                return std::nullopt;
            if (isEmptyRecord(installed)) return kInstallLabel;
            // A result of 1 means latest is the newer one: 1.0.3 against an installed 1.0.2 gives
            // the update label, equal versions give none.
            if (!isEmptyRecord(latest) &&
                StringUtil::compareVersion(StringUtil::textOf(latest, "packVersion"),
                                           StringUtil::textOf(installed, "packVersion")) == 1)
                return kUpdateLabel;
            return std::nullopt;
        case kDownloading:
            return std::string("正在下载");
        case kDownloadFailed:
            return std::string("下载失败");
        case kDownloaded:
            return std::string("下载成功");
        case kInstalling:
            return std::string("正在安装");
        case kInstallFailed:
            return std::string("安装失败");
        default:
            return std::nullopt;
    }
}

std::string HomePageViewController::openerAddress(const std::string& address) {
    // Keeps a query that is already there: an address ending in "?x=1" gains "&" before the
    // marker, one without "?" gains "?".
    return address + (address.find('?') != std::string::npos ? "&" : "?") + kOpenerMarker + "=" +
           kPageId;
}

// The page must be held by a shared_ptr when this is called, as shared_from_this requires. The
// cast goes through the page's own type because the controller base and CustomDelegate are not
// related to each other. The weak result means that a download holding it does not keep the page
// alive.
std::weak_ptr<CustomDelegate> HomePageViewController::delegateSelf() {
    return std::static_pointer_cast<CustomDelegate>(
        std::static_pointer_cast<HomePageViewController>(shared_from_this()));
}

// A module that is not in the list answers 0, the same as one without a status.
int HomePageViewController::moduleStatus(const Value& moduleId) const {
    for (const Value& module : moduleArray_) {
        if (platform::describe(module.value("moduleId", Value())) == platform::describe(moduleId))
            return statusOf(module);
    }
    return 0;
}

void HomePageViewController::loadView() {
    ViewController::loadView();
    const double width = view()->bounds().size.width;
    const double height = view()->bounds().size.height;
    banner_ = std::make_shared<BannerCarousel>(Rect{0, 0, width, kBannerHeight});
    auto layout = std::make_shared<CollectionViewFlowLayout>();
    layout->setMinimumInteritemSpacing(0);
    layout->setMinimumLineSpacing(0);
    // Room for three rows. At a width of 320 a cell is 106 by 116.6, so the grid takes 349.8 and
    // the table below gets what is left of the height after that and the banner.
    const double gridHeight = cellSize(width).height * 3;
    collectionView_ =
        std::make_shared<CollectionView>(Rect{0, kBannerHeight, width, gridHeight}, layout);
    // The factory builds the empty views once per cell. cellForItemAtIndexPath finds them again by
    // tag and fills them, so a tag changed here must change there too.
    collectionView_->registerCellFactory(kModuleCell, [] {
        auto cell = std::make_shared<CollectionViewCell>();
        auto image = std::make_shared<ImageView>(Rect{30, 15, 45, 45});
        image->setTag(kImageTag);
        auto name = std::make_shared<Label>(Rect{0, 65, 106, 20});
        name->setTag(kNameTag);
        name->setTextAlignment(TextAlignment::Center);
        auto status = std::make_shared<Label>(Rect{0, 88, 106, 18});
        status->setTag(kStatusTag);
        status->setTextAlignment(TextAlignment::Center);
        status->setFont(Font::systemFontOfSize(12));
        for (const std::shared_ptr<View>& v :
             std::vector<std::shared_ptr<View>>{image, name, status})
            cell->contentView()->addSubview(v);
        return cell;
    });
    tableView_ = std::make_shared<TableView>(
        Rect{0, kBannerHeight + gridHeight, width, height - kBannerHeight - gridHeight});
    // Tags 1, 2 and 3 are the mark, title and content that cellForRowAtIndexPath looks up.
    tableView_->registerCellFactory(kRecommendCell, [] {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kRecommendCell);
        auto mark = std::make_shared<View>(Rect{10, 20, 8, 20});
        mark->setTag(1);
        auto title = std::make_shared<Label>(Rect{28, 6, 300, 24});
        title->setTag(2);
        auto content = std::make_shared<Label>(Rect{28, 32, 300, 20});
        content->setTag(3);
        for (const std::shared_ptr<View>& v :
             std::vector<std::shared_ptr<View>>{mark, title, content})
            cell->contentView()->addSubview(v);
        return cell;
    });
    view()->addSubview(banner_);
    view()->addSubview(collectionView_);
    view()->addSubview(tableView_);
}

void HomePageViewController::viewDidLoad() {
    const platform::ui::Color green = ::Color::colorWithHexString("68c14a");
    if (auto* navigation = navigationController()) {
        navigation->navigationBar().setBarTintColor(green);
        navigation->view()->setBackgroundColor(green);
        TextAttributes title;
        title.color = platform::ui::Color::colorWithWhite(1);
        navigation->navigationBar().setTitleTextAttributes(title);
    }
    // The stores must be set before reloadModules, which reads the module store at once, and
    // before the grid gets its data source, since filling a cell asks both package stores.
    moduleInfoDB_ = &ModuleInfoDB::moduleInfoDBInstance();
    curH5PackDB_ = &CurrentH5PackDB::currentH5PackDBInstance();
    h5PackDB_ = &NewH5PackDB::newH5PackDBInstance();
    adUrlArray_ = Value::array();
    adResArray_ = Value::array();
    recResArray_ = Value::array();
    reloadModules();
    collectionView_->setDataSource(this);
    collectionView_->setDelegate(this);

    banner_->setDelegate(this);
    banner_->setAutoScrollInterval(5);
    auto dots = std::make_shared<HomePageController>(
        Rect{0, kBannerHeight - 20, banner_->bounds().size.width, 20});
    banner_->setPageControl(dots);
    banner_->setShowsPageControl(true);
    // The banner and the table stay hidden until their first notification arrives, so no empty
    // frames show while the data is being fetched.
    banner_->setHidden(true);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->setHidden(true);

    // Pending work ends with its install, and the module's status follows, whichever screen
    // shows then.
    installEndObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        DealModuleAndH5Package::kInstallStatusNotification, nullptr,
        [this](const platform::Notification& notification) {
            const Value& info = notification.object;
            // The notice that an install has begun keeps the pending entry; success and failure
            // both drop it. Dropping it comes before the status is set, so a tap on a module
            // marked as failed finds nothing pending and can start over.
            const int flag = platform::intValue(info.value("installFlag", Value()));
            if (flag != DealModuleAndH5Package::kInstalling)
                pending_.erase(platform::describe(info.value("moduleId", Value())));
            dealUnzipH5PackAfter(notification);
        });
}

void HomePageViewController::reloadModules() {
    moduleArray_ = moduleInfoDB_->getAllModuleInfo(identity("bektUserType"));
    // Anything but an array is replaced by an empty one, so the loops and counts elsewhere need no
    // check of their own.
    if (!moduleArray_.is_array()) moduleArray_ = Value::array();
    collectionView_->reloadData();
}

void HomePageViewController::viewWillAppear(bool animated) {
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(false, animated);
    auto& center = platform::NotificationCenter::defaultCenter();
    // These four observers are in place before the requests further down go out, so an answer
    // cannot arrive unheard.
    listsObserver_ =
        center.addObserver(DealModuleAndH5Package::kListsNotification, nullptr,
                           [this](const platform::Notification& n) { dealModuleAndH5After(n); });
    adObserver_ = center.addObserver(
        GetRecommendRes::kAdNotification, nullptr,
        [this](const platform::Notification& n) { dealAdResAfterNotification(n); });
    recommendObserver_ = center.addObserver(
        GetRecommendRes::kRecommendNotification, nullptr,
        [this](const platform::Notification& n) { dealRecommendResAfterNotification(n); });
    gradeObserver_ =
        center.addObserver(kGradeInfoNotification, nullptr,
                           [this](const platform::Notification& n) { deslGradeInfoAfter(n); });
    checkRecommendRes();
    // Exactly "0" asks for the lists; a flag that was never set does not. The grade check below
    // works the other way round: anything but "1", a missing flag included, sends the request.
    if (platform::UserDefaults::standard().string(DealModuleAndH5Package::kRefreshFlag) == "0") {
        // The keys are those that getModuleAndH5InfoFromService reads. Values missing from the
        // defaults or the bundle go as empty texts, because a key left out would be sent as
        // "(null)".
        const Value params = {
            {"webId", identity("webId")},
            {"orgId", identity("orgId")},
            {"versionCode", platform::Bundle::main().infoValue("CFBundleVersion").value_or("")},
            {"iOSAPILevel", Settings::current().device.systemVersion}};
        DealModuleAndH5Package::getModuleAndH5InfoFromService(params);
    }
    if (platform::UserDefaults::standard().string(GetGradeInfo::kRefreshFlag).value_or("") != "1") {
        GetGradeInfo fetch;
        fetch.getGradeInfo();
    }
    ZamAESUtil::checkRefresh();
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageTitle, kPageId);
}

// Drops what viewWillAppear registered. installEndObserver_ is left in place on purpose of its
// scope: installs go on while another screen shows, and pending_ must still be cleared when they
// end.
void HomePageViewController::viewWillDisappear(bool /*animated*/) {
    listsObserver_.reset();
    adObserver_.reset();
    recommendObserver_.reset();
    gradeObserver_.reset();
}

// ---- lists, downloads and installs ----

void HomePageViewController::dealModuleAndH5After(const platform::Notification& /*notification*/) {
    reloadModules();
    // The loop runs over a copy because starting a download writes the new status into
    // moduleArray_.
    const Value modules = moduleArray_;
    for (const Value& module : modules)
        updateCheckAndDownLoad(module.value("moduleId", Value()), false);
    // Module id 0 is checked too, whether or not the list has a module with that id; without one,
    // its status changes find no row to mark.
    updateCheckAndDownLoad(Value(0), false);
}

// Handles updates alone: both an installed and a latest package must exist, and a first install
// goes through installOrDownload. moduleClicked tells a tap from the automatic check after a list
// fetch, and lifts the Wi-Fi condition.
void HomePageViewController::updateCheckAndDownLoad(const Value& moduleId, bool moduleClicked) {
    const Value installed = curH5PackDB_->getCurrentPackInfoByModuleId(moduleId);
    const Value latest = h5PackDB_->getNewPackInfoByModuleId(moduleId);
    if (isEmptyRecord(installed) || isEmptyRecord(latest)) return;
    // Below 1 covers equal as well as older: latest 1.0.2 against installed 1.0.2 stops here, and
    // so does 1.0.1.
    if (StringUtil::compareVersion(StringUtil::textOf(latest, "packVersion"),
                                   StringUtil::textOf(installed, "packVersion")) < 1)
        return;
    const bool noHint = platform::intValue(latest.value("downloadTip", Value())) == 0;
    // A download the service marks as large waits for Wi-Fi unless the user asked for it.
    if (!moduleClicked && !noHint && InternetUtil::getNetWorkType() != 1) return;
    startDownload(moduleId, latest);
}

void HomePageViewController::startDownload(const Value& moduleId, const Value& latest) {
    const std::string key = platform::describe(moduleId);
    if (pending_.count(key)) return;
    // Entered before the download is asked for, so downloadResult finds the package however soon
    // it is called, and a second call for the same module returns at the guard above. The whole
    // record is kept because the install later needs its version, type and md5.
    pending_[key] = latest;
    notifyModule(moduleId, kDownloading);
    FileUtil::downloadOffPkg(StringUtil::textOf(latest, "packUrl"), moduleId,
                             StringUtil::textOf(latest, "packVersion"), delegateSelf());
}

// Both ways to an install end here: the shipped archive and the finished download. The pending
// entry is set, or set again, and stays until the observer from viewDidLoad hears that the install
// has ended.
void HomePageViewController::queueInstall(const Value& moduleId, const Value& package,
                                          int64_t source) {
    pending_[platform::describe(moduleId)] = package;
    DealModuleAndH5Package::installH5PackThread(
        moduleId, StringUtil::textOf(package, "packVersion"), package.value("packType", Value(0)),
        source, StringUtil::textOf(package, "md5ForPack"));
}

// The way to a package for a module that has none, and the retry after a failed install. It does
// nothing when work is pending or the store knows no latest package.
void HomePageViewController::installOrDownload(const Value& moduleId) {
    if (pending_.count(platform::describe(moduleId))) return;
    const Value latest = h5PackDB_->getNewPackInfoByModuleId(moduleId);
    if (isEmptyRecord(latest)) return;
    const Value shipped = shippedEntry(moduleId);
    // The shipped archive saves a download, but only if it is the very package the service lists:
    // version and md5 must both match. With 1.0.2 shipped and 1.0.3 listed, or the same version
    // with another md5, the package is downloaded.
    if (!isEmptyRecord(shipped) &&
        StringUtil::textOf(shipped, "packVersion") == StringUtil::textOf(latest, "packVersion") &&
        StringUtil::textOf(shipped, "md5ForPack") == StringUtil::textOf(latest, "md5ForPack")) {
        queueInstall(moduleId, latest, DealModuleAndH5Package::kSourceShipped);
        return;
    }
    // Without an address there is nothing to fetch, so the module keeps its status and no pending
    // entry is made.
    if (!StringUtil::textOf(latest, "packUrl").empty()) startDownload(moduleId, latest);
}

void HomePageViewController::downloadResult(const Value& result) {
    // The result dictionary spells this key "modleId", unlike the "moduleId" used by the stores
    // and the install notice. The lookup has to match it letter for letter.
    const Value moduleId = result.value("modleId", Value());
    const std::string key = platform::describe(moduleId);
    // The code is compared as text, and a result without "rc" does not equal "0", so it counts as
    // failed. Failure drops the pending entry, which lets a tap try again; success keeps it, so
    // the module remains blocked through the install.
    if (platform::describeKey(result, "rc") != "0") {
        pending_.erase(key);
        notifyModule(moduleId, kDownloadFailed);
        return;
    }
    notifyModule(moduleId, kDownloaded);
    const auto it = pending_.find(key);
    // The version that was downloaded, whatever the store says by now.
    const Value package =
        it != pending_.end() ? it->second : h5PackDB_->getNewPackInfoByModuleId(moduleId);
    queueInstall(moduleId, package, DealModuleAndH5Package::kSourceDownloaded);
}

void HomePageViewController::dealUnzipH5PackAfter(const platform::Notification& notification) {
    const Value& info = notification.object;
    const int flag = platform::intValue(info.value("installFlag", Value()));
    // A finished install goes back to kIdle, not to a state of its own, so statusLabel again
    // decides by comparing versions. Any flag other than the two named counts as a failed install.
    const int status = flag == DealModuleAndH5Package::kInstalling  ? kInstalling
                       : flag == DealModuleAndH5Package::kInstalled ? kIdle
                                                                    : kInstallFailed;
    notifyModule(info.value("moduleId", Value()), status);
}

// Labels are worked out when a cell is filled, so a new status shows only after the grid reloads.
void HomePageViewController::notifyModule(const Value& moduleId, int status) {
    setModuleStatus(moduleId, status);
    collectionView_->reloadData();
}

void HomePageViewController::setModuleStatus(const Value& moduleId, int status) {
    // Marks every row with this id and does not stop at the first; an id without a row changes
    // nothing.
    for (Value& module : moduleArray_) {
        if (platform::describe(module.value("moduleId", Value())) == platform::describe(moduleId))
            module["status"] = status;
    }
}

// ---- banner and recommendations ----

void HomePageViewController::dealAdResAfterNotification(
    const platform::Notification& notification) {
    const Value& info = notification.object;
    const auto urls = info.find("adUrlArray");
    const auto targets = info.find("adResArray");
    // The two arrays run in parallel: the image at an index belongs to the target at the same
    // index, which onClickRes opens. Either one missing or not an array becomes empty, so old
    // entries do not linger beside new ones.
    adUrlArray_ = urls != info.end() && urls->is_array() ? *urls : Value::array();
    adResArray_ = targets != info.end() && targets->is_array() ? *targets : Value::array();
    banner_->setHidden(false);
    banner_->reloadData();
}

void HomePageViewController::dealRecommendResAfterNotification(
    const platform::Notification& notification) {
    recResArray_ = notification.object.is_array() ? notification.object : Value::array();
    tableView_->setHidden(false);
    tableView_->reloadData();
}

void HomePageViewController::checkRecommendRes() {
    const std::string webId = identity("webId");
    auto& defaults = platform::UserDefaults::standard();
    kGradeId_ = defaults.integer("gradeId_" + webId);
    kBookversionId_ = defaults.integer("bookVersion_" + webId);
    // The service is sent the result of getVGradeIdByGradeId, not the stored grade id, and the
    // comparison below uses that same converted value.
    const std::string grade = std::to_string(GradeUtil::getVGradeIdByGradeId(kGradeId_));
    const std::string edition = std::to_string(kBookversionId_);
    // Showing the page again with an unchanged grade and edition sends nothing. The pair is
    // remembered when the request goes out, not when the answer arrives.
    if (lastResGradeId_ == grade && lastResBookVersion_ == edition) return;
    lastResGradeId_ = grade;
    lastResBookVersion_ = edition;
    GetRecommendRes::getRecommendRes(
        {{"gradeId", grade}, {"webId", webId}, {"bookVersion", edition}});
}

void HomePageViewController::deslGradeInfoAfter(const platform::Notification& /*notification*/) {
    auto& defaults = platform::UserDefaults::standard();
    const std::string webId = identity("webId");
    const std::string gradeKey = "gradeId_" + webId;
    const std::string editionKey = "bookVersion_" + webId;
    // A key that is absent leaves the member as it was, rather than taking whatever integer()
    // answers for a missing entry.
    if (defaults.contains(gradeKey)) kGradeId_ = defaults.integer(gradeKey);
    if (defaults.contains(editionKey)) kBookversionId_ = defaults.integer(editionKey);
    // A grade and edition that are both non-negative are kept, unless the grade is the
    // unrestricted one. Otherwise the defaults below are stored and the picker is shown.
    if (kGradeId_ >= 0 && kBookversionId_ >= 0 && kGradeId_ != GradeUtil::getGradeIdByName("不限"))
        return;
    kGradeId_ = GradeUtil::getGradeIdByName("七年级");
    kBookversionId_ = GradeUtil::getBookVersionIdBybvCodeName(std::string("RJ"));
    // Stored before the picker appears, so checkRecommendRes has a usable pair even while the user
    // has not confirmed a choice.
    defaults.setString(gradeKey, std::to_string(kGradeId_));
    defaults.setString(editionKey, std::to_string(kBookversionId_));
    // The picker lies over the whole navigation view and removes itself when confirmed.
    if (auto* nav = navigationController()) {
        auto picker = GBView::initWithFrame(nav->view()->bounds());
        picker->initGBView();
        nav->view()->addSubview(picker);
    }
}

// Serves both lists: identify 1 means the recommendations, any other value the banner targets.
void HomePageViewController::onClickRes(long index, int identify) {
    const Value& list = identify == 1 ? recResArray_ : adResArray_;
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one. The upper bound also matters for the banner, whose page count comes from the images and
    // not from the targets.
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return;
    const Value entry = list[static_cast<size_t>(index)];
    click(identify == 1 ? "点击首页推荐列表" : "点击首页广告位", entry);
    const int recType = platform::intValue(entry.value("recType", Value()));
    // Type 0 has no page to open and shows its message in an alert. Type 1 opens the video scene,
    // and every other type the web scene.
    if (recType == 0) {
        UIViewControllerAlert::showAlert(
            this, AlertTypeAlert, std::string("推荐信息"), StringUtil::textOf(entry, "msgContent"),
            nullptr, {::AlertAction(std::string("确定"), AlertActionTypeCancel, nullptr)});
        return;
    }
    openAddress(recType == 1 ? "videoPlayVC" : "webViewVC", StringUtil::textOf(entry, "url"));
}

void HomePageViewController::openAddress(const std::string& scene, const std::string& address) {
    // An address that is not a web address is dropped without a message to the user.
    if (!isWebAddress(address)) return;
    InterfaceForH5::pushScene(scene, openerAddress(address), this);
}

// The meaning of moduleEntrance depends on the type: a web address for 1, the name of a segue for
// 2. Other types open nothing.
void HomePageViewController::openModule(const Value& module) {
    const int64_t type = platform::integerValue(module.value("moduleType", Value()));
    const std::string entrance = StringUtil::textOf(module, "moduleEntrance");
    if (type == 1) {
        openAddress("webViewVC", entrance);
    } else if (type == 2) {
        // The segue name is data, not a constant of the app, so an exception from performing it is
        // recorded and the page stays as it is.
        try {
            performSegueWithIdentifier(entrance, this);
        } catch (const platform::Exception& exception) {
            ZamLog::saveException(exception);
        }
    }
}

// ---- grid ----

long HomePageViewController::numberOfItemsInSection(CollectionView* /*collectionView*/,
                                                    long /*section*/) {
    return cellCount(moduleArray_.size());
}

Size HomePageViewController::sizeForItemAtIndexPath(CollectionView* collectionView,
                                                    CollectionViewFlowLayout* /*layout*/,
                                                    const IndexPath& /*indexPath*/) {
    // The same function sizes the grid in loadView; the two must agree for three rows to fit
    // exactly.
    return cellSize(collectionView->bounds().size.width);
}

std::shared_ptr<CollectionViewCell> HomePageViewController::cellForItemAtIndexPath(
    CollectionView* collectionView, const IndexPath& indexPath) {
    // Cells are reused, so whatever an earlier module left in one must be overwritten on each path
    // below, including the blank one.
    auto cell = collectionView->dequeueReusableCellWithReuseIdentifier(kModuleCell, indexPath);
    cell->layer().setBorderWidth(1);
    cell->layer().setBorderColor(::Color::colorWithHexString("e9e9e9"));
    auto image = cell->contentView()->viewWithTag<ImageView>(kImageTag);
    auto name = cell->contentView()->viewWithTag<Label>(kNameTag);
    auto status = cell->contentView()->viewWithTag<Label>(kStatusTag);
    const size_t index = static_cast<size_t>(indexPath.item());
    // A filler cell of the last row: with 7 modules, indexes 7 and 8 come here. It keeps its
    // border but loses the image, name and status.
    if (index >= moduleArray_.size()) {
        image->setImage(nullptr);
        name->setText("");
        status->setHidden(true);
        return cell;
    }
    // A reference, not a copy, because the status may be written back into moduleArray_ below.
    Value& module = moduleArray_[index];
    image->setImageWithURL(StringUtil::textOf(module, "moduleLogoUrl"), nullptr);
    name->setText(StringUtil::textOf(module, "moduleName"));
    name->setTextColor(::Color::colorWithHexString("#717171"));
    Value installed = Value::object();
    Value latest = Value::object();
    if (platform::integerValue(module.value("moduleType", Value())) == 1) {
        const Value moduleId = module.value("moduleId", Value());
        installed = curH5PackDB_->getCurrentPackInfoByModuleId(moduleId);
        latest = h5PackDB_->getNewPackInfoByModuleId(moduleId);
        // With nothing installed the row returns to kIdle, which makes statusLabel give the
        // install label. A further tap then reaches installOrDownload, where the pending entry and
        // not the status prevents a second start.
        if (isEmptyRecord(installed)) module["status"] = kIdle;
    }
    const auto label = statusLabel(module, installed, latest);
    status->setText(label.value_or(""));
    // Set both ways, since a reused cell may have been hidden or shown before.
    status->setHidden(!label);
    return cell;
}

void HomePageViewController::didSelectItemAtIndexPath(CollectionView* /*collectionView*/,
                                                      const IndexPath& indexPath) {
    const size_t index = static_cast<size_t>(indexPath.item());
    // Blank filler cells can be tapped too; they have no module and are ignored before the click
    // is recorded.
    if (index >= moduleArray_.size()) return;
    // Copied, because the calls below can change statuses in moduleArray_ while the tap is still
    // being handled.
    const Value module = moduleArray_[index];
    const Value moduleId = module.value("moduleId", Value());
    click("点击首页模块",
          {{"moduleName", module.value("moduleName", Value())}, {"moduleId", moduleId}});
    const bool h5 = platform::integerValue(module.value("moduleType", Value())) == 1;
    const bool nothingInstalled =
        h5 && isEmptyRecord(curH5PackDB_->getCurrentPackInfoByModuleId(moduleId));
    switch (statusOf(module)) {
        // Work is under way, so the tap does nothing, even if an older package is installed and
        // could be opened.
        case kDownloading:
        case kDownloaded:
        case kInstalling:
            return;
        case kDownloadFailed:
            // With an installed package this is a failed update, so the versions are compared
            // again, and true lets it run without Wi-Fi. With none it is a failed first install,
            // which updateCheckAndDownLoad would turn away for lack of an installed record.
            if (nothingInstalled) {
                installOrDownload(moduleId);
            } else {
                updateCheckAndDownLoad(moduleId, true);
            }
            return;
        case kInstallFailed: {
            // The failed archive is gone: fetch the package again.
            const std::string key = platform::describe(moduleId);
            if (pending_.count(key)) return;
            installOrDownload(moduleId);
            return;
        }
        default:
            break;
    }
    // An installed module opens as it is, even while its label offers an update: a tap reaches the
    // update check only after a failed download, and otherwise the list notification starts it.
    if (nothingInstalled) {
        installOrDownload(moduleId);
        return;
    }
    openModule(module);
}

// ---- recommendation list ----

long HomePageViewController::numberOfRowsInSection(TableView* /*tableView*/, long /*section*/) {
    return static_cast<long>(recResArray_.size());
}

std::shared_ptr<TableViewCell> HomePageViewController::cellForRowAtIndexPath(
    TableView* tableView, const IndexPath& indexPath) {
    auto cell = tableView->dequeueReusableCellWithIdentifier(kRecommendCell);
    const size_t row = static_cast<size_t>(indexPath.row);
    // The row may be past the end of the list, in which case the cell is returned unfilled instead
    // of reading outside the array.
    if (row >= recResArray_.size()) return cell;
    const Value& entry = recResArray_[row];
    static const char* const kMarks[] = {"#fe8966", "#ffcd43", "#65de89"};
    // The three colours repeat down the list: row 4 takes 4 % 3 = 1, the second one.
    cell->contentView()->viewWithTag(1)->setBackgroundColor(
        ::Color::colorWithHexString(kMarks[row % 3]));
    cell->contentView()->viewWithTag<Label>(2)->setText(StringUtil::textOf(entry, "title"));
    auto content = cell->contentView()->viewWithTag<Label>(3);
    content->setText(StringUtil::textOf(entry, "msgContent"));
    content->setTextColor(::Color::colorWithHexString("#595858"));
    return cell;
}

void HomePageViewController::didSelectRowAtIndexPath(TableView* tableView,
                                                     const IndexPath& indexPath) {
    tableView->deselectRowAtIndexPath(indexPath, true);
    onClickRes(indexPath.row, 1);
}

// ---- banner ----

long HomePageViewController::numberOfImagesInBanner(BannerCarousel& /*banner*/) {
    // The pages are counted from the images, so a target without an image cannot be reached.
    return static_cast<long>(adUrlArray_.size());
}

void HomePageViewController::bannerLoadImage(BannerCarousel& /*banner*/, long index,
                                             ImageView& imageView) {
    if (index < 0 || static_cast<size_t>(index) >= adUrlArray_.size()) return;
    const std::string url = platform::describe(adUrlArray_[static_cast<size_t>(index)]);
    // An entry that is no web address loads nothing, but its page still counts and can be tapped.
    if (isWebAddress(url)) imageView.setImageWithURL(url, nullptr);
}

void HomePageViewController::bannerDidTapImage(BannerCarousel& /*banner*/, long index) {
    // 0 makes onClickRes look in adResArray_, at the same index as the tapped image.
    onClickRes(index, 0);
}
