/*
 * Builds alerts and sheets as a model behind a plain dimming view, and lets a caller answer them
 * as a user would. Appearing copies the content into a history list shared by the whole process.
 * An answer by title is turned into an index and then takes the same path as a direct tap, which
 * dismisses the alert and passes the action's handler along as the completion.
 */
#include "platform/ui/AlertController.h"

#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {
std::vector<AlertRecord>& records() {
    static std::vector<AlertRecord> list;
    return list;
}
}  // namespace

AlertController::AlertController(std::optional<std::string> title,
                                 std::optional<std::string> message, AlertControllerStyle style)
    : message_(std::move(message)), style_(style) {
    setTitle(std::move(title));
    setModalPresentationStyle(style == AlertControllerStyle::ActionSheet
                                  ? ModalPresentationStyle::Popover
                                  : ModalPresentationStyle::Custom);
}

void AlertController::addAction(const std::shared_ptr<AlertAction>& action) {
    if (action) actions_.push_back(action);
}

void AlertController::addTextFieldWithConfigurationHandler(
    std::function<void(TextField*)> configure) {
    if (style_ != AlertControllerStyle::Alert) return;
    auto field = std::make_shared<TextField>(Rect{0, 0, 240, 24});
    field->setBorderStyle(TextBorderStyle::Line);
    if (configure) configure(field.get());
    textFields_.push_back(field);
    // With the view already loaded the field must be added here; otherwise loadView() adds it from
    // the list.
    if (isViewLoaded()) viewIfLoaded()->addSubview(field);
}

void AlertController::loadView() {
    // A dimming view over the whole screen; the alert's content is in the model, not in views,
    // except the text fields, which take typing like any text field.
    auto v = std::make_shared<View>(Screen::mainScreen().bounds());
    v->setBackgroundColor(Color::blackColor().withAlpha(0.4));
    for (const auto& field : textFields_) v->addSubview(field);
    setView(v);
}

void AlertController::viewWillAppear(bool) {
    // The record is a copy, so later changes to the alert leave the history as it was. An action
    // without a title is recorded as "".
    AlertRecord r{title(), message_, style_, {}};
    for (const auto& a : actions_) r.buttonTitles.push_back(a->title().value_or(""));
    records().push_back(std::move(r));
}

bool AlertController::tapAction(size_t index) {
    if (index >= actions_.size() || answered_) return false;
    auto action = actions_[index];
    if (!action->isEnabled()) return false;
    // Set before the dismissal starts, so a second tap meanwhile answers false. A disabled action
    // returns earlier and leaves the alert open to another answer.
    answered_ = true;
    // Holds the alert until this method returns, as the dismissal or the handler may drop the last
    // other reference to it.
    auto keep = weak_from_this().lock();
    auto run = [action] {
        if (action->handler()) action->handler()(action.get());
    };
    // An alert that was not presented has nothing to dismiss, so its handler runs at once.
    if (presentingViewController()) {
        dismissViewController(true, run);
    } else {
        run();
    }
    return true;
}

bool AlertController::respond(const std::string& buttonTitle) {
    for (size_t i = 0; i < actions_.size(); ++i) {
        // The first matching title decides: if that action is disabled the answer is false, even
        // when a later one has the same title.
        if (actions_[i]->title().value_or("") == buttonTitle) return tapAction(i);
    }
    return false;
}

std::shared_ptr<AlertController> AlertController::visibleAlert() {
    auto window = Application::shared().keyWindow();
    if (!window) return nullptr;
    // The cast gives nullptr when the topmost controller is not an alert.
    return std::dynamic_pointer_cast<AlertController>(window->topmostPresentedViewController());
}

const std::vector<AlertRecord>& AlertController::history() {
    return records();
}

void AlertController::resetHistory() {
    records().clear();
}

}  // namespace platform::ui
