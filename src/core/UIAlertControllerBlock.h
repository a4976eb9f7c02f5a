#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/AlertAction.h"

namespace platform::ui {
class AlertController;
class View;
class ViewController;
}  // namespace platform::ui

// Builds the platform's alert controller from a list of AlertAction and presents it on the
// screen the user is looking at. The controller's own operations (`show`, `presentWithAnimated`)
// take the controller as their first argument.
class UIAlertControllerBlock {
  public:
    UIAlertControllerBlock() = delete;

    // An action sheet for type 0, an alert for any other type, with one button per action in list
    // order; tapping a button runs its action's handler, if any. Only the first cancel-style
    // action keeps that style (the platform allows one; later ones become default buttons). On a
    // pad a sheet points at `sourceView`'s bounds. Not shown yet.
    static std::shared_ptr<platform::ui::AlertController> alertWithType(
        int64_t type, const std::optional<std::string>& title,
        const std::optional<std::string>& message, platform::ui::View* sourceView,
        const std::vector<::AlertAction>& actions);

    // presentWithAnimated(alert, true, nullptr).
    static void show(const std::shared_ptr<platform::ui::AlertController>& alert);

    // Presents the controller on the top screen (see topViewController). Without a key window or
    // root screen nothing is shown. A pad sheet without an anchor points at the top screen.
    static void presentWithAnimated(const std::shared_ptr<platform::ui::AlertController>& alert,
                                    bool animated, std::function<void()> completion);

    // The screen the user sees: from the key window's root, through presented screens, the
    // visible screen of navigation containers and the selected screen of tab containers.
    // nullptr without a key window or root screen.
    static std::shared_ptr<platform::ui::ViewController> topViewController();
};
