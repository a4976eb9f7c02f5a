#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace platform::ui {

class ViewController;

// The window: it holds the root controller's view and the views of presented controllers. It is
// hidden until made key and visible; only then do its controllers appear.
class Window : public View {
  public:
    Window();
    explicit Window(const Rect& frame);

    const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
    // Replacing the root takes the old root and everything it presents off the screen.
    void setRootViewController(std::shared_ptr<ViewController> controller);
    // Makes this the application's key window and shows it (its root appears).
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    double windowLevel() const { return level_; }
    void setWindowLevel(double level) { level_ = level; }

    // The controller the user sees on top: the deepest one presented over the root (being
    // dismissed ones excepted), else the root.
    std::shared_ptr<ViewController> topmostPresentedViewController() const;

    // The first responder when it is in this window.
    Responder* firstResponder() const;

    Responder* nextResponder() const override { return nullptr; }

  private:
    std::shared_ptr<ViewController> root_;
    double level_ = 0;
};

}  // namespace platform::ui
