/*
 * Builds a small editor screen in code and returns its text through the delegate. loadView creates
 * the controls and viewDidLoad fills the field, so the default text must be set before the view
 * loads. Save stops at a toast for an empty field, otherwise it passes the text on and dismisses;
 * cancel only dismisses.
 */
#include "messaging/screens/OnlyOneEditViewController.h"

#include "logging/ZamLog.h"
#include "messaging/screens/MsgSendSupport.h"

using namespace platform::ui;

void OnlyOneEditViewController::loadView() {
    ViewController::loadView();
    auto root = view();
    const double W = root->bounds().size.width;
    root->setBackgroundColor(platform::ui::Color::whiteColor());
    setTitle("会话名称");
    backButton_ = std::make_shared<Button>(Rect{8, 24, 60, 30});
    backButton_->setTitle("取消");
    backButton_->addTarget(this, &OnlyOneEditViewController::back, ControlEvent::TouchUpInside);
    saveButton_ = std::make_shared<Button>(Rect{W - 68, 24, 60, 30});
    saveButton_->setTitle("保存");
    saveButton_->addTarget(this, &OnlyOneEditViewController::save, ControlEvent::TouchUpInside);
    textField_ = std::make_shared<TextField>(Rect{10, 70, W - 20, 40});
    root->addSubview(backButton_);
    root->addSubview(saveButton_);
    root->addSubview(textField_);
}

void OnlyOneEditViewController::viewDidLoad() {
    textField_->setText(defaultText_);
    textField_->becomeFirstResponder();
}

void OnlyOneEditViewController::viewWillAppear(bool /*animated*/) {
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageName, kPageId);
}

void OnlyOneEditViewController::save(platform::ui::Object* /*sender*/) {
    const std::string text = textField_->text();
    // Only a zero-length text is refused: a single space counts as a name and is passed on.
    if (text.empty()) {
        ZamLog::LogGetLogEntity().ZamWriteClickLog("保存（未输入名称）", kPageName, kPageId,
                                                   std::string());
        msgsend::centredToast(kEmptyNameToast);
        return;
    }
    ZamLog::LogGetLogEntity().ZamWriteClickLog("保存", kPageName, kPageId, std::string());
    // The answer goes out before the dismissal starts. With no delegate the text is dropped and
    // the editor still closes.
    if (auto* d = delegate_.get()) d->passValue(platform::Value(text));
    dismissViewController(true);
}

void OnlyOneEditViewController::back(platform::ui::Object* /*sender*/) {
    dismissViewController(true);
}
