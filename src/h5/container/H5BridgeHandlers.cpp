/*
 * Builds the message bridge between a web page and its screen by wrapping plain operations as
 * bridge handlers. attach picks a handler for each requested name and puts the page check around
 * it, so a message passes that check first, then the adapter that looks up the screen where one is
 * needed, then the operation. The screen and the web view are captured weakly and looked up at
 * each call, because a handler may outlive them.
 */
#include "h5/container/H5BridgeHandlers.h"

#include <utility>

#include "core/Settings.h"
#include "h5/container/H5PageHost.h"
#include "h5/container/InterfaceForH5.h"
#include "platform/ui/ViewController.h"

using platform::Value;
using platform::ui::ViewController;
using Callback = platform::web::JavascriptBridge::ResponseCallback;

namespace {

using Handler = H5BridgeHandlers::Handler;
using Screen = std::weak_ptr<ViewController>;

// The lock keeps the screen alive for the length of the operation. The acknowledgement goes out
// after the operation has returned; when the screen has gone, the page gets no reply.
Handler navigation(void (*operation)(const Value&, ViewController*), Screen screen) {
    return [operation, screen = std::move(screen)](const Value& data, Callback callback) {
        auto self = screen.lock();
        if (!self) return;
        operation(data, self.get());
        callback(InterfaceForH5::kNavigationAcknowledgement);
    };
}

// For operations that have nothing to tell the page: the callback is dropped unused.
Handler onScreen(void (*operation)(ViewController*), Screen screen) {
    return [operation, screen = std::move(screen)](const Value&, Callback) {
        if (auto self = screen.lock()) operation(self.get());
    };
}

Handler logWriter(void (*operation)(const Value&)) {
    return [operation](const Value& data, Callback) { operation(data); };
}

// `handler` while the web view shows an allowed page.
Handler guarded(std::weak_ptr<platform::web::WebView> webView, Handler handler) {
    return [webView = std::move(webView), handler = std::move(handler)](const Value& data,
                                                                        Callback callback) {
        auto view = webView.lock();
        // Checked at each message, not once at registration, because the web view can move to
        // another host while the bridge stays. A refused message ends here without a reply.
        if (!view || !H5BridgeHandlers::answersPage(view.get())) return;
        handler(data, std::move(callback));
    };
}

}  // namespace

bool H5BridgeHandlers::answersPage(const platform::web::WebView* webView) {
    // Without a web view, or before it has an address, there is no host to judge and the answer is
    // no.
    const auto url = webView ? webView->url() : std::nullopt;
    return url && Settings::current().bridgeAllows(*url);
}

// Names are matched exactly, case included. The first three operations already have the handler's
// signature and need no screen, so they are returned as they are; the others are fitted by one of
// the adapters above.
H5BridgeHandlers::Handler H5BridgeHandlers::shared(const std::string& name, Screen screen) {
    if (name == "webRequest") return InterfaceForH5::webRequest;
    if (name == "getUserIdentityInfo") return InterfaceForH5::getUserIdentityInfo;
    if (name == "getClientInfo") return InterfaceForH5::getClientInfo;
    if (name == "toHtmlViewController")
        return navigation(InterfaceForH5::toHtmlViewController, std::move(screen));
    if (name == "toAPPViewController")
        return navigation(InterfaceForH5::toAPPViewController, std::move(screen));
    if (name == "toVideoPlayView")
        return navigation(InterfaceForH5::toVideoPlayViewController, std::move(screen));
    if (name == "toLoginViewController")
        return navigation(InterfaceForH5::toLoginViewController, std::move(screen));
    if (name == "goBack") return onScreen(InterfaceForH5::goBackViewController, std::move(screen));
    if (name == "goHome") return onScreen(InterfaceForH5::goHomeViewController, std::move(screen));
    if (name == "ZamAccessLog") return logWriter(InterfaceForH5::accessLog);
    if (name == "ZamClickLog") return logWriter(InterfaceForH5::clickLog);
    if (name == "ZamRunLog") return logWriter(InterfaceForH5::runLog);
    if (name == "ZamCommonLog") return logWriter(InterfaceForH5::commonLog);
    // Not a log entry, but it fits the same adapter: it takes the data alone and sends no reply.
    if (name == "openWithBrowser") return logWriter(InterfaceForH5::openWithBrowser);
    if (name == "refreshPage") {
        return [screen = std::move(screen)](const Value&, Callback) {
            const auto self = screen.lock();
            // The cast gives null both for a screen that has gone and for one that is not an
            // H5PageHost, so one test covers the two.
            if (auto* page = dynamic_cast<H5PageHost*>(self.get())) page->reloadPage();
        };
    }
    return nullptr;
}

std::shared_ptr<platform::web::JavascriptBridge> H5BridgeHandlers::attach(
    const std::shared_ptr<platform::web::WebView>& webView,
    platform::web::WebViewDelegate* delegate, const Screen& screen,
    const std::vector<std::string>& names, const std::map<std::string, Handler>& own) {
    const std::weak_ptr<platform::web::WebView> weakView = webView;
    auto bridge = platform::web::JavascriptBridge::bridgeForWebView(
        webView, delegate, guarded(weakView, [](const Value&, Callback callback) {
            callback(InterfaceForH5::kDefaultAcknowledgement);
        }));
    for (const std::string& name : names) {
        const auto mine = own.find(name);
        Handler handler = mine != own.end() ? mine->second : shared(name, screen);
        // A name found neither in `own` nor among the shared ones yields an empty handler and is
        // left unregistered.
        if (handler) bridge->registerHandler(name, guarded(weakView, std::move(handler)));
    }
    return bridge;
}
