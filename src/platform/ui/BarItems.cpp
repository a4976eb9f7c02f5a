/*
 * Holds the parts of bar items that need more than a field access: wrapping a callback, choosing
 * the shown text, and passing on a tap. Navigation items keep a list for each side, and the
 * setters for a single item replace that whole list.
 */
#include "platform/ui/BarItems.h"

#include "platform/ui/Control.h"
#include "platform/ui/View.h"

namespace platform::ui {

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto item = std::make_shared<BarButtonItem>();
    item->setCustomView(std::move(view));
    return item;
}

void BarButtonItem::setAction(std::function<void(BarButtonItem*)> fn, const Object* guard) {
    // The action receives a plain Object sender, cast back here to the item; tap() passes the item
    // itself.
    action_ = TargetAction::make(
        [fn = std::move(fn)](Object* sender) { fn(dynamic_cast<BarButtonItem*>(sender)); }, guard);
}

std::string BarButtonItem::displayText() const {
    if (title_ && !title_->empty()) return *title_;
    if (systemItem_) {
        // Indexed by the enum's value, so the order must match BarButtonSystemItem exactly:
        // Refresh is 13 and finds "Refresh". A new enumerator needs its name at the same position.
        static const char* names[] = {"Done",          "Cancel",     "Edit",    "Save",    "Add",
                                      "FlexibleSpace", "FixedSpace", "Compose", "Reply",   "Action",
                                      "Organize",      "Bookmarks",  "Search",  "Refresh", "Stop",
                                      "Camera",        "Trash",      "Play",    "Pause",   "Rewind",
                                      "FastForward",   "Undo",       "Redo"};
        return names[static_cast<int>(*systemItem_)];
    }
    if (image_) return "[" + image_->name() + "]";
    return "";
}

bool BarButtonItem::tap() {
    if (customView_) {
        // The control decides for itself here; the item's enabled_ is not asked. A custom view
        // that is no control falls through to the item's own action.
        if (auto* control = dynamic_cast<Control*>(customView_.get())) return control->tap();
    }
    if (!enabled_) return false;
    // The action may drop the last reference to this item, so one is held until it returns. For an
    // item not owned by a shared_ptr, lock() gives null and does not throw.
    auto keep = weak_from_this().lock();
    return action_(this);
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
    // Null leaves the side empty.
    left_.clear();
    if (item) left_.push_back(std::move(item));
}

void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items,
                                           bool) {
    left_ = std::move(items);
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
    right_.clear();
    if (item) right_.push_back(std::move(item));
}

void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items,
                                            bool) {
    right_ = std::move(items);
}

void NavigationItem::setHidesBackButton(bool hides, bool) {
    hidesBackButton_ = hides;
}

}  // namespace platform::ui
