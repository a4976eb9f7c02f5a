#pragma once

#include "platform/ui/Geometry.h"

namespace platform::ui {

// The device's screen: its size in points comes from the settings' device facts.
class Screen {
  public:
    static Screen& mainScreen();
    Rect bounds() const;
    // The bounds less the 20-point status bar.
    Rect applicationFrame() const;
    double scale() const { return 2.0; }
};

}  // namespace platform::ui
