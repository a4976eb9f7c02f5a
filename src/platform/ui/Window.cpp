/*
 * Keeps one root controller's view in the window and ties that controller's appearance callbacks
 * to the window's hidden state. A root set while the window is hidden gets its view at once but no
 * callbacks; makeKeyAndVisible sends them when it unhides the window. Replacing the root of a
 * shown window ends the old root's appearance before the new one's begins.
 */
#include "platform/ui/Window.h"

#include "platform/ui/Application.h"
#include "platform/ui/Detail.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

Window::Window() : Window(Screen::mainScreen().bounds()) {}

Window::Window(const Rect& frame) : View(frame) {
    setHidden(true);
}

bool Window::isKeyWindow() const {
    return Application::shared().keyWindow().get() == this;
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (controller == root_) return;
    detail::completePendingTransitions();
    auto old = root_;
    const bool shown = !isHidden();
    if (old) {
        // The begin call comes before the view is removed and the end call after it, so the old
        // root hears will-disappear while its view is still in place.
        if (shown) old->beginAppearanceTransition(false, false);
        // What the old root presents leaves with it.
        for (auto p = old->presentedViewController(); p; p = p->presentedViewController()) {
            if (p->isViewLoaded()) p->viewIfLoaded()->removeFromSuperview();
            if (p->isVisible()) {
                p->beginAppearanceTransition(false, false);
                p->endAppearanceTransition();
            }
        }
        if (old->isViewLoaded()) old->viewIfLoaded()->removeFromSuperview();
        if (shown) old->endAppearanceTransition();
    }
    root_ = std::move(controller);
    if (!root_) return;
    auto v = root_->view();
    v->setFrame(bounds());
    // Index 0 puts the root's view behind any subviews the window already has.
    insertSubview(v, 0);
    if (shown) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
}

void Window::makeKeyAndVisible() {
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    Application::shared().setKeyWindow(self);
    if (!isHidden()) return;
    setHidden(false);
    if (root_ && !root_->isVisible()) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
}

Responder* Window::firstResponder() const {
    Responder* responder = Responder::currentFirstResponder();
    if (auto* view = dynamic_cast<View*>(responder)) return view->window() == this ? view : nullptr;
    if (auto* vc = dynamic_cast<ViewController*>(responder)) {
        // Reads viewIfLoaded because view() would load the view just to answer a query.
        const auto& v = vc->viewIfLoaded();
        return v && v->window() == this ? vc : nullptr;
    }
    return nullptr;
}

std::shared_ptr<ViewController> Window::topmostPresentedViewController() const {
    auto top = root_;
    while (top) {
        auto next = top->presentedViewController();
        // If the root presents A and A presents B, the answer is B, but A once B is being
        // dismissed.
        if (!next || next->isBeingDismissed()) break;
        top = next;
    }
    return top;
}

}  // namespace platform::ui
