/*
 * Answers the screen's geometry from the current device facts, read anew at each call, so changed
 * facts show at the next one.
 */
#include "platform/ui/Screen.h"

#include "platform/foundation/Settings.h"

namespace platform::ui {

Screen& Screen::mainScreen() {
    static Screen screen;
    return screen;
}

Rect Screen::bounds() const {
    const auto& device = DeviceFacts::current();
    return {0, 0, device.screenWidth, device.screenHeight};
}

Rect Screen::applicationFrame() const {
    const Rect b = bounds();
    return {0, 20, b.width(), b.height() - 20};
}

}  // namespace platform::ui
