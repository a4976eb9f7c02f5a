/*
 * Builds a dialog from the caller's texts and actions and hands it straight to the helper that
 * shows it; the view passed first plays no part.
 */
#include "core/UIViewAlert.h"

#include "core/UIAlertControllerBlock.h"
#include "platform/ui/AlertController.h"

void UIViewAlert::showAlert(platform::ui::View* /*view*/, int64_t type,
                            const std::optional<std::string>& title,
                            const std::optional<std::string>& message,
                            platform::ui::View* sourceView,
                            const std::vector<AlertAction>& actions) {
    UIAlertControllerBlock::show(
        UIAlertControllerBlock::alertWithType(type, title, message, sourceView, actions));
}
