#pragma once

#include <string>
#include <vector>

namespace platform::ui {
class MessageComposeViewControllerDelegate;
class ViewController;
}  // namespace platform::ui

// The system's text-message composer, or a notice where the device cannot send texts.
class SMSUtil {
  public:
    SMSUtil() = delete;

    // When the device can send texts: presents the composer on `inVC`, animated, with the
    // recipients and the body and its navigation bar tinted red; `delegate` hears the result and
    // dismisses it. Otherwise the alert "提示信息" / "该设备不支持短信功能" / "确定".
    static void sendSMS(const std::string& body, const std::vector<std::string>& toNumbers,
                        platform::ui::ViewController* inVC,
                        platform::ui::MessageComposeViewControllerDelegate* delegate);
};
