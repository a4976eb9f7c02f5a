/*
 * Keeps one device's physical orientation and a count of the callers that want change
 * notifications; orientation() reads Unknown while that count is zero, though turns are still
 * recorded.
 */
#include "platform/ui/Device.h"

#include "platform/foundation/NotificationCenter.h"

namespace platform::ui {

Device& Device::currentDevice() {
    static Device device;
    return device;
}

DeviceOrientation Device::orientation() const {
    return generating_ > 0 ? physical_ : DeviceOrientation::Unknown;
}

void Device::beginGeneratingDeviceOrientationNotifications() {
    ++generating_;
}

void Device::endGeneratingDeviceOrientationNotifications() {
    // An end without a matching begin is ignored, so the count never drops below zero and the next
    // begin takes effect at once.
    if (generating_ > 0) --generating_;
}

void Device::setOrientation(DeviceOrientation orientation) {
    if (orientation == physical_) return;
    physical_ = orientation;
    if (generating_ > 0) {
        NotificationCenter::defaultCenter().post(DeviceOrientationDidChangeNotification,
                                                 static_cast<int>(orientation), nullptr, this);
    }
}

void Device::reset() {
    physical_ = DeviceOrientation::Portrait;
    generating_ = 0;
}

}  // namespace platform::ui
