/*
 * Small screen helpers: a shake animation, a lookup of the current view controller and a two-part
 * label view. They share no state and work directly on the platform's views, so they belong on the
 * thread that runs the interface.
 */
#include "core/UIUtil.h"

#include "platform/ui/Application.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui = platform::ui;

namespace {
constexpr double kShakeOffset = 5;
constexpr double kShakeDuration = 0.1;
constexpr float kShakeRepeats = 2;
}  // namespace

void UIUtil::shakeView(ui::View* view) {
    if (!view) return;
    // Both ends are taken from the current centre: at x = 100 the view swings between 95 and 105.
    // Only the animation is added; the centre itself is not changed, so the view ends where it
    // began.
    const ui::Point c = view->center();
    auto animation = ui::Animation::basic("position");
    animation.fromValue = ui::toValue(ui::Point{c.x - kShakeOffset, c.y});
    animation.toValue = ui::toValue(ui::Point{c.x + kShakeOffset, c.y});
    animation.duration = kShakeDuration;
    animation.repeatCount = kShakeRepeats;
    animation.autoreverses = true;
    view->layer().addAnimation(animation, "position");
}

std::shared_ptr<ui::ViewController> UIUtil::getCurrentVC() {
    // The kit keeps only the key window, so a key window above the normal level has no
    // normal-level window to fall back on and is used as it is.
    auto window = ui::Application::shared().keyWindow();
    if (!window) return nullptr;
    if (!window->subviews().empty()) {
        // A controller's own view has that controller as its next responder, so the window's first
        // subview leads to the screen it belongs to.
        auto* next = window->subviews().front()->nextResponder();
        if (auto* vc = dynamic_cast<ui::ViewController*>(next)) {
            // Empty when no shared_ptr owns the controller; the window's root controller is then
            // returned instead.
            if (auto shared = vc->weak_from_this().lock()) return shared;
        }
    }
    return window->rootViewController();
}

std::shared_ptr<ui::View> UIUtil::createLabelView(const std::string& title,
                                                  const std::string& content) {
    // On a screen 390 wide the view is 350 wide. Its 120 of height hold the title down to 35, the
    // divider there and the content from 40 to the bottom.
    const double width = ui::Screen::mainScreen().bounds().width() - 40;
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, width, 120});

    auto titleLabel = std::make_shared<ui::Label>(ui::Rect{5, 5, width, 30});
    titleLabel->setText(title);
    titleLabel->setTextAlignment(ui::TextAlignment::Center);
    view->addSubview(titleLabel);

    auto divider = std::make_shared<ui::View>(ui::Rect{0, 35, width, 1});
    divider->setBackgroundColor(ui::Color::grayColor());
    view->addSubview(divider);

    auto contentLabel = std::make_shared<ui::Label>(ui::Rect{0, 40, width, 80});
    contentLabel->setText(content);
    contentLabel->setTextAlignment(ui::TextAlignment::Center);
    // Zero lifts the line limit, so long content wraps within its 80 of height instead of staying
    // on one line.
    contentLabel->setNumberOfLines(0);
    view->addSubview(contentLabel);
    return view;
}
