#pragma once

#include <memory>
#include <string>

namespace platform::ui {
class View;
class ViewController;
}  // namespace platform::ui

// Small view operations shared by screens.
class UIUtil {
  public:
    UIUtil() = delete;

    // The horizontal shake that tells the user an input was wrong: a position animation under
    // the layer key "position" from 5 points left of the view's centre to 5 points right of it,
    // 0.1 s, repeated twice, reversing.
    static void shakeView(platform::ui::View* view);

    // The screen of the normal-level key window: the controller of the window's first subview
    // when that view is a controller's root view, else the window's root screen. nullptr without
    // a key window.
    static std::shared_ptr<platform::ui::ViewController> getCurrentVC();

    // A view of the screen width less 40 and 120 points high: a centred title, a gray divider
    // and a centred multi-line content text.
    static std::shared_ptr<platform::ui::View> createLabelView(const std::string& title,
                                                               const std::string& content);
};
