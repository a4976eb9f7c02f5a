/*
 * Runs the scanner screen: it joins the camera reader to the overlay, has each scanned text turned
 * into a step and carries that step out. Scanning stops before the step is performed. A step may
 * post to the event host, and the reply then becomes a further step through the same perform().
 * Tapping a dialog button or opening the browser starts scanning again, and so can the screen's
 * next appearance.
 */
#include "h5/container/SorvelViewController.h"

#include "core/ClientLog.h"
#include "core/RequestRunLog.h"
#include "core/SMSUtil.h"
#include "core/Settings.h"
#include "h5/container/H5PageScreen.h"
#include "platform/foundation/Dispatch.h"
#include "platform/net/HttpClient.h"

using platform::ui::Label;
using platform::ui::Rect;
using platform::ui::View;

namespace {

const std::string kCopied = "复制成功";

std::shared_ptr<Label> label(const Rect& frame, double fontSize, int lines,
                             const std::string& text) {
    auto l = std::make_shared<Label>(frame);
    l->setFont(platform::ui::Font::systemFontOfSize(fontSize));
    l->setNumberOfLines(lines);
    l->setTextAlignment(platform::ui::TextAlignment::Center);
    l->setText(text);
    return l;
}

}  // namespace

SorvelViewController::SorvelViewController() = default;

// Stops the camera and the line's timer and closes a dialog that is still open, so that they do
// not outlast the screen.
SorvelViewController::~SorvelViewController() {
    expireLifeToken();
    stopScanning();
    if (dialog_) dialog_->close();
}

// For callbacks that may run after the screen is gone; they lock it and do nothing to the screen
// if that fails.
std::weak_ptr<SorvelViewController> SorvelViewController::weakSelf() {
    return std::static_pointer_cast<SorvelViewController>(shared_from_this());
}

// ---- assembly -----------------------------------------------------------------------------

void SorvelViewController::viewDidLoad() {
    // When QR codes can't be read, the reader and overlay are not made here. The methods below
    // test both pointers for this reason, so appearing or closing the notice then starts nothing.
    if (!Sorvel::supportsMetadataObjectTypes({platform::media::kMetadataObjectTypeQRCode})) {
        launchAlert(kDialogTitle, std::nullopt, kScanReaderNotSupported, "确认", std::nullopt,
                    kAlertNotice);
        return;
    }
    initSorvel(true);
}

void SorvelViewController::initSorvel(bool startScanningAtLoad) {
    // The reader comes first because the setup below takes the preview layer from it. The
    // completion can be set last, since scanning starts only when the screen appears.
    codeReader_ =
        Sorvel::readerWithMetadataObjectTypes({platform::media::kMetadataObjectTypeQRCode});
    startScanningAtLoad_ = startScanningAtLoad;
    setupUIComponentsWithCancelButtonTitle();
    codeReader_->setCompletionWithBlock(
        [weak = weakSelf()](const std::optional<std::string>& text) {
            // The result is handled in a later turn of the main queue, after the capture callback
            // has returned, because handling it stops the session. The reference is weak because
            // the screen owns the reader, which owns this block.
            platform::dispatchMainAsync([weak, text] {
                if (auto self = weak.lock()) self->dealScanResult(text);
            });
        });
}

void SorvelViewController::setupUIComponentsWithCancelButtonTitle() {
    const Rect bounds = view()->bounds();
    cameraView_ = SorvelView::initWithFrame(Rect(0, 0, bounds.width(), bounds.height()));
    cameraView_->setClipsToBounds(true);
    view()->addSubview(cameraView_);
    if (const auto& preview = codeReader_->previewLayer()) {
        preview->setFrame(Rect(0, 0, bounds.width(), bounds.height()));
        preview->setVideoOrientation(platform::ui::CaptureVideoOrientation::Portrait);
        // Index 0 puts the camera picture beneath the masks, the line and the frame.
        cameraView_->layer().insertSublayer(preview, 0);
    }
}

// ---- life cycle ---------------------------------------------------------------------------

void SorvelViewController::viewWillAppear(bool /*animated*/) {
    if (startScanningAtLoad_) startScanning();
}

void SorvelViewController::viewDidLayoutSubviews() {
    // The layer is fitted again at each layout, as the bounds at load time may not be the final
    // ones.
    if (codeReader_ && codeReader_->previewLayer())
        codeReader_->previewLayer()->setFrame(view()->bounds());
}

void SorvelViewController::viewWillDisappear(bool /*animated*/) {
    stopScanning();
}

void SorvelViewController::startScanning() {
    if (codeReader_) codeReader_->startScanning();
    if (cameraView_) cameraView_->startScanning();
}

void SorvelViewController::stopScanning() {
    if (codeReader_) codeReader_->stopScanning();
    if (cameraView_) cameraView_->stopScanning();
}

// The reader alone decides the answer; the overlay's timer is not consulted.
bool SorvelViewController::isScanning() const {
    return codeReader_ && codeReader_->isRunning();
}

// ---- scan results -------------------------------------------------------------------------

void SorvelViewController::dealScanResult(const std::optional<std::string>& text) {
    // A second result queued before the first stopped scanning is not acted on.
    if (!isScanning()) return;
    // Must come before perform(): a browser step starts scanning again at once, and a later stop
    // would undo that.
    stopScanning();
    perform(scanStepForText(text, ScanHosts::fromSettings(Settings::current())));
}

void SorvelViewController::perform(const ScanStep& step) {
    using Kind = ScanStep::Kind;
    switch (step.kind) {
        case Kind::Nothing:
            return;
        case Kind::Notice:
            launchAlert(kDialogTitle, step.tip, step.content, step.button, std::nullopt,
                        kAlertNotice);
            return;
        case Kind::CopyDialog:
            // No separate target is given, so the shorter launchAlert() makes the content both the
            // text shown and the text copied.
            launchAlert(kDialogTitle, std::nullopt, step.content, "复制文本", "取消", kAlertCopy);
            return;
        case Kind::OpenDialog:
            launchAlert(kDialogTitle, std::nullopt, step.content, "浏览器打开", "取消", kAlertOpen,
                        step.address);
            return;
        case Kind::RiskPrompt:
            // The label "复制" also selects what the second button does: the handler in
            // launchAlert() compares it. Changing it only here would leave a button that just
            // closes the dialog.
            launchAlert(kDialogTitle, step.tip, step.content, "浏览器打开", "复制", kAlertOpen,
                        step.address);
            return;
        case Kind::ProductPrompt:
            launchAlert(kDialogTitle, std::nullopt, step.content, "浏览器打开", "取消", kAlertOpen,
                        step.address);
            return;
        case Kind::PostEvent:
            scanToZamEvent(step.address);
            return;
        case Kind::VideoPage:
            if (step.bySegue) {
                // Stored before the segue is performed, because prepareForSegue() reads it to give
                // the page its address.
                path_ = step.address;
                performSegueWithIdentifier(kVideoPlaySegue, nullptr);
            } else {
                openScene(kVideoPlayScene, step.address);
            }
            return;
        case Kind::WebPage:
            openScene(kWebViewScene, step.address);
            return;
        case Kind::Browser:
            platform::ui::Application::shared().openURL(step.address);
            // No dialog is shown here whose button could restart scanning, so it is done directly.
            startScanning();
            return;
        case Kind::Sms:
            SMSUtil::sendSMS(step.body, step.recipients, this, this);
            return;
    }
}

void SorvelViewController::openScene(const std::string& scene, const std::string& address) {
    auto board = storyboard();
    if (!board) board = platform::ui::Storyboard::main();
    auto* navigation = navigationController();
    if (!board || !navigation) return;
    auto screen = board->instantiateViewControllerWithIdentifier(scene);
    if (!screen) return;
    // The address is set before the push, so the page has it when it is shown. A screen of another
    // type is pushed without one.
    if (auto* page = dynamic_cast<H5PageScreen*>(screen.get())) page->setPathStr(address);
    navigation->pushViewController(screen, true);
}

void SorvelViewController::prepareForSegue(platform::ui::StoryboardSegue& segue,
                                           platform::ui::Object* /*sender*/) {
    if (segue.identifier() != kVideoPlaySegue) return;
    if (auto* page = dynamic_cast<H5PageScreen*>(segue.destinationViewController().get()))
        page->setPathStr(path_);
}

void SorvelViewController::didFinishWithResult(
    platform::ui::MessageComposeViewController* controller,
    platform::ui::MessageComposeResult /*result*/) {
    // The composer is dismissed whatever the result, whether the message was sent, cancelled or
    // failed.
    if (controller) controller->dismissViewController(true);
}

// ---- service event ------------------------------------------------------------------------

void SorvelViewController::scanToZamEvent(const std::string& address) {
    // The completion holds a copy, so a failure is logged under the same page, request name and
    // address as the start.
    RequestRunLog runLog(kPageId, kRequestName, address);
    runLog.begin(ZAM_LOCATION());
    auto request = platform::net::Request::post(address, {}, platform::net::FormEncoding::GB18030);
    request.timeout = std::chrono::seconds(5);
    request.useCookieStore = true;
    // The request keeps the screen until it ends, as the post's completion did.
    auto self = std::static_pointer_cast<SorvelViewController>(shared_from_this());
    platform::net::HttpClient::shared().send(
        std::move(request), [self, runLog](const platform::net::Response& response) {
            if (!response.succeeded()) {
                // Scanning was stopped before the post, and this notice's button is what starts it
                // again.
                self->launchAlert(kDialogTitle, std::nullopt, kScanNetworkFailure, "确认",
                                  std::nullopt, kAlertNotice);
                runLog.failed(ZAM_LOCATION(), "error=" + RequestRunLog::transportError(response),
                              "Connect Server Failed");
                return;
            }
            self->analysisZamEvent(response.text());
        });
}

void SorvelViewController::analysisZamEvent(const std::string& reply) {
    // The reply takes the same path as a scanned text, so it can lead to a dialog or a page.
    perform(scanStepForReply(reply));
}

void SorvelViewController::gotoZamEvent(const std::map<std::string, std::string>& fields) {
    perform(scanStepForEventPage(fields));
}

// ---- dialogs ------------------------------------------------------------------------------

std::string SorvelViewController::dialogBody(const std::optional<std::string>& tip,
                                             const std::optional<std::string>& content) {
    // Absent and empty texts are treated differently. A single non-empty text with the other
    // absent is shown alone, and two absent ones give the stock message. When both are present
    // they are joined even if one is empty: "a" with "b" gives two lines, and "a" with "" gives
    // "a" and a line break.
    const bool hasTip = tip && !tip->empty();
    const bool hasContent = content && !content->empty();
    if (!tip && hasContent) return *content;
    if (!content && hasTip) return *tip;
    if (!tip && !content) return kScanNoResource;
    // Here the content is present but empty, so the body stays blank instead of showing the stock
    // message.
    if (!tip && content) return "";
    return tip.value_or("") + "\n" + content.value_or("");
}

std::shared_ptr<View> SorvelViewController::createLabelView(
    const std::string& title, const std::optional<std::string>& tip,
    const std::optional<std::string>& content) {
    auto view = std::make_shared<View>(Rect(0, 0, 290, 200));
    view->addSubview(label(Rect(10, 10, 270, 30), 22, 1, title));
    auto separator = std::make_shared<View>(Rect(10, 49, 270, 1));
    separator->setBackgroundColor(platform::ui::Color::grayColor());
    view->addSubview(separator);
    // Zero lines means no limit, so a long text wraps within the 150 points below the separator.
    auto body = label(Rect(10, 50, 270, 150), 20, 0, dialogBody(tip, content));
    body->setTextColor(platform::ui::Color::grayColor());
    view->addSubview(body);
    return view;
}

void SorvelViewController::launchAlert(const std::string& title,
                                       const std::optional<std::string>& tip,
                                       const std::optional<std::string>& content,
                                       const std::string& confirmButton,
                                       const std::optional<std::string>& cancelButton,
                                       int alertFlag) {
    // The content doubles as the target that a button opens or copies; an absent one becomes an
    // empty text.
    launchAlert(title, tip, content, confirmButton, cancelButton, alertFlag, content.value_or(""));
}

void SorvelViewController::launchAlert(const std::string& title,
                                       const std::optional<std::string>& tip,
                                       const std::optional<std::string>& content,
                                       const std::string& confirmButton,
                                       const std::optional<std::string>& cancelButton,
                                       int alertFlag, const std::string& target) {
    // The screen keeps one dialog at a time, so an earlier one is closed before its pointer is
    // replaced.
    if (dialog_) dialog_->close();
    auto dialog = std::make_shared<platform::ui::CustomAlertDialog>();
    dialog->setContainerView(createLabelView(title, tip, content));
    std::vector<std::string> titles{confirmButton};
    // A notice keeps its single button even if a cancel title is passed.
    if (alertFlag != kAlertNotice && cancelButton) titles.push_back(*cancelButton);
    dialog->setButtonTitles(titles);
    const std::string second = titles.size() > 1 ? titles[1] : std::string();
    // The handler carries its own copies of the target and labels, so opening and copying work
    // without the screen. The screen is held weakly because it owns the dialog, which owns this
    // handler.
    dialog->setOnButtonTouchUpInside([weak = weakSelf(), alertFlag, target, second](
                                         platform::ui::CustomAlertDialog* shown, int index) {
        auto self = weak.lock();
        if (index == 0 && alertFlag == kAlertCopy) copyText(target);
        if (index == 0 && alertFlag == kAlertOpen)
            platform::ui::Application::shared().openURL(target);
        // For other dialogs the second button, such as "取消", only closes the dialog and resumes
        // scanning.
        if (index == 1 && alertFlag == kAlertOpen && second == "复制") copyText(target);
        shown->close();
        if (self) {
            // The pointers are compared because a newer dialog may have taken this one's place,
            // and that one must be kept.
            if (self->dialog_.get() == shown) self->dialog_.reset();
            self->startScanning();
        }
    });
    dialog_ = dialog;
    dialog->show();
}

// Uses nothing of the screen, so the dialog handler can call it after the screen is gone.
void SorvelViewController::copyText(const std::string& text) {
    // The copy dialog and the risk prompt copy the text they show.
    platform::ui::Pasteboard::generalPasteboard().setString(text);
    platform::ui::Toast::show(kCopied);
}
