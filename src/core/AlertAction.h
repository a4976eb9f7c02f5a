#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The kind of dialog: 0 is an action sheet, any other value an alert.
enum AlertType : int64_t { AlertTypeActionSheet = 0, AlertTypeAlert = 1 };

// The style of one button, with the platform's alert-action style values.
enum AlertActionType : int64_t {
    AlertActionTypeDefault = 0,
    AlertActionTypeCancel = 1,
    AlertActionTypeDestructive = 2
};

// One button of an alert or action sheet: its title, its style and what runs when it is tapped.
// A value: the dialog keeps its own copy of each action.
class AlertAction {
  public:
    using Handler = std::function<void()>;

    // The one way to make an action. `type` is passed on as given (values other than 0, 1 and 2
    // included); a cancel action may come without a handler.
    AlertAction(std::optional<std::string> title, int64_t type, Handler handler);

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    int64_t type() const { return type_; }
    void setType(int64_t type) { type_ = type; }
    const Handler& handler() const { return handler_; }
    void setHandler(Handler handler) { handler_ = std::move(handler); }

  private:
    std::optional<std::string> title_;
    int64_t type_;
    Handler handler_;
};
