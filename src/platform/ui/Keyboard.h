#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

class Responder;
class View;

// Notification names and user-info keys, as the platform names them.
inline const std::string KeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline const std::string KeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline const std::string KeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline const std::string KeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline const std::string KeyboardWillChangeFrameNotification =
    "UIKeyboardWillChangeFrameNotification";
inline const std::string KeyboardDidChangeFrameNotification =
    "UIKeyboardDidChangeFrameNotification";
inline const std::string KeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline const std::string KeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline const std::string KeyboardAnimationDurationUserInfoKey =
    "UIKeyboardAnimationDurationUserInfoKey";
inline const std::string KeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";

// The on-screen keyboard. It comes up when a text input becomes the first responder and goes
// when the last one resigns, posting the platform's will/did notifications on the default
// centre (the did- ones when its animation of 0.25 s has ended on the clock). Frames are in
// screen coordinates: in portrait (0, H - h, W, h); in landscape the platform's unrotated
// frame (W - h, 0, h, H), so width and height come swapped.
class Keyboard {
  public:
    static Keyboard& shared();

    bool isVisible() const { return visible_; }
    // The frame it has (or had last) on screen, accessory bar included.
    Rect frame() const;
    // The height of the keys: 216 points on a phone, 264 on a pad, unless set.
    double height() const;
    void setHeight(double height) { height_ = height; }
    double animationDuration() const { return 0.25; }
    int animationCurve() const { return 7; }
    // The accessory bar of the first responder it shows for.
    const std::shared_ptr<View>& accessoryView() const { return accessory_; }

    // Comes up for `responder` (its accessory bar included); nothing when already up for the
    // same accessory.
    void showFor(Responder* responder);
    void show() { showFor(nullptr); }
    void hide();
    void reset();

    // Reading a keyboard notification's user info.
    static Rect frameEnd(const Notification& n);
    static Rect frameBegin(const Notification& n);
    static double animationDuration(const Notification& n);
    static int animationCurve(const Notification& n);

  private:
    Keyboard() = default;
    Rect frameFor(bool shown) const;
    void post(const std::string& will, const std::string& did, Rect begin, Rect end);

    bool visible_ = false;
    double height_ = 0;
    std::shared_ptr<View> accessory_;
    uint64_t generation_ = 0;
};

}  // namespace platform::ui
