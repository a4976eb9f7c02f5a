/*
 * Turns a list of actions into a platform alert or action sheet and presents it over whatever
 * screen is on top. alertWithType only builds; show and presentWithAnimated then find the
 * presenter with topViewController at the moment of showing, so the caller need not know the
 * current screen. On a pad the popover's anchor can be set in either step, and the second fills it
 * in only where the first left none.
 */
#include "core/UIAlertControllerBlock.h"

#include <utility>

#include "core/ClientLog.h"
#include "core/GlobalSets.h"
#include "platform/foundation/Exception.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace ui = platform::ui;

namespace {

// Containers nest only a few levels; the bound only guards against a cycle.
constexpr int kMaxSearchDepth = 64;

void anchorAt(ui::AlertController& alert, ui::View* view) {
    // Without a popover or a view there is nothing to anchor, and the alert is left unchanged.
    auto* popover = alert.popoverPresentationController();
    if (!popover || !view) return;
    popover->sourceView.reset(view);
    popover->sourceRect = view->bounds();
}

}  // namespace

std::shared_ptr<ui::AlertController> UIAlertControllerBlock::alertWithType(
    int64_t type, const std::optional<std::string>& title,
    const std::optional<std::string>& message, ui::View* sourceView,
    const std::vector<AlertAction>& actions) {
    auto alert = ui::AlertController::alertControllerWithTitle(
        title, message,
        type == AlertTypeActionSheet ? ui::AlertControllerStyle::ActionSheet
                                     : ui::AlertControllerStyle::Alert);
    bool hasCancel = false;
    for (const auto& action : actions) {
        int64_t style = action.type();
        if (style == AlertActionTypeCancel) {
            // The platform ends the process on a second cancel button.
            if (hasCancel) style = AlertActionTypeDefault;
            hasCancel = true;
        }
        // The style number is handed over unchanged, so the values of the action types must match
        // those of the platform's styles. The button holds its own copy of the handler, and the
        // list of actions need not outlive this call.
        alert->addAction(ui::AlertAction::actionWithTitle(
            action.title(), static_cast<ui::AlertActionStyle>(static_cast<int>(style)),
            [handler = action.handler()](ui::AlertAction*) {
                if (handler) handler();
            }));
    }
    if (GlobalSets::whetherDeviceIsIpad()) anchorAt(*alert, sourceView);
    return alert;
}

void UIAlertControllerBlock::show(const std::shared_ptr<ui::AlertController>& alert) {
    presentWithAnimated(alert, true, nullptr);
}

void UIAlertControllerBlock::presentWithAnimated(const std::shared_ptr<ui::AlertController>& alert,
                                                 bool animated, std::function<void()> completion) {
    if (!alert) return;
    auto top = topViewController();
    // When there is no screen to present on, the completion is not called either, so nothing
    // essential should depend on it.
    if (!top) return;
    if (GlobalSets::whetherDeviceIsIpad()) {
        auto* popover = alert->popoverPresentationController();
        // An anchor chosen earlier, be it a view or a bar button, takes precedence over this
        // fallback.
        if (popover && !popover->sourceView && !popover->barButtonItem) {
            anchorAt(*alert, top->view().get());
        }
    }
    // A platform exception ends in the client log and does not reach the caller, who gets no sign
    // that the alert was not shown.
    try {
        top->presentViewController(alert, animated, std::move(completion));
    } catch (const platform::Exception& e) {
        ClientLog::shared().saveException(e);
    }
}

std::shared_ptr<ui::ViewController> UIAlertControllerBlock::topViewController() {
    auto window = ui::Application::shared().keyWindow();
    if (!window) return nullptr;
    auto current = window->rootViewController();
    // Each round goes one level deeper: a tab container leads to its selected navigation
    // container, that to its visible screen, and the next round finds nothing further and stops.
    // Presented screens are tried first because they cover the container that presents them.
    for (int depth = 0; current && depth < kMaxSearchDepth; ++depth) {
        auto presented = current->presentedViewController();
        // A screen on its way out is passed over, since an alert presented on it would go away
        // with it.
        if (presented && presented != current && !presented->isBeingDismissed()) {
            current = presented;
            continue;
        }
        if (auto* navigation = dynamic_cast<ui::NavigationController*>(current.get())) {
            auto visible = navigation->visibleViewController();
            if (visible && visible != current) {
                current = visible;
                continue;
            }
        } else if (auto* tabs = dynamic_cast<ui::TabBarController*>(current.get())) {
            auto selected = tabs->selectedViewController();
            if (selected && selected != current) {
                current = selected;
                continue;
            }
        }
        break;
    }
    return current;
}
