/*
 * Describes what bars show without drawing anything: buttons, the set of items a controller brings
 * to a navigation bar, and its entry in a tab bar. These are mostly plain values that a bar reads
 * through the getters, and the setters shown here store a value without notifying anyone.
 * Behaviour sits in BarButtonItem, whose factories pair a look with a target-action that tap()
 * later runs. Items are shared by pointer, so a change to one is seen by every holder.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/Image.h"
#include "platform/ui/Color.h"
#include "platform/ui/Object.h"
#include "platform/ui/TargetAction.h"

namespace platform::ui {

// A forward declaration is enough, as views are held here only through shared_ptr.
class View;

enum class BarButtonItemStyle { Plain, Bordered, Done };

// The values run from 0 without gaps and index the name table in displayText, so the order here
// and there must change together.
enum class BarButtonSystemItem {
    Done,
    Cancel,
    Edit,
    Save,
    Add,
    FlexibleSpace,
    FixedSpace,
    Compose,
    Reply,
    Action,
    Organize,
    Bookmarks,
    Search,
    Refresh,
    Stop,
    Camera,
    Trash,
    Play,
    Pause,
    Rewind,
    FastForward,
    Undo,
    Redo
};

// A button of a navigation bar or toolbar: a title, an image or a custom view, with one
// target-action.
class BarButtonItem : public Object, public std::enable_shared_from_this<BarButtonItem> {
  public:
    BarButtonItem() = default;
    // Without a title, std::nullopt is passed, and displayText then moves on to the system item or
    // image.
    BarButtonItem(std::optional<std::string> title, BarButtonItemStyle style)
        : title_(std::move(title)), style_(style) {}

    // T and M are deduced from the arguments, so any pair that TargetAction::make accepts will do.
    // The item is made through make_shared because tap() takes a shared reference to it while the
    // action runs.
    template <class T, class M>
    static std::shared_ptr<BarButtonItem> withTitle(std::string title, BarButtonItemStyle style,
                                                    T* target, M action) {
        auto item = std::make_shared<BarButtonItem>(std::move(title), style);
        item->setTarget(target, action);
        return item;
    }
    template <class T, class M>
    static std::shared_ptr<BarButtonItem> withImage(media::ImagePtr image, BarButtonItemStyle style,
                                                    T* target, M action) {
        // No title is set, so displayText shows the image's name in brackets; a non-empty title
        // set later takes precedence over it.
        auto item = std::make_shared<BarButtonItem>(std::nullopt, style);
        item->setImage(std::move(image));
        item->setTarget(target, action);
        return item;
    }
    template <class T, class M>
    static std::shared_ptr<BarButtonItem> withSystemItem(BarButtonSystemItem system, T* target,
                                                         M action) {
        auto item = std::make_shared<BarButtonItem>();
        // There is no public setter for this, so an item's system kind is chosen here, at
        // creation.
        item->systemItem_ = system;
        item->setTarget(target, action);
        return item;
    }
    // The item gets no action of its own; one can be added with setTarget or setAction, and tap()
    // uses it when the view is not a control.
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    const media::ImagePtr& image() const { return image_; }
    void setImage(media::ImagePtr image) { image_ = std::move(image); }
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle style) { style_ = style; }
    const std::optional<BarButtonSystemItem>& systemItem() const { return systemItem_; }
    const std::shared_ptr<View>& customView() const { return customView_; }
    // A custom view changes how tap() works but not displayText, which looks only at title, system
    // item and image.
    void setCustomView(std::shared_ptr<View> view) { customView_ = std::move(view); }
    bool isEnabled() const { return enabled_; }
    // Governs the item's own action only; a control used as custom view gets its tap regardless.
    void setEnabled(bool enabled) { enabled_ = enabled; }
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    const std::optional<Color>& tintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> color) { tintColor_ = color; }
    double width() const { return width_; }
    void setWidth(double w) { width_ = w; }

    template <class T, class M>
    void setTarget(T* target, M action) {
        // Replaces the earlier action, as setAction does too: an item has one action, not a list.
        action_ = TargetAction::make(target, action);
    }
    // For a callback in place of a target and method. The guard is handed on to TargetAction::make
    // together with the wrapped callback.
    void setAction(std::function<void(BarButtonItem*)> fn, const Object* guard = nullptr);
    // Asks the action itself, not whether one was ever set.
    bool hasAction() const { return action_.isAlive(); }

    // What the bar shows for it: the title, else the system item's name, else "[image name]".
    std::string displayText() const;
    // The user taps it: a custom view that is a control gets the tap; otherwise the action runs
    // when the item is enabled. Answers whether something ran.
    bool tap();

  private:
    // Absent and empty are both possible; displayText treats them alike and tries the next source.
    std::optional<std::string> title_;
    media::ImagePtr image_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    // Set only by withSystemItem; empty for items made in other ways.
    std::optional<BarButtonSystemItem> systemItem_;
    std::shared_ptr<View> customView_;
    bool enabled_ = true;
    long tag_ = 0;
    // Empty means that the item names no tint of its own.
    std::optional<Color> tintColor_;
    double width_ = 0;
    // Starts out default-made, until setTarget or setAction gives it something to run.
    TargetAction action_;
};

// The items a controller shows in a navigation bar when it is on top.
class NavigationItem : public Object {
  public:
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> view) { titleView_ = std::move(view); }
    const std::optional<std::string>& prompt() const { return prompt_; }
    void setPrompt(std::optional<std::string> prompt) { prompt_ = std::move(prompt); }

    // The single item is the first of the list, so after setting several this returns the front
    // one, and null when there are none.
    std::shared_ptr<BarButtonItem> leftBarButtonItem() const {
        return left_.empty() ? nullptr : left_.front();
    }
    // Replaces all items of this side, not just the first; null clears it.
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return left_; }
    void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items,
                               bool animated = false);
    // Works on the right list as leftBarButtonItem does on the left: the front item or null.
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const {
        return right_.empty() ? nullptr : right_.front();
    }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    // Returns a reference to the stored list, so its contents change with the next setter call;
    // copy it to keep the old items.
    const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const {
        return right_;
    }
    void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items,
                                bool animated = false);
    // The item that stands for this controller as the back button of the one pushed above it.
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return back_; }
    // Kept apart from the left items, so replacing those does not touch the back button.
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) { back_ = std::move(item); }
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides, bool animated = false);
    bool leftItemsSupplementBackButton() const { return leftItemsSupplementBackButton_; }
    // Stored as a wish for the bar to read; it changes neither left_ nor hidesBackButton_.
    void setLeftItemsSupplementBackButton(bool supplement) {
        leftItemsSupplementBackButton_ = supplement;
    }

  private:
    std::optional<std::string> title_;
    std::shared_ptr<View> titleView_;
    std::optional<std::string> prompt_;
    // In the caller's order; the front one doubles as the single left item.
    std::vector<std::shared_ptr<BarButtonItem>> left_;
    std::vector<std::shared_ptr<BarButtonItem>> right_;
    std::shared_ptr<BarButtonItem> back_;
    bool hidesBackButton_ = false;
    bool leftItemsSupplementBackButton_ = false;
};

// A controller's item in a tab bar.
class TabBarItem : public Object {
  public:
    TabBarItem() = default;
    // Sets the normal image only; a selected image and a badge have to be given through their
    // setters.
    TabBarItem(std::optional<std::string> title, media::ImagePtr image, long tag)
        : title_(std::move(title)), image_(std::move(image)), tag_(tag) {}

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    const media::ImagePtr& image() const { return image_; }
    void setImage(media::ImagePtr image) { image_ = std::move(image); }
    // Null until set; this getter does not fall back to image().
    const media::ImagePtr& selectedImage() const { return selectedImage_; }
    void setSelectedImage(media::ImagePtr image) { selectedImage_ = std::move(image); }
    // An absent badge and an empty text are kept distinct, so a reader can tell them apart.
    const std::optional<std::string>& badgeValue() const { return badgeValue_; }
    void setBadgeValue(std::optional<std::string> badge) { badgeValue_ = std::move(badge); }
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

  private:
    std::optional<std::string> title_;
    media::ImagePtr image_;
    media::ImagePtr selectedImage_;
    std::optional<std::string> badgeValue_;
    long tag_ = 0;
    // Items start enabled; the flag is only stored here, and it is for the reader of the item to
    // act on it.
    bool enabled_ = true;
};

}  // namespace platform::ui
