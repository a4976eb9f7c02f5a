#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/LifeToken.h"
#include "platform/ui/Font.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class NavigationController;

class NavigationControllerDelegate : public virtual LifeToken {
  public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController*, ViewController*, bool /*animated*/) {
    }
    virtual void didShowViewController(NavigationController*, ViewController*, bool /*animated*/) {}
};

enum class BarStyle { Default, Black };

// The bar at the top of a navigation controller's view. What it shows comes from the top
// controller's navigation item.
class NavigationBar : public View {
  public:
    explicit NavigationBar(NavigationController* owner);
    NavigationController* navigationController() const { return owner_.get(); }
    const std::optional<Color>& barTintColor() const { return barTintColor_; }
    void setBarTintColor(std::optional<Color> c) { barTintColor_ = c; }
    // Colour and font of the title.
    const TextAttributes& titleTextAttributes() const { return titleAttributes_; }
    void setTitleTextAttributes(TextAttributes attributes) {
        titleAttributes_ = std::move(attributes);
    }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t) { translucent_ = t; }
    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle s) { barStyle_ = s; }
    const media::ImagePtr& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(media::ImagePtr image) { backgroundImage_ = std::move(image); }

  private:
    WeakRef<NavigationController> owner_;
    std::optional<Color> barTintColor_;
    TextAttributes titleAttributes_;
    bool translucent_ = true;
    BarStyle barStyle_ = BarStyle::Default;
    media::ImagePtr backgroundImage_;
};

// A stack of controllers, the top one shown under a navigation bar. The stack owns its
// controllers. Pushing and popping change the stack at once; the appearance callbacks follow the
// platform (will-disappear of the old top, will-appear of the new, then the did- pair when the
// transition ends, after 0.35 s on the clock when animated).
class NavigationController : public ViewController {
  public:
    NavigationController() = default;
    explicit NavigationController(std::shared_ptr<ViewController> root);

    // Raises platform::Exception for a controller already in the stack or a navigation controller.
    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // The popped controller (nullptr at the root).
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(
        const ViewController* controller, bool animated);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                            bool animated = false);
    std::shared_ptr<ViewController> topViewController() const;
    // The controller presented over the top one, else the top one.
    std::shared_ptr<ViewController> visibleViewController() const;

    NavigationBar& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);

    NavigationControllerDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(NavigationControllerDelegate* delegate) { delegate_.reset(delegate); }

    // Whether the bar shows a back button now (a controller below the top one, and the top's
    // item neither hides it nor replaces it with left items).
    bool showsBackButton() const;
    // The back button's text: the back item of the controller below, else its title, else "返回".
    std::string backButtonTitle() const;
    // The user taps the back button: pops, animated. Answers whether it did.
    bool goBack();

    void loadView() override;

  protected:
    std::vector<ViewController*> childViewControllersForAppearance() const override;

  private:
    void transition(const std::shared_ptr<ViewController>& from,
                    const std::shared_ptr<ViewController>& to, bool animated,
                    std::vector<std::shared_ptr<ViewController>> added,
                    std::vector<std::shared_ptr<ViewController>> removed);
    void adopt(const std::shared_ptr<ViewController>& controller);

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    bool barHidden_ = false;
    WeakRef<NavigationControllerDelegate> delegate_;
};

}  // namespace platform::ui
