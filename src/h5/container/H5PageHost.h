#pragma once

#include <memory>
#include <string>
#include <utility>

#include "h5/container/H5PageScreen.h"
#include "platform/web/JavascriptBridge.h"
#include "platform/web/WebView.h"

// What the web container and the video page share around their page: its address, the web view
// that shows it and the bridge on that web view; loading an address (the first load, a tap on the
// failure picture, the page's `refreshPage`) and telling the page that the screen is about to
// appear or disappear. The screen makes the web view and the bridge. Main thread.
class H5PageHost : public H5PageScreen {
  public:
    void setPathStr(std::string pathStr) override { pathStr_ = std::move(pathStr); }
    const std::string& pathStr() const override { return pathStr_; }
    const std::shared_ptr<platform::web::JavascriptBridge>& jsBridge() const { return jsBridge_; }

    // Loads `address` into the web view: escaped for loading, the protocol's default cache
    // policy, a 60 s time-out.
    void getHtmlInfo(const std::string& address);
    // Loads the screen's own address again, markers and all.
    void reloadPage() { getHtmlInfo(pathStr_); }

  protected:
    // Calls the page handler `onLifeCycle` with the screen's state ("willAppear",
    // "willDisappear").
    void lifeCycle(const std::string& state);

    std::string pathStr_;
    std::shared_ptr<platform::web::WebView> pageWebView_;
    std::shared_ptr<platform::web::JavascriptBridge> jsBridge_;
};
