#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/net/HttpRequest.h"

namespace platform::ui {
class ViewController;
}

// The native work behind the bridge calls of H5 pages, shared by the web screens: an HTTP proxy,
// the identity answer, the client info, navigation to other screens, the four log writers and
// the system browser. Class operations without state, called on the main thread; replies are
// sent on the main thread. Requests never hold the main thread: the proxy and the class count
// run in the HTTP client and answer from its completion.
//
// Pages reach only allowed hosts: the proxy and the photo upload go to http or https addresses
// whose host is in the settings' `bridgeAllowedHosts`, and the browser opens only http and https.
class InterfaceForH5 {
  public:
    using ResponseCallback = std::function<void(const platform::Value& responseData)>;

    InterfaceForH5() = delete;

    static inline const std::string kPageId = "interface_for_h5.view";
    static inline const std::string kProxyRequestName = "原生APP与H5交互";
    static inline const std::string kToAppRequestName = "跳转到原生界面";
    static inline const std::string kNetworkFailedToast =
        "网络连接失败，请检查网络连接后，再次尝试";
    // The reply of the four navigation handlers.
    static inline const std::string kNavigationAcknowledgement = "Native screen opened.";
    // The reply of a web screen's default handler.
    static inline const std::string kDefaultAcknowledgement = "Message received by the client.";
    static inline const std::string kHomePageSegue = "ToHomePage";
    // `_msg` of the error reply for an address the proxy may not reach.
    static inline const std::string kNotAllowedMessage = "The address is not allowed";
    // `_errorCode` of that reply (the HTTP client's unable-to-create-request code).
    static constexpr int kNotAllowedErrorCode = 5;

    // What the proxy sends for a page's data: the request, and the address its records name
    // (without query or form values).
    struct ProxyRequest {
        platform::net::Request request;
        std::string logAddress;
    };
    // Nothing when the base address is not http or https on an allowed host, or cannot be
    // written in the charset.
    static std::optional<ProxyRequest> proxyRequest(const platform::Value& data);

    // {"_rc": "error", "_msg", "_errorCode"}.
    static platform::Value errorReply(const std::string& message, int errorCode);
    // The identity answer from the user-defaults store, without `unitCount`.
    static platform::Value identityAnswer();
    // {"cv", "cbv"} from the bundle's information.
    static platform::Value clientInfo();

    // ---- the bridge's native operations ----
    static void webRequest(const platform::Value& data, ResponseCallback responseCallback);
    static void getUserIdentityInfo(const platform::Value& data, ResponseCallback responseCallback);
    static void getClientInfo(const platform::Value& data, ResponseCallback responseCallback);
    static void toHtmlViewController(const platform::Value& data,
                                     platform::ui::ViewController* viewController);
    static void toVideoPlayViewController(const platform::Value& data,
                                          platform::ui::ViewController* viewController);
    static void toAPPViewController(const platform::Value& data,
                                    platform::ui::ViewController* viewController);
    static void toLoginViewController(const platform::Value& data,
                                      platform::ui::ViewController* viewController);
    static void goBackViewController(platform::ui::ViewController* viewController);
    static void goHomeViewController(platform::ui::ViewController* viewController);
    static void accessLog(const platform::Value& data);
    static void clickLog(const platform::Value& data);
    static void runLog(const platform::Value& data);
    static void commonLog(const platform::Value& data);
    // Opens http and https addresses with the system; anything else is dropped.
    static void openWithBrowser(const platform::Value& data);

    // Pushes the storyboard scene `scene` (from the screen's storyboard, else the main one) onto
    // the navigation stack of `viewController`, an H5 page screen getting `url` first. Nothing
    // happens without a screen, a storyboard, a navigation stack or such a scene.
    static void pushScene(const std::string& scene, const std::string& url,
                          platform::ui::ViewController* viewController);
};
