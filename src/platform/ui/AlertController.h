#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class BarButtonItem;

enum class AlertControllerStyle { ActionSheet = 0, Alert = 1 };
enum class AlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };

class AlertAction : public Object {
  public:
    using Handler = std::function<void(AlertAction*)>;

    AlertAction(std::optional<std::string> title, AlertActionStyle style, Handler handler)
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
    static std::shared_ptr<AlertAction> actionWithTitle(std::optional<std::string> title,
                                                        AlertActionStyle style,
                                                        Handler handler = nullptr) {
        return std::make_shared<AlertAction>(std::move(title), style, std::move(handler));
    }
    const std::optional<std::string>& title() const { return title_; }
    AlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    const Handler& handler() const { return handler_; }

  private:
    std::optional<std::string> title_;
    AlertActionStyle style_;
    Handler handler_;
    bool enabled_ = true;
};

// Where a sheet points on a pad.
struct PopoverPresentation {
    WeakRef<View> sourceView;
    Rect sourceRect;
    std::shared_ptr<BarButtonItem> barButtonItem;
    unsigned permittedArrowDirections = 15;
};

// What an alert showed, for tests looking back.
struct AlertRecord {
    std::optional<std::string> title;
    std::optional<std::string> message;
    AlertControllerStyle style;
    std::vector<std::string> buttonTitles;
};

// An alert or action sheet, presented like any controller (over what it covers, which stays in
// sight). The user's side answers it with respond(): the alert is dismissed and the action's
// handler runs when the dismissal has ended, as on the platform.
class AlertController : public ViewController {
  public:
    AlertController(std::optional<std::string> title, std::optional<std::string> message,
                    AlertControllerStyle style);
    static std::shared_ptr<AlertController> alertControllerWithTitle(
        std::optional<std::string> title, std::optional<std::string> message,
        AlertControllerStyle style) {
        return std::make_shared<AlertController>(std::move(title), std::move(message), style);
    }

    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message) { message_ = std::move(message); }
    AlertControllerStyle preferredStyle() const { return style_; }
    void addAction(const std::shared_ptr<AlertAction>& action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    // Alerts only (a sheet ignores it, where the platform raised).
    void addTextFieldWithConfigurationHandler(std::function<void(TextField*)> configure);
    const std::vector<std::shared_ptr<TextField>>& textFields() const { return textFields_; }
    // The popover anchor of a sheet (on a pad it points at its source); nullptr for an alert,
    // which has none.
    PopoverPresentation* popoverPresentationController() {
        return style_ == AlertControllerStyle::ActionSheet ? &popover_ : nullptr;
    }

    bool coversPresentingView() const override { return false; }
    void loadView() override;
    void viewWillAppear(bool animated) override;

    // ---- the user's side ----
    // Taps the button titled `buttonTitle` (exact text); answers whether there was an enabled one.
    bool respond(const std::string& buttonTitle);
    bool tapAction(size_t index);

    // The alert on top of the key window, nullptr when none is showing.
    static std::shared_ptr<AlertController> visibleAlert();
    // Every alert presented since the last reset, in order.
    static const std::vector<AlertRecord>& history();
    static void resetHistory();

  private:
    std::optional<std::string> message_;
    AlertControllerStyle style_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::vector<std::shared_ptr<TextField>> textFields_;
    PopoverPresentation popover_;
    bool answered_ = false;
};

}  // namespace platform::ui
