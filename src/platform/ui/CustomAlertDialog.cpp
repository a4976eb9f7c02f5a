/*
 * Builds a dialog as a dimming view with a centred box, and tracks the dialogs on show. show()
 * makes the box and buttons afresh from the current content and titles; a button's action leads
 * through tapButton to the caller's handler. The shared list owns its dialogs, so each stays alive
 * until close() or reset(). show() uses shared_from_this, so a shared_ptr must already own the
 * dialog.
 */
#include "platform/ui/CustomAlertDialog.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {
constexpr double kButtonHeight = 50;

std::vector<std::shared_ptr<CustomAlertDialog>>& shownDialogs() {
    static std::vector<std::shared_ptr<CustomAlertDialog>> list;
    return list;
}
}  // namespace

CustomAlertDialog::CustomAlertDialog() : View(Screen::mainScreen().bounds()) {
    setBackgroundColor(Color::blackColor().withAlpha(0.4));
}

void CustomAlertDialog::show(const std::shared_ptr<View>& parent) {
    std::shared_ptr<View> host = parent;
    if (!host) host = Application::shared().keyWindow();
    // With neither a parent nor a key window, the dialog is sized to the screen and listed as
    // showing, but joins no view.
    const Rect area = host ? host->bounds() : Screen::mainScreen().bounds();
    setFrame(area);
    // A repeated show() replaces the old box and buttons, picking up changed titles or content.
    if (box_) box_->removeFromSuperview();
    buttons_.clear();
    const Size content = container_ ? container_->frame().size : Size{290, 180};
    const double rowHeight = titles_.empty() ? 0 : kButtonHeight;
    // For example, a 320 by 480 area with 290 by 180 content and two buttons gives a 290 by 230
    // box at (15, 125), each button 145 wide.
    box_ = std::make_shared<View>(Rect{(area.width() - content.width) / 2,
                                       (area.height() - content.height - rowHeight) / 2,
                                       content.width, content.height + rowHeight});
    box_->setBackgroundColor(Color::whiteColor());
    box_->layer().setCornerRadius(7);
    if (container_) {
        container_->setFrame({0, 0, content.width, content.height});
        box_->addSubview(container_);
    }
    const double w = titles_.empty() ? 0 : content.width / static_cast<double>(titles_.size());
    for (size_t i = 0; i < titles_.size(); ++i) {
        auto button = std::make_shared<Button>(
            Rect{w * static_cast<double>(i), content.height, w, kButtonHeight}, ButtonType::Custom);
        button->setTitle(titles_[i]);
        button->setTitleColor(Color{0, 0.5, 1, 1});
        button->setTag(static_cast<long>(i));
        const int index = static_cast<int>(i);
        // Captures a plain pointer, since a shared one would make the dialog own itself through
        // its buttons; passing this as the guard ties the action to the dialog.
        button->addAction([this, index](Control*) { tapButton(index); },
                          ControlEvent::TouchUpInside, this);
        box_->addSubview(button);
        buttons_.push_back(button);
    }
    addSubview(box_);
    if (host) host->addSubview(shared_from_this());
    // Showing twice must not list the dialog twice.
    if (!showing_) {
        showing_ = true;
        shownDialogs().push_back(std::static_pointer_cast<CustomAlertDialog>(shared_from_this()));
    }
}

void CustomAlertDialog::close() {
    if (!showing_) return;
    showing_ = false;
    // Leaving the superview and the list may drop the last owners, so hold the dialog until both
    // are done.
    auto keep = std::static_pointer_cast<CustomAlertDialog>(shared_from_this());
    removeFromSuperview();
    auto& list = shownDialogs();
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
}

bool CustomAlertDialog::tapButton(int index) {
    if (!showing_ || index < 0 || index >= static_cast<int>(titles_.size())) return false;
    // The handler may call close(), which can release the dialog while it is still running.
    auto keep = weak_from_this().lock();
    if (handler_) handler_(this, index);
    return true;
}

bool CustomAlertDialog::tapButton(const std::string& title) {
    // With duplicate titles, the first one is tapped.
    auto it = std::find(titles_.begin(), titles_.end(), title);
    if (it == titles_.end()) return false;
    return tapButton(static_cast<int>(it - titles_.begin()));
}

std::vector<std::shared_ptr<CustomAlertDialog>> CustomAlertDialog::visibleDialogs() {
    // Returns a copy, so callers can close dialogs while looping over it.
    return shownDialogs();
}

void CustomAlertDialog::reset() {
    shownDialogs().clear();
}

}  // namespace platform::ui
