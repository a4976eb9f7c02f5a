/*
 * Tracks whether the on-screen keyboard is up and announces its changes as notifications. showFor
 * and hide work out a begin and an end frame from the current height, accessory bar and
 * orientation, then hand both to post, which sends the will- notifications at once and the did-
 * ones after the animation time. The static readers take the same values back out of a
 * notification.
 */
#include "platform/ui/Keyboard.h"

#include "platform/foundation/Settings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Detail.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace platform::ui {

Keyboard& Keyboard::shared() {
    static Keyboard keyboard;
    return keyboard;
}

double Keyboard::height() const {
    if (height_ > 0) return height_;
    return DeviceFacts::current().isPad() ? 264 : 216;
}

Rect Keyboard::frameFor(bool shown) const {
    const Rect screen = Screen::mainScreen().bounds();
    // The bar's height adds to that of the keys: on a 320 × 480 portrait screen, 216 of keys and a
    // 44-point bar give 260, so the shown frame is (0, 220, 320, 260).
    const double h = height() + (accessory_ ? accessory_->frame().height() : 0);
    if (!isPortrait(Application::shared().statusBarOrientation())) {
        return {shown ? screen.width() - h : screen.width(), 0, h, screen.height()};
    }
    return {0, shown ? screen.height() - h : screen.height(), screen.width(), h};
}

Rect Keyboard::frame() const {
    return frameFor(true);
}

void Keyboard::post(const std::string& will, const std::string& did, Rect begin, Rect end) {
    Value info = {{KeyboardFrameBeginUserInfoKey, toValue(begin)},
                  {KeyboardFrameEndUserInfoKey, toValue(end)},
                  {KeyboardAnimationDurationUserInfoKey, animationDuration()},
                  {KeyboardAnimationCurveUserInfoKey, animationCurve()}};
    auto& center = NotificationCenter::defaultCenter();
    center.post(KeyboardWillChangeFrameNotification, nullptr, info);
    center.post(will, nullptr, info);
    // Numbers this change so that the did- pair of an earlier one is dropped: a hide 0.1 s into a
    // show raises the number, and the show's callback at 0.25 s finds a mismatch and posts
    // nothing.
    const uint64_t generation = ++generation_;
    detail::afterSeconds(animationDuration(), [this, did, info, generation] {
        if (generation != generation_) return;  // a later change took over
        auto& c = NotificationCenter::defaultCenter();
        c.post(KeyboardDidChangeFrameNotification, nullptr, info);
        c.post(did, nullptr, info);
    });
}

void Keyboard::showFor(Responder* responder) {
    std::shared_ptr<View> accessory = responder ? responder->inputAccessoryView() : nullptr;
    if (visible_ && accessory == accessory_) return;
    // Taken before accessory_ is replaced, so a change of bar while visible starts from the old
    // height.
    const Rect begin = visible_ ? frameFor(true) : frameFor(false);
    accessory_ = std::move(accessory);
    visible_ = true;
    post(KeyboardWillShowNotification, KeyboardDidShowNotification, begin, frameFor(true));
}

void Keyboard::hide() {
    if (!visible_) return;
    const Rect begin = frameFor(true);
    const Rect end = frameFor(false);
    visible_ = false;
    post(KeyboardWillHideNotification, KeyboardDidHideNotification, begin, end);
    // Released after post because observers of the will- notifications can still read the bar
    // through accessoryView().
    accessory_.reset();
}

void Keyboard::reset() {
    visible_ = false;
    height_ = 0;
    accessory_.reset();
    // Makes a did- callback still waiting stale; the reset itself posts nothing.
    ++generation_;
}

Rect Keyboard::frameEnd(const Notification& n) {
    return n.userInfo.is_object() && n.userInfo.contains(KeyboardFrameEndUserInfoKey)
               ? rectFromValue(n.userInfo[KeyboardFrameEndUserInfoKey])
               : Rect{};
}

Rect Keyboard::frameBegin(const Notification& n) {
    return n.userInfo.is_object() && n.userInfo.contains(KeyboardFrameBeginUserInfoKey)
               ? rectFromValue(n.userInfo[KeyboardFrameBeginUserInfoKey])
               : Rect{};
}

// A missing or non-numeric entry reads as 0.
double Keyboard::animationDuration(const Notification& n) {
    if (!n.userInfo.is_object()) return 0;
    auto it = n.userInfo.find(KeyboardAnimationDurationUserInfoKey);
    return it != n.userInfo.end() && it->is_number() ? it->get<double>() : 0;
}

int Keyboard::animationCurve(const Notification& n) {
    if (!n.userInfo.is_object()) return 0;
    auto it = n.userInfo.find(KeyboardAnimationCurveUserInfoKey);
    return it != n.userInfo.end() && it->is_number() ? it->get<int>() : 0;
}

}  // namespace platform::ui
