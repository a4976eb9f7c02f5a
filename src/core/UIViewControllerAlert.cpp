/*
 * Builds a dialog and presents it on the given screen, doing nothing without a screen. A platform
 * exception from either step ends in the client log, so the caller gets no sign that the dialog
 * did not appear.
 */
#include "core/UIViewControllerAlert.h"

#include "core/ClientLog.h"
#include "core/UIAlertControllerBlock.h"
#include "platform/foundation/Exception.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ViewController.h"

void UIViewControllerAlert::showAlert(platform::ui::ViewController* viewController, int64_t type,
                                      const std::optional<std::string>& title,
                                      const std::optional<std::string>& message,
                                      platform::ui::View* sourceView,
                                      const std::vector<AlertAction>& actions) {
    if (!viewController) return;
    // viewIfLoaded() does not make the screen load its view, so without a source view and before
    // loading the anchor is null.
    try {
        // A pad sheet needs an anchor; the screen itself is the sound fallback.
        platform::ui::View* anchor = sourceView ? sourceView : viewController->viewIfLoaded().get();
        auto alert = UIAlertControllerBlock::alertWithType(type, title, message, anchor, actions);
        viewController->presentViewController(alert, true, nullptr);
    } catch (const platform::Exception& e) {
        ClientLog::shared().saveException(e);
    }
}
