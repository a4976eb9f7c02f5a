#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/JavascriptBridge.h"
#include "platform/web/WebView.h"

namespace platform::ui {
class ViewController;
}

// The bridge of a web screen: the handlers the web container and the video page share, and the
// rule that a screen's bridge answers only the pages of `bridgeAllowedHosts`. A screen names its
// handlers in their order and adds the ones it does itself; every handler, the default one
// included, is dropped while the web view shows a page of another host. Handlers act on the
// screen while it lives and do nothing after it has gone. Main thread.
class H5BridgeHandlers {
  public:
    using Handler = platform::web::JavascriptBridge::Handler;

    H5BridgeHandlers() = delete;

    // Whether the page `webView` shows comes from an allowed host.
    static bool answersPage(const platform::web::WebView* webView);

    // The shared handler of `name` acting on `screen`; nothing for a name that is not shared.
    static Handler shared(const std::string& name,
                          std::weak_ptr<platform::ui::ViewController> screen);

    // Makes the bridge on `webView`, with `delegate` behind it and the default handler answering
    // the default acknowledgement, and registers `names` in order: the screen's own handler
    // where `own` has one, else the shared one.
    static std::shared_ptr<platform::web::JavascriptBridge> attach(
        const std::shared_ptr<platform::web::WebView>& webView,
        platform::web::WebViewDelegate* delegate,
        const std::weak_ptr<platform::ui::ViewController>& screen,
        const std::vector<std::string>& names, const std::map<std::string, Handler>& own);
};
