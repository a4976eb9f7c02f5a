#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/AlertAction.h"

namespace platform::ui {
class View;
}

// The same call as UIViewControllerAlert, made from a view: the dialog goes to the top screen.
class UIViewAlert {
  public:
    UIViewAlert() = delete;

    // Builds the dialog with UIAlertControllerBlock::alertWithType and shows it with
    // UIAlertControllerBlock::show.
    static void showAlert(platform::ui::View* view, int64_t type,
                          const std::optional<std::string>& title,
                          const std::optional<std::string>& message, platform::ui::View* sourceView,
                          const std::vector<::AlertAction>& actions);
};
