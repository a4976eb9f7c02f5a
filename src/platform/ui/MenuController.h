#pragma once

#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Object.h"

namespace platform::ui {

class View;

// One custom item of the edit menu: its title and the action it sends along the responder chain.
struct MenuItem {
    std::string title;
    std::string action;  // "copyText:"
};

// The edit menu shown over a view. It shows the items the first responder can perform
// (canPerformAction); picking one sends its action to the first responder's chain and hides it.
class MenuController {
  public:
    static MenuController& sharedMenuController();

    const std::vector<MenuItem>& menuItems() const { return items_; }
    void setMenuItems(std::vector<MenuItem> items) { items_ = std::move(items); }
    void setTargetRect(const Rect& rect, View* inView);
    const Rect& targetRect() const { return targetRect_; }
    View* targetView() const { return targetView_.get(); }
    // Shows nothing when there is no first responder.
    void setMenuVisible(bool visible, bool animated = false);
    bool isMenuVisible() const;
    // The items shown now: those the first responder can perform, in order.
    std::vector<MenuItem> visibleItems() const;

    // The user picks the item titled `title`; answers whether a responder performed it.
    bool performItem(const std::string& title);
    void reset();

  private:
    MenuController() = default;
    std::vector<MenuItem> items_;
    Rect targetRect_;
    WeakRef<View> targetView_;
    bool visible_ = false;
};

}  // namespace platform::ui
