/*
 * Builds its label and button in code, then fills in the version text once the view has loaded.
 * One configured identifier leads to the store in two ways: toComment hands a URL to the
 * application, while showAppCommentInApp loads a sheet and presents it over this page if loading
 * succeeds.
 */
#include "account/AboutAppViewController.h"

#include "core/Settings.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Bundle.h"

using namespace platform::ui;

std::string AboutAppViewController::storePageUrl() {
    return kStorePagePrefix + Settings::current().appStoreId;
}

void AboutAppViewController::loadView() {
    ViewController::loadView();
    setTitle("关于我们");
    const double W = Screen::mainScreen().bounds().size.width;
    versionLabel_ = std::make_shared<Label>(Rect{20, 180, W - 40, 24});
    versionLabel_->setTextAlignment(TextAlignment::Center);
    // Centred by halving the leftover width: with W at 320, x is (320 - 160) / 2 = 80, while the
    // label above spans 20 to 300.
    commentButton_ = std::make_shared<Button>(Rect{(W - 160) / 2, 240, 160, 40});
    commentButton_->setTitle("给我评价");
    commentButton_->addTarget(this, &AboutAppViewController::toComment,
                              ControlEvent::TouchUpInside);
    view()->addSubview(versionLabel_);
    view()->addSubview(commentButton_);
}

void AboutAppViewController::viewDidLoad() {
    versionLabel_->setText("当前版本号：" + platform::Bundle::main().shortVersion());
}

void AboutAppViewController::viewWillAppear(bool /*animated*/) {
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageTitle, kPageId);
}

void AboutAppViewController::toComment(Object* /*sender*/) {
    Application::shared().openURL(storePageUrl());
    ZamLog::LogGetLogEntity().ZamWriteClickLog("点击给我评价", kPageTitle, kPageId, std::string());
}

void AboutAppViewController::showAppCommentInApp() {
    auto sheet = std::make_shared<StoreProductViewController>();
    sheet->setDelegate(this);
    // The page is captured weakly, so a load that outlasts it presents nothing. The sheet is
    // captured strongly because no member holds it while it loads.
    std::weak_ptr<ViewController> self = weak_from_this();
    sheet->loadProductWithParameters(Settings::current().appStoreId,
                                     [self, sheet](bool result, std::optional<Error> /*error*/) {
                                         auto page = self.lock();
                                         if (!page || !result) return;
                                         page->presentViewController(sheet, true);
                                     });
}

void AboutAppViewController::productViewControllerDidFinish(StoreProductViewController* sheet) {
    if (sheet) sheet->dismissViewController(true);
}
