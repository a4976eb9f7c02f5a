/*
 * Shows either the message composer or a notice, depending on what the device can do. The composer
 * is fully set up before it is presented, and a platform exception from presenting it ends in the
 * client log instead of reaching the caller.
 */
#include "core/SMSUtil.h"

#include <memory>

#include "core/AlertAction.h"
#include "core/ClientLog.h"
#include "core/UIAlertControllerBlock.h"
#include "platform/foundation/Exception.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/MessageComposeViewController.h"

namespace ui = platform::ui;

void SMSUtil::sendSMS(const std::string& body, const std::vector<std::string>& toNumbers,
                      ui::ViewController* inVC,
                      ui::MessageComposeViewControllerDelegate* delegate) {
    if (!ui::MessageComposeViewController::canSendText()) {
        // A notice over whatever is on screen, as the older alert view showed it.
        UIAlertControllerBlock::show(UIAlertControllerBlock::alertWithType(
            AlertTypeAlert, std::string("提示信息"), std::string("该设备不支持短信功能"), nullptr,
            {AlertAction(std::string("确定"), AlertActionTypeCancel, nullptr)}));
        return;
    }
    // Tested after the capability check, so a device without text messaging shows its notice even
    // when inVC is null. On a capable device a null inVC ends the call silently.
    if (!inVC) return;
    auto composer = std::make_shared<ui::MessageComposeViewController>();
    composer->setRecipients(toNumbers);
    composer->navigationBar().setTintColor(ui::Color::redColor());
    composer->setBody(body);
    // Set before presenting, so the composer is never on screen without its delegate.
    composer->setMessageComposeDelegate(delegate);
    try {
        inVC->presentViewController(composer, true, nullptr);
    } catch (const platform::Exception& e) {
        ClientLog::shared().saveException(e);
    }
}
