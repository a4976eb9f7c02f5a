/*
 * Sends an address to the web view as a request and passes screen states to the page; each call
 * does nothing until the screen has made the object it needs.
 */
#include "h5/container/H5PageHost.h"

#include <chrono>

#include "h5/container/H5PageLoading.h"

void H5PageHost::getHtmlInfo(const std::string& address) {
    if (!pageWebView_) return;
    pageWebView_->loadRequest(platform::web::URLRequest::requestWithURL(
        H5PageLoading::loadableAddress(address), std::chrono::seconds(60)));
}

void H5PageHost::lifeCycle(const std::string& state) {
    if (jsBridge_) jsBridge_->callHandler("onLifeCycle", platform::Value{{"state", state}});
}
