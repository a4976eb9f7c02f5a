#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace platform::ui {

// A dialog with a content view of the caller's and a row of buttons under it, shown over the key
// window. A button tap calls back with the button's index; the dialog stays until close().
class CustomAlertDialog : public View {
  public:
    using ButtonHandler = std::function<void(CustomAlertDialog*, int buttonIndex)>;

    CustomAlertDialog();

    const std::shared_ptr<View>& containerView() const { return container_; }
    void setContainerView(std::shared_ptr<View> view) { container_ = std::move(view); }
    const std::vector<std::string>& buttonTitles() const { return titles_; }
    void setButtonTitles(std::vector<std::string> titles) { titles_ = std::move(titles); }
    void setOnButtonTouchUpInside(ButtonHandler handler) { handler_ = std::move(handler); }
    // The buttons, tagged with their index (made by show()).
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }

    // Lays out the content and the button row, centred over the key window (or `parent`).
    void show(const std::shared_ptr<View>& parent = nullptr);
    void close();
    bool isShowing() const { return showing_; }

    // The user's side.
    bool tapButton(int index);
    bool tapButton(const std::string& title);

    static std::vector<std::shared_ptr<CustomAlertDialog>> visibleDialogs();
    static void reset();

  private:
    std::shared_ptr<View> container_;
    std::vector<std::string> titles_;
    ButtonHandler handler_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::shared_ptr<View> box_;
    bool showing_ = false;
};

}  // namespace platform::ui
