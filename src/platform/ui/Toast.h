#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace platform::ui {

enum class ToastPosition { Top, Center, Bottom };

struct ToastRecord {
    std::string text;
    ToastPosition position = ToastPosition::Bottom;
    double duration = 0;
    TimePoint shownAt;
};

// A short message over a view that goes away by itself after its duration on the clock. Every
// toast shown is recorded.
class Toast : public View {
  public:
    static constexpr double kDefaultDuration = 3.0;

    // Shows `text` over `inView` (the key window when nullptr).
    static std::shared_ptr<Toast> show(const std::string& text, double duration = kDefaultDuration,
                                       ToastPosition position = ToastPosition::Bottom,
                                       const std::shared_ptr<View>& inView = nullptr);

    const std::string& text() const { return label_->text(); }
    ToastPosition position() const { return position_; }
    double duration() const { return duration_; }
    bool isShowing() const { return showing_; }
    void hide();

    // Every toast shown since the last reset, in order.
    static const std::vector<ToastRecord>& history();
    // The toasts showing now, oldest first.
    static std::vector<std::shared_ptr<Toast>> visibleToasts();
    static void reset();

    Toast(const std::string& text, double duration, ToastPosition position);

  private:
    std::shared_ptr<Label> label_;
    ToastPosition position_;
    double duration_;
    bool showing_ = false;
};

// The screens' form: [view makeToast:duration:position:].
inline std::shared_ptr<Toast> makeToast(const std::shared_ptr<View>& view, const std::string& text,
                                        double duration = Toast::kDefaultDuration,
                                        ToastPosition position = ToastPosition::Bottom) {
    return Toast::show(text, duration, position, view);
}

}  // namespace platform::ui
