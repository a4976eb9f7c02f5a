/*
 * Keeps the state of one shared edit menu and works out its contents on each query. visibleItems()
 * asks the current first responder about each stored item, so visibility follows a change of
 * responder without the menu being told.
 */
#include "platform/ui/MenuController.h"

#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

namespace platform::ui {

MenuController& MenuController::sharedMenuController() {
    static MenuController menu;
    return menu;
}

void MenuController::setTargetRect(const Rect& rect, View* inView) {
    targetRect_ = rect;
    targetView_.reset(inView);
}

void MenuController::setMenuVisible(bool visible, bool) {
    // Without a first responder the flag stays false, so a responder that arrives later does not
    // bring the menu up.
    visible_ = visible && Responder::currentFirstResponder() != nullptr;
}

bool MenuController::isMenuVisible() const {
    return visible_ && Responder::currentFirstResponder() != nullptr && !visibleItems().empty();
}

std::vector<MenuItem> MenuController::visibleItems() const {
    std::vector<MenuItem> out;
    Responder* responder = Responder::currentFirstResponder();
    if (!responder) return out;
    for (const auto& item : items_) {
        if (responder->canPerformAction(item.action, nullptr)) out.push_back(item);
    }
    return out;
}

bool MenuController::performItem(const std::string& title) {
    if (!isMenuVisible()) return false;
    for (const auto& item : visibleItems()) {
        if (item.title != title) continue;
        // Hidden before the action is sent, so an action that shows the menu again is not undone
        // here.
        visible_ = false;
        Responder* responder = Responder::currentFirstResponder();
        return responder && responder->performAction(item.action, nullptr);
    }
    return false;
}

void MenuController::reset() {
    items_.clear();
    targetRect_ = {};
    targetView_.reset();
    visible_ = false;
}

}  // namespace platform::ui
