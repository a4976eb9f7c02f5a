#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/AlertAction.h"

namespace platform::ui {
class View;
class ViewController;
}  // namespace platform::ui

// The screen's one call for a choice list or a dialog.
class UIViewControllerAlert {
  public:
    UIViewControllerAlert() = delete;

    // Builds the dialog with UIAlertControllerBlock::alertWithType and presents it on
    // `viewController`, animated. Type 0 is an action sheet (on a pad it points at `sourceView`,
    // or at the screen's own view when none is given), any other type an alert.
    static void showAlert(platform::ui::ViewController* viewController, int64_t type,
                          const std::optional<std::string>& title,
                          const std::optional<std::string>& message, platform::ui::View* sourceView,
                          const std::vector<::AlertAction>& actions);
};
