#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "h5/container/ScanResultRules.h"
#include "h5/container/Sorvel.h"
#include "h5/container/SorvelView.h"
#include "platform/ui/CustomAlertDialog.h"
#include "platform/ui/MessageComposeViewController.h"
#include "platform/ui/UI.h"

// The QR scanner: the camera picture under the scan-window overlay, and what a scanned text
// leads to (ScanResultRules): a dialog, the event host's post and its reply, the video page, the
// web container, the system browser or the SMS composer.
//
// Every scanned text stops scanning first; a result that arrives while scanning is stopped is
// dropped. Every dialog button restarts scanning after its own action, and so do the download
// page's browser rule and the screen's next appearing. The event post keeps the screen alive
// until it ends. Without a camera that reads QR codes the screen shows only its notice. Main
// thread.
class SorvelViewController : public platform::ui::ViewController,
                             public platform::ui::MessageComposeViewControllerDelegate {
  public:
    static inline const std::string kPageId = "SorvelViewController";
    static inline const std::string kRequestName = "扫码";
    static inline const std::string kVideoPlaySegue = "ToVideoPlay";
    static inline const std::string kVideoPlayScene = "videoPlayVC";
    static inline const std::string kWebViewScene = "webViewVC";
    static inline const std::string kDialogTitle = "提示";

    // The dialog modes of launchAlert.
    static constexpr int kAlertCopy = 1;
    static constexpr int kAlertOpen = 2;
    static constexpr int kAlertNotice = 3;

    SorvelViewController();
    ~SorvelViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillDisappear(bool animated) override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue,
                         platform::ui::Object* sender) override;

    void initSorvel(bool startScanningAtLoad);
    void setupUIComponentsWithCancelButtonTitle();

    void dealScanResult(const std::optional<std::string>& text);
    void scanToZamEvent(const std::string& address);
    void analysisZamEvent(const std::string& reply);
    void gotoZamEvent(const std::map<std::string, std::string>& fields);

    // A dialog titled `title` whose body createLabelView makes; its buttons act on `content`
    // (mode 1 copies it, mode 2 opens it, and its second button "复制" copies it).
    void launchAlert(const std::string& title, const std::optional<std::string>& tip,
                     const std::optional<std::string>& content, const std::string& confirmButton,
                     const std::optional<std::string>& cancelButton, int alertFlag);
    // The same, with the text the buttons act on given apart from the body.
    void launchAlert(const std::string& title, const std::optional<std::string>& tip,
                     const std::optional<std::string>& content, const std::string& confirmButton,
                     const std::optional<std::string>& cancelButton, int alertFlag,
                     const std::string& target);
    static std::shared_ptr<platform::ui::View> createLabelView(
        const std::string& title, const std::optional<std::string>& tip,
        const std::optional<std::string>& content);
    // The dialog's body text for a tip and a content.
    static std::string dialogBody(const std::optional<std::string>& tip,
                                  const std::optional<std::string>& content);

    void startScanning();
    void stopScanning();
    bool isScanning() const;

    // `messageComposeViewController:didFinishWithResult:`
    void didFinishWithResult(platform::ui::MessageComposeViewController* controller,
                             platform::ui::MessageComposeResult result) override;

    const std::shared_ptr<Sorvel>& codeReader() const { return codeReader_; }
    const std::shared_ptr<SorvelView>& cameraView() const { return cameraView_; }
    bool startScanningAtLoad() const { return startScanningAtLoad_; }
    const std::string& path() const { return path_; }
    const std::shared_ptr<platform::ui::CustomAlertDialog>& dialog() const { return dialog_; }

  private:
    void perform(const ScanStep& step);
    void openScene(const std::string& scene, const std::string& address);
    static void copyText(const std::string& text);
    std::weak_ptr<SorvelViewController> weakSelf();

    std::shared_ptr<Sorvel> codeReader_;
    std::shared_ptr<SorvelView> cameraView_;
    bool startScanningAtLoad_ = false;
    std::string path_;
    std::shared_ptr<platform::ui::CustomAlertDialog> dialog_;
};
