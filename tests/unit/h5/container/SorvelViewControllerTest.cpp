#include <gtest/gtest.h>

#include "h5/container/H5PageScreen.h"
#include "h5/container/SorvelViewController.h"
#include "platform/media/MediaAccess.h"
#include "platform/media/QrCodeImage.h"
#include "standin/EventFixtures.h"
#include "support/LogCapture.h"
#include "unit/h5/container/H5ContainerTestSupport.h"

namespace {

using platform::media::kMetadataObjectTypeEAN13Code;
using platform::media::kMetadataObjectTypeQRCode;
using platform::media::MetadataObject;
using platform::ui::CustomAlertDialog;
using platform::ui::Label;
using platform::ui::Rect;

// Every label text under `view`, depth first.
void labelsOf(const platform::ui::View& view, std::vector<std::string>& out) {
    if (auto* label = dynamic_cast<const Label*>(&view)) out.push_back(label->text());
    for (const auto& sub : view.subviews()) labelsOf(*sub, out);
}

// The body of the dialog on top ("" when none).
std::string dialogText() {
    const auto dialogs = CustomAlertDialog::visibleDialogs();
    if (dialogs.empty()) return "";
    std::vector<std::string> labels;
    labelsOf(*dialogs.back()->containerView(), labels);
    return labels.size() > 1 ? labels[1] : "";
}

std::vector<std::string> dialogButtons() {
    const auto dialogs = CustomAlertDialog::visibleDialogs();
    return dialogs.empty() ? std::vector<std::string>{} : dialogs.back()->buttonTitles();
}

// The video page as the scanner sees it: a screen that takes its address.
class StubVideoPage : public platform::ui::ViewController, public H5PageScreen {
  public:
    void setPathStr(std::string pathStr) override { path_ = std::move(pathStr); }
    const std::string& pathStr() const override { return path_; }

  private:
    std::string path_;
};

class SorvelViewControllerTest : public h5test::H5ScreenTest {
  protected:
    void SetUp() override {
        H5ScreenTest::SetUp();
        platform::ui::Storyboard::main()->registerScene<StubVideoPage>("videoPlayVC");
        platform::media::MediaAccess::shared().reset();
        platform::ui::MessageComposeViewController::reset();
        platform::ui::MessageComposeViewController::setCanSendText(true);
        platform::ui::Pasteboard::generalPasteboard().reset();
        auto settings = Settings::current();
        settings.pointFamiliesAtLoopback(service().port());
        Settings::install(settings);
    }
    void TearDown() override {
        for (const auto& d : CustomAlertDialog::visibleDialogs()) d->close();
        nav_.reset();
        screen_.reset();
        H5ScreenTest::TearDown();
    }

    void open() {
        auto root = std::make_shared<platform::ui::ViewController>();
        nav_ = show(root);
        screen_ = std::dynamic_pointer_cast<SorvelViewController>(
            platform::ui::Storyboard::main()->instantiateViewControllerWithIdentifier("scannerVC"));
        ASSERT_TRUE(screen_);
        nav_->pushViewController(screen_, false);
        pump(std::chrono::milliseconds(100));
    }

    std::string family(const std::string& name, const std::string& path) {
        return "http://" + name + ".localhost:" + std::to_string(service().port()) + path;
    }

    // Scans `text` and lets the screen act on it.
    void scan(const std::optional<std::string>& text) {
        screen_->dealScanResult(text);
        pump(std::chrono::milliseconds(200));
    }

    template <class T>
    std::shared_ptr<T> top() {
        return std::dynamic_pointer_cast<T>(nav_->topViewController());
    }

    std::shared_ptr<platform::ui::NavigationController> nav_;
    std::shared_ptr<SorvelViewController> screen_;
};

TEST_F(SorvelViewControllerTest, ShowsTheWindowHintAndCornersAndScans) {
    open();
    ASSERT_TRUE(screen_->codeReader());
    ASSERT_TRUE(screen_->cameraView());
    EXPECT_TRUE(screen_->isScanning());
    EXPECT_TRUE(screen_->cameraView()->lineTimer());
    std::vector<std::string> labels;
    labelsOf(*screen_->cameraView(), labels);
    EXPECT_EQ(labels, std::vector<std::string>{"将二维码置于框内, 即可自动扫描"});
    std::vector<std::string> images;
    for (const auto& sub : screen_->cameraView()->subviews())
        if (auto image = std::dynamic_pointer_cast<platform::ui::ImageView>(sub))
            images.push_back(image->image() ? image->image()->name() : "(none)");
    EXPECT_EQ(images, (std::vector<std::string>{"QRCodeLine", "QRCodeTopLeft", "QRCodeTopRight",
                                                "QRCodeBottomLeft", "QRCodeBottomRight"}));
    const auto& sublayers = screen_->cameraView()->layer().sublayers();
    ASSERT_FALSE(sublayers.empty());
    EXPECT_EQ(sublayers.front(), screen_->codeReader()->previewLayer());
    EXPECT_EQ(screen_->codeReader()->metadataOutput()->metadataObjectTypes(),
              std::vector<std::string>{kMetadataObjectTypeQRCode});

    nav_->popViewControllerAnimated(false);
    pump(std::chrono::milliseconds(100));
    EXPECT_FALSE(screen_->isScanning());
    EXPECT_FALSE(screen_->cameraView()->lineTimer());
}

TEST_F(SorvelViewControllerTest, WithoutACameraOnlyTheNoticeShows) {
    for (bool denied : {false, true}) {
        SCOPED_TRACE(denied ? "camera access denied" : "no camera");
        auto& access = platform::media::MediaAccess::shared();
        access.reset();
        if (denied)
            access.setAuthorizationStatus(platform::media::AccessKind::camera,
                                          platform::media::AuthorizationStatus::denied);
        else
            access.setSourceTypeAvailable(platform::media::ImagePickerSourceType::camera, false);
        open();
        EXPECT_FALSE(screen_->codeReader());
        EXPECT_FALSE(screen_->cameraView());
        EXPECT_EQ(dialogText(), "Reader not supported by the current device");
        EXPECT_EQ(dialogButtons(), std::vector<std::string>{"确认"});
        ASSERT_TRUE(CustomAlertDialog::visibleDialogs().back()->tapButton("确认"));
        EXPECT_TRUE(CustomAlertDialog::visibleDialogs().empty());
        EXPECT_FALSE(screen_->isScanning());
        nav_->popViewControllerAnimated(false);
        pump(std::chrono::milliseconds(100));
    }
}

TEST_F(SorvelViewControllerTest, ACameraFrameWithAnEventCodeOpensTheVideoPage) {
    open();
    const auto output = screen_->codeReader()->metadataOutput();
    const auto frame = platform::media::qrCodeFrame(family("event", "/event/video.do"), 375, 667,
                                                    output->rectOfInterest());
    ASSERT_TRUE(frame);
    EXPECT_EQ(screen_->codeReader()->session()->injectFrame(frame), 1u);
    ASSERT_TRUE(pumpUntil([&] { return nav_->topViewController() != screen_; }));
    EXPECT_FALSE(screen_->isScanning());
    auto page = std::dynamic_pointer_cast<H5PageScreen>(nav_->topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->pathStr(), family("mobilepages", "/yul/videoplay.htm") +
                                   "?type=0&courseId=2016&chapterId=1&_rf_=Sorvel.view");
    EXPECT_EQ(nav_->topViewController()->storyboardIdentifier(), "videoPlayVC");
    const auto request = service().lastRequestTo("/event/video.do");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->header("client-type"), "Zam-iOS-Client");

    nav_->popViewControllerAnimated(false);
    pump(std::chrono::milliseconds(100));
    EXPECT_TRUE(screen_->isScanning()) << "scanning again after the video page";
}

struct EventCase {
    const char* path;
    std::string dialog;  // the body, or "" for a page
    std::vector<std::string> buttons;
    std::string scene;    // the screen on top afterwards
    std::string address;  // its page address
};

TEST_F(SorvelViewControllerTest, EachEventPageLeadsToItsDialogOrScreen) {
    const std::string video = family("mobilepages", "/yul/videoplay.htm");
    const std::string web = family("mobilepages", "/h5/school/index.html");
    const std::vector<EventCase> cases = {
        {"/event/message.do", "活动已结束，感谢参与", {"确认"}, "", ""},
        {"/event/message-empty.do", "暂无资源，敬请期待", {"确认"}, "", ""},
        {"/event/copy.do", "活动口令 TIVOLA2016", {"复制文本", "取消"}, "", ""},
        {"/event/browser.do",
         family("website", "/event/intro.htm"),
         {"浏览器打开", "取消"},
         "",
         ""},
        {"/event/video.do",
         "",
         {},
         "videoPlayVC",
         video + "?type=0&courseId=2016&chapterId=1&_rf_=Sorvel.view"},
        {"/event/video-plain.do", "", {}, "videoPlayVC", video + "?_rf_=Sorvel.view"},
        {"/event/web.do", "", {}, "webViewVC", web + "?from=event&_rf_=Sorvel.view"},
        {"/event/web-plain.do", "", {}, "webViewVC", web + "?_rf_=Sorvel.view"},
        {"/event/full.do", "名额已满，请关注下次活动", {"确认"}, "", ""},
        {"/event/full-empty.do", "即将上线，敬请期待", {"确认"}, "", ""},
        {"/event/later.do", "即将上线，敬请期待", {"确认"}, "", ""},
        {"/event/no-wrapper.do", "暂无资源，敬请期待", {"确认"}, "", ""},
        {"/event/no-semicolon.do", "暂无资源，敬请期待", {"确认"}, "", ""},
        {"/event/outside.do", "", {}, "", ""},
    };
    ASSERT_EQ(cases.size(), standin::eventFixtures().size()) << "every fixture has its case";
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        scan(family("event", c.path));
        ASSERT_TRUE(pumpUntil([&] { return service().lastRequestTo(c.path).has_value(); }));
        pump(std::chrono::milliseconds(300));
        EXPECT_EQ(dialogText(), c.dialog);
        EXPECT_EQ(dialogButtons(), c.buttons);
        if (!c.scene.empty()) {
            EXPECT_EQ(nav_->topViewController()->storyboardIdentifier(), c.scene);
            auto page = std::dynamic_pointer_cast<H5PageScreen>(nav_->topViewController());
            ASSERT_TRUE(page);
            EXPECT_EQ(page->pathStr().substr(0, c.address.size()), c.address);
            nav_->popToViewController(screen_.get(), false);
            pump(std::chrono::milliseconds(100));
        } else if (!c.buttons.empty()) {
            EXPECT_FALSE(screen_->isScanning());
            ASSERT_TRUE(CustomAlertDialog::visibleDialogs().back()->tapButton(c.buttons.back()));
        } else {
            EXPECT_FALSE(screen_->isScanning()) << "a reply without serviceType leaves it stopped";
            screen_->startScanning();
        }
        EXPECT_TRUE(screen_->isScanning());
    }
}

TEST_F(SorvelViewControllerTest, AFailedEventPostShowsTheNetworkNoticeAndItsRecord) {
    testsupport::LogCapture log;
    auto settings = Settings::current();
    settings.hosts["event"] = "http://event.localhost:1";
    Settings::install(settings);
    open();
    scan("http://event.localhost:1/event/message.do");
    ASSERT_TRUE(pumpUntil([] { return !CustomAlertDialog::visibleDialogs().empty(); }));
    EXPECT_EQ(dialogText(), "网络连接失败，请检查网络连接后，再次尝试");
    EXPECT_EQ(dialogButtons(), std::vector<std::string>{"确认"});
    const auto records = log.runRecords("SorvelViewController");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text("rn"), "扫码");
    EXPECT_EQ(records[0].text("le"), "INFO");
    EXPECT_EQ(records[1].text("re"), "Connect Server Failed");
    EXPECT_EQ(records[1].text("le"), "WARNING");
    EXPECT_NE(records[1].text("co").value_or("").find("error="), std::string::npos);
}

TEST_F(SorvelViewControllerTest, DialogButtonsActAndRestartScanning) {
    open();
    const std::string risky = "https://pages.test/a?b=1";
    struct ButtonCase {
        const char* name;
        std::string scanned;
        std::string button;
        std::string opened;  // "" when nothing opens
        std::optional<std::string> copied;
    };
    const std::vector<ButtonCase> cases = {
        {"copy dialog copies", "hello", "复制文本", "", "hello"},
        {"copy dialog cancels", "hello", "取消", "", std::nullopt},
        {"risk prompt opens the scanned text", risky, "浏览器打开", risky, std::nullopt},
        {"risk prompt copies the scanned text", risky, "复制", "", risky},
        {"Marvix prompt opens the scanned address", family("marvixsite", "/a"), "浏览器打开",
         family("marvixsite", "/a"), std::nullopt},
        {"Pellor prompt cancels", family("pellorsite", "/appdl.do"), "取消", "", std::nullopt},
        {"empty scan", "", "确定", "", std::nullopt},
    };
    auto& app = platform::ui::Application::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ui::Pasteboard::generalPasteboard().reset();
        platform::ui::Toast::reset();
        const size_t openedBefore = app.openedURLs().size();
        scan(c.scanned);
        EXPECT_FALSE(screen_->isScanning());
        ASSERT_EQ(CustomAlertDialog::visibleDialogs().size(), 1u);
        ASSERT_TRUE(CustomAlertDialog::visibleDialogs().back()->tapButton(c.button));
        pump(std::chrono::milliseconds(50));
        EXPECT_TRUE(CustomAlertDialog::visibleDialogs().empty());
        EXPECT_TRUE(screen_->isScanning());
        if (c.opened.empty()) {
            EXPECT_EQ(app.openedURLs().size(), openedBefore);
        } else {
            ASSERT_EQ(app.openedURLs().size(), openedBefore + 1);
            EXPECT_EQ(app.openedURLs().back(), c.opened);
        }
        EXPECT_EQ(platform::ui::Pasteboard::generalPasteboard().string(), c.copied);
        EXPECT_EQ(toasts(),
                  c.copied ? std::vector<std::string>{"复制成功"} : std::vector<std::string>{});
    }
}

TEST_F(SorvelViewControllerTest, DownloadPagesSmsAndResultsWhileStopped) {
    open();
    auto& app = platform::ui::Application::shared();
    const std::string download = family("website", "/apkdl.jsp?s=zam&w=qrcode");

    scan(download + "&from=poster");
    EXPECT_EQ(app.openedURLs().back(), download);
    EXPECT_TRUE(screen_->isScanning()) << "the download page restarts scanning at once";

    scan(download + "&qmId=3");
    EXPECT_EQ(nav_->topViewController()->storyboardIdentifier(), "videoPlayVC");
    auto page = std::dynamic_pointer_cast<H5PageScreen>(nav_->topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->pathStr(), family("mobilepages", "/yul/videoplay.htm") +
                                   "?type=0&courseId=2015&courseName=2015中考数学真题演练（二）"
                                   "解答题专项训练&chapterId=3504&_rf_=Sorvel.view");
    nav_->popToViewController(screen_.get(), false);
    pump(std::chrono::milliseconds(100));
    ASSERT_TRUE(screen_->isScanning());

    scan("sms:10086,10010?body=你好##后面");
    const auto& composers = platform::ui::MessageComposeViewController::history();
    ASSERT_EQ(composers.size(), 1u);
    EXPECT_EQ(composers[0].recipients, (std::vector<std::string>{"10086", "10010"}));
    EXPECT_EQ(composers[0].body, "你好");
    EXPECT_FALSE(screen_->isScanning()) << "the composer does not restart scanning";
    auto composer = std::dynamic_pointer_cast<platform::ui::MessageComposeViewController>(
        screen_->presentedViewController());
    ASSERT_TRUE(composer);
    composer->finish(platform::ui::MessageComposeResult::Cancelled);
    pump(std::chrono::milliseconds(500));
    EXPECT_FALSE(screen_->presentedViewController());
    EXPECT_TRUE(screen_->isScanning()) << "the next appearing restarts it";

    // A second result that reaches the screen after the first stopped scanning is dropped.
    screen_->stopScanning();
    scan("hello");
    EXPECT_TRUE(CustomAlertDialog::visibleDialogs().empty());
}

// ---- reader and overlay ---------------------------------------------------------------------

TEST_F(SorvelViewControllerTest, TheFirstQrCodeOfAReportIsHandedBack) {
    auto reader = Sorvel::readerWithMetadataObjectTypes({kMetadataObjectTypeQRCode});
    std::vector<std::optional<std::string>> texts;
    reader->setCompletionWithBlock(
        [&](const std::optional<std::string>& t) { texts.push_back(t); });
    MetadataObject barcode{kMetadataObjectTypeEAN13Code, true, "6901234567892", {}, {}};
    MetadataObject qr{kMetadataObjectTypeQRCode, true, "http://a.test/", {}, {}};
    MetadataObject other{kMetadataObjectTypeQRCode, true, "second", {}, {}};
    MetadataObject face{"face", false, std::nullopt, {}, {}};
    reader->captureOutput(*reader->metadataOutput(), {face, barcode, qr, other}, {});
    reader->captureOutput(*reader->metadataOutput(), {barcode}, {});
    EXPECT_EQ(texts, (std::vector<std::optional<std::string>>{"http://a.test/"}));
}

struct GeometryCase {
    double width;
    double height;
    float side;
    float minY;
    float maxY;
    float lineHeight;
};

TEST_F(SorvelViewControllerTest, GeometryFollowsTheScreen) {
    const std::vector<GeometryCase> cases = {
        {320, 568, 230.4f, 136.8f, 367.2f, 8.64f},
        {375, 667, 270.0f, 166.5f, 436.5f, 8.64f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        auto settings = Settings::current();
        settings.device.screenWidth = c.width;
        settings.device.screenHeight = c.height;
        Settings::install(settings);
        auto view = SorvelView::initWithFrame(Rect(0, 0, c.width, c.height));
        EXPECT_FLOAT_EQ(view->readerViewSideLength(), c.side);
        EXPECT_FLOAT_EQ(view->animationLineMinY(), c.minY);
        EXPECT_FLOAT_EQ(view->animationLineMaxY(), c.maxY);
        const auto line = view->animationLine()->frame();
        EXPECT_NEAR(line.height(), c.lineHeight, 1e-4);
        EXPECT_NEAR(line.x(), (c.width - c.side) / 2, 1e-4);
        const auto& subs = view->subviews();
        ASSERT_EQ(subs.size(), 11u);
        const double edge = (c.width - c.side) / 2;
        EXPECT_NEAR(subs[1]->frame().height(), c.minY, 1e-4);             // top mask
        EXPECT_NEAR(subs[2]->frame().width(), edge, 1e-4);                // left mask
        EXPECT_NEAR(subs[3]->frame().x(), c.width - edge, 1e-4);          // right mask
        EXPECT_NEAR(subs[4]->frame().height(), c.height - c.maxY, 1e-4);  // bottom mask
        EXPECT_NEAR(subs[5]->frame().y(), c.minY - 1, 1e-4);              // window frame
        EXPECT_NEAR(subs[5]->frame().height(), c.side + 2, 1e-3);
        EXPECT_EQ(subs[5]->layer().borderWidth(), 1);
        EXPECT_NEAR(subs[6]->frame().x(), edge - 1, 1e-4);  // top left corner
        EXPECT_NEAR(subs[6]->frame().y(), c.minY - 1, 1e-4);
        EXPECT_NEAR(subs[9]->frame().maxX(), c.width - edge + 1, 1e-4);  // bottom right
        EXPECT_NEAR(subs[9]->frame().maxY(), c.maxY + 2, 1e-4);
        EXPECT_NEAR(subs[10]->frame().y(), c.maxY + 25, 1e-4);  // hint

        const auto r = Sorvel::rectOfInterest(c.width, c.height);
        const double h = c.height - 64;
        EXPECT_NEAR(r.x, c.minY / h, 1e-6);
        EXPECT_NEAR(r.y, edge / c.width, 1e-6);
        EXPECT_NEAR(r.width, c.side / h, 1e-6);
        EXPECT_NEAR(r.height, c.side / c.width, 1e-6);
    }
}

TEST_F(SorvelViewControllerTest, TheScanLineRunsDownAndStartsAgainFromTheSharedFlag) {
    auto view = SorvelView::initWithFrame(Rect(0, 0, 375, 667));
    auto line = view->animationLine();
    const float minY = view->animationLineMinY();
    const float maxY = view->animationLineMaxY();
    auto top = [&] { return static_cast<float>(line->frame().y()); };

    // An earlier screen's line stopped mid-run leaves the flag clear.
    SorvelAanimationLineView::setRestartFlag(false);
    view->animationForLine();  // top 0 is above minY: sets the flag, no move
    EXPECT_FLOAT_EQ(top(), 0);
    EXPECT_TRUE(SorvelAanimationLineView::restartFlag());
    view->animationForLine();
    EXPECT_FLOAT_EQ(top(), minY + 2);
    EXPECT_FALSE(SorvelAanimationLineView::restartFlag());

    int ticks = 0;
    while (top() < maxY - 12 && ticks < 1000) {
        view->animationForLine();
        ++ticks;
    }
    EXPECT_EQ(ticks, static_cast<int>(std::ceil((maxY - 12 - (minY + 2)) / 2)));
    view->animationForLine();
    EXPECT_FLOAT_EQ(top(), minY) << "jumps back without animation";
    EXPECT_TRUE(SorvelAanimationLineView::restartFlag());
    view->animationForLine();
    EXPECT_FLOAT_EQ(top(), minY + 2);

    // The timer drives it every 0.02 s; one timer at most.
    view->startScanning();
    const auto first = view->lineTimer();
    view->startScanning();
    EXPECT_FALSE(first->isValid());
    const float before = top();
    pump(std::chrono::milliseconds(100));
    EXPECT_FLOAT_EQ(top(), before + 10);
    view->stopScanning();
    EXPECT_FALSE(view->lineTimer());
    pump(std::chrono::milliseconds(100));
    EXPECT_FLOAT_EQ(top(), before + 10);
}

// ---- dialog content -------------------------------------------------------------------------

TEST(SorvelDialogTest, TheBodyFollowsTipAndContent) {
    struct BodyCase {
        const char* name;
        std::optional<std::string> tip;
        std::optional<std::string> content;
        std::string body;
    };
    const std::vector<BodyCase> cases = {
        {"content only", std::nullopt, "口令", "口令"},
        {"tip only", "未识别到二维码", std::nullopt, "未识别到二维码"},
        {"neither", std::nullopt, std::nullopt, "暂无资源，敬请期待"},
        {"empty content only", std::nullopt, "", ""},
        {"both", "可能存在风险，是否打开链接?", "https://a.test",
         "可能存在风险，是否打开链接?\nhttps://a.test"},
        {"empty tip and content", "", "x", "\nx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SorvelViewController::dialogBody(c.tip, c.content), c.body);
    }
    const auto view = SorvelViewController::createLabelView("提示", std::nullopt, "口令");
    EXPECT_EQ(view->frame().width(), 290);
    EXPECT_EQ(view->frame().height(), 200);
    ASSERT_EQ(view->subviews().size(), 3u);
    EXPECT_EQ(view->subviews()[0]->frame().y(), 10);
    EXPECT_EQ(view->subviews()[1]->frame().y(), 49);
    EXPECT_EQ(view->subviews()[2]->frame().height(), 150);
}

}  // namespace
