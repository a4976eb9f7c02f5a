#pragma once

#include <string>

namespace platform::ui {

inline const std::string DeviceOrientationDidChangeNotification =
    "UIDeviceOrientationDidChangeNotification";

// The platform's numbers.
enum class DeviceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6
};

// The device as the screens see it: its physical orientation. Orientation changes are posted
// (sender: the device) only while some caller has begun generating them; begin and end calls
// nest. The system side (tests, the console) turns the device with setOrientation. Main thread.
class Device {
  public:
    static Device& currentDevice();

    // Unknown until notifications are generated, as the platform reports it.
    DeviceOrientation orientation() const;
    void beginGeneratingDeviceOrientationNotifications();
    void endGeneratingDeviceOrientationNotifications();
    bool isGeneratingDeviceOrientationNotifications() const { return generating_ > 0; }

    // The system side: the device is turned. A change is posted while generating.
    void setOrientation(DeviceOrientation orientation);

    // Back to portrait, not generating (between tests).
    void reset();

  private:
    Device() = default;

    DeviceOrientation physical_ = DeviceOrientation::Portrait;
    int generating_ = 0;
};

}  // namespace platform::ui
