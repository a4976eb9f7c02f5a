#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/LifeToken.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class TabBarController;

class TabBarControllerDelegate : public virtual LifeToken {
  public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool shouldSelectViewController(TabBarController*, ViewController*) { return true; }
    virtual void didSelectViewController(TabBarController*, ViewController*) {}
};

// The bar at the bottom of a tab bar controller's view; its items are the controllers' tab bar
// items.
class TabBar : public View {
  public:
    explicit TabBar(TabBarController* owner);
    TabBarController* tabBarController() const { return owner_.get(); }
    const std::optional<Color>& barTintColor() const { return barTintColor_; }
    void setBarTintColor(std::optional<Color> c) { barTintColor_ = c; }
    const std::optional<Color>& selectedImageTintColor() const { return selectedTint_; }
    void setSelectedImageTintColor(std::optional<Color> c) { selectedTint_ = c; }
    const media::ImagePtr& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(media::ImagePtr image) { backgroundImage_ = std::move(image); }

  private:
    WeakRef<TabBarController> owner_;
    std::optional<Color> barTintColor_;
    std::optional<Color> selectedTint_;
    media::ImagePtr backgroundImage_;
};

// Tabs of controllers; the selected one is shown above the tab bar. It owns its controllers.
class TabBarController : public ViewController {
  public:
    static constexpr size_t kNoSelection = static_cast<size_t>(-1);

    TabBarController() = default;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return tabs_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                            bool animated = false);
    size_t selectedIndex() const { return selected_; }
    // From code: no delegate calls.
    void setSelectedIndex(size_t index);
    std::shared_ptr<ViewController> selectedViewController() const;
    void setSelectedViewController(const ViewController* controller);
    TabBarControllerDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(TabBarControllerDelegate* delegate) { delegate_.reset(delegate); }
    TabBar& tabBar();
    // Shown unless hidden, or hidden by a pushed controller that hides the bottom bar.
    bool isTabBarVisible();
    // The text of a tab: its item's title, else its controller's title, else (a navigation tab)
    // its root controller's.
    std::string tabTitle(size_t index) const;

    // The user taps a tab: should-select, selection (a tap on the selected navigation tab pops
    // it to its root), did-select. Answers whether the tab was selected.
    bool tapTab(size_t index);

    void loadView() override;

  protected:
    std::vector<ViewController*> childViewControllersForAppearance() const override;

  private:
    void show(size_t index);

    std::vector<std::shared_ptr<ViewController>> tabs_;
    size_t selected_ = kNoSelection;
    std::shared_ptr<TabBar> bar_;
    WeakRef<TabBarControllerDelegate> delegate_;
};

}  // namespace platform::ui
