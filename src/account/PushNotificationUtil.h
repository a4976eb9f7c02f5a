#pragma once

#include <string>

// The push token as the client keeps and sends it. Class operations only.
class PushNotificationUtil {
  public:
    PushNotificationUtil() = delete;

    // Two upper-case hex digits per byte, in the token's byte order, no separators; an empty
    // token gives the empty text.
    static std::string stringWithDeviceToken(const std::string& deviceToken);

    static inline const std::string kRegisterPath = "/push/registerdevice.do";
    // Registers the token for the identity with the mobile pages service. The reply is not read:
    // the registration is sent again after the next successful user-information fetch.
    static void registerDeviceWithUid(const std::string& uid, const std::string& webId,
                                      const std::string& token);
};
