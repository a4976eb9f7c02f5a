/*
 * Runs a loaded document's scripts in order and carries messages between its script context and
 * native code. runScripts creates the context with hooks that lead back here and runs the bridge
 * script; runNextScript then works through the document's scripts, returning when one must be
 * fetched and going on from scriptFetched. Frame navigations and native messages that come up
 * while script runs are queued in pendingFrames_ and inbox_, and entryEnded works them off once
 * the entry has returned. Native code reached from a script may let the page go, so methods that
 * enter script often hold it with `keep`, while hooks and network callbacks hold it weakly.
 */
#include "platform/web/WebPage.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpResponse.h"
#include "platform/web/WebLog.h"
#include "platform/web/WebView.h"

namespace platform::web {

namespace {

constexpr uint64_t kMaxScriptBytes = 2 * 1024 * 1024;
// At this limit the oldest received message makes room for the new one. errors_ works the other
// way: it keeps the first errors, and later ones are still logged and reported.
constexpr size_t kMaxReceived = 1000;
constexpr size_t kMaxErrors = 100;
constexpr size_t kMaxLoggedConsoleLines = 200;

// A reply callback that answers once.
WebPage::ResponseCallback once(std::function<void(const Value&)> answer) {
    // std::function copies what it holds, so the flag is shared: an answer through one copy of the
    // callback silences the others too.
    auto done = std::make_shared<bool>(false);
    return [done, answer = std::move(answer)](const Value& data) {
        if (*done) return;
        *done = true;
        answer(data);
    };
}

// Ids go to the page as text without fraction or exponent: 3.0 becomes "3".
std::string idText(double id) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", id);
    return text;
}

// Compact JSON. Bytes that are not valid UTF-8 are replaced, where the strict default of dump
// would throw.
std::string jsonText(const Value& v) {
    return v.dump(-1, ' ', false, Value::error_handler_t::replace);
}

// Page text, read with the replies' nesting limit.
Value parseJson(const std::string& text) {
    // Text that does not parse gives null, which the caller cannot tell from a JSON null.
    auto v = platform::parseJson(text);
    return v ? std::move(*v) : Value();
}

// The bridge's page-side script from the bundle; nothing when it is missing.
std::optional<std::string> bridgeScript() {
    const auto path = Bundle::main().pathForResource(kBridgeScriptResource, "js");
    if (!path) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Members are initialised in the order the class declares them: document_ is parsed from content_,
// since the parameter has been moved from by then, and title_ needs document_ to be ready.
WebPage::WebPage(std::string url, std::string content, ScriptLimits limits)
    : url_(std::move(url)),
      content_(std::move(content)),
      document_(HtmlDocument::parse(content_)),
      title_(document_.title),
      limits_(limits) {}

// The context is shared and could outlive the page, so it is stopped here and not left to its own
// destructor.
WebPage::~WebPage() {
    if (scriptTask_) scriptTask_->cancel();
    if (context_) context_->stop();
}

// The result keeps the view alive while the caller uses it, and is null once the page is detached
// or the view has gone. The cast relies on webView_ being set from a WebView, as WebView::finish
// does.
std::shared_ptr<WebView> WebPage::attachedWebView() const {
    return std::static_pointer_cast<WebView>(webView_.lock());
}

// The strong reference ends with this call, so the pointer is good only while someone else owns
// the view.
WebView* WebPage::webView() const {
    return attachedWebView().get();
}

std::deque<std::string> WebPage::consoleLines() const {
    return context_ ? context_->consoleLines() : std::deque<std::string>();
}

// detach stops the context as well, so a stopped context means a used-up budget only while the
// page is attached.
bool WebPage::scriptsStopped() const {
    return context_ && context_->isStopped() && isAttached();
}

ScriptResult WebPage::evaluate(const std::string& script) {
    if (!context_ || !isAttached()) {
        // This refusal goes back to the caller only; it is neither logged nor added to errors_.
        return {"", ScriptError{ScriptError::Kind::Exception, "the page runs no script", url_, 0}};
    }
    const auto keep = shared_from_this();
    return context_->evaluate(script, url_);
}

void WebPage::runScripts(std::function<void()> done) {
    const auto keep = shared_from_this();
    scriptsDone_ = std::move(done);
    // The page owns the context and the context gets the hooks; a strong reference in them would
    // be a cycle that keeps both alive.
    std::weak_ptr<WebPage> weak = weak_from_this();
    ScriptContext::Hooks hooks;
    hooks.title = [weak] {
        auto page = weak.lock();
        return page ? page->title_ : std::string();
    };
    hooks.setTitle = [weak](const std::string& title) {
        if (auto page = weak.lock()) page->title_ = title;
    };
    hooks.frameNavigation = [weak](const std::string& url) {
        if (auto page = weak.lock()) page->frameNavigation(url);
    };
    // The log takes a page's first lines only: a page that prints in a loop must not flood it.
    auto logged = std::make_shared<size_t>(0);
    hooks.consoleLine = [url = url_, logged](const std::string& line) {
        if (*logged > kMaxLoggedConsoleLines) return;
        webLog(++*logged > kMaxLoggedConsoleLines
                   ? "console " + url + ": (more lines are not logged)"
                   : "console " + url + ": " + line);
    };
    hooks.error = [weak](const ScriptError& error) {
        if (auto page = weak.lock()) page->scriptError(error);
    };
    hooks.entryEnded = [weak] {
        if (auto page = weak.lock()) page->entryEnded();
    };
    hooks.played = [weak](const std::string& kind, double id, const std::string& json,
                          double respondId) {
        if (auto page = weak.lock()) page->played(kind, id, json, respondId);
    };
    context_ = ScriptContext::create(url_, limits_, std::move(hooks));
    // Without a context runNextScript skips its loop and calls done at once, so the load still
    // completes.
    if (!context_) {
        webLog("no script engine for " + url_ + ": its scripts do not run");
    } else if (const auto bridge = bridgeScript()) {
        // Stays false unless the bridge script ran without error; the played methods and the two
        // wire entry points then do nothing.
        bridgeReady_ = context_->evaluate(*bridge, kBridgeScriptResource + ".js").ok();
    } else {
        webLog("the bridge's page script is missing from the bundle");
    }
    runNextScript();
}

// Runs scripts from nextScript_ on. Take an inline script, one with a src and another inline one:
// the first call runs the first and sends for the second; scriptFetched runs that and calls here
// again, which runs the third and then done.
void WebPage::runNextScript() {
    const auto keep = shared_from_this();
    while (context_ && nextScript_ < document_.scripts.size()) {
        // Checked before each script, since the one before may have detached the page or used up
        // its time. When stopped, the load still ends through done; when detached, scriptsDone_ is
        // already empty and nothing is called.
        if (!isAttached() || context_->isStopped()) break;
        // The index moves on before the script runs or is fetched, so the call that resumes takes
        // the one after it.
        const HtmlDocument::Script& script = document_.scripts[nextScript_++];
        if (!script.src) {
            (void)context_->evaluate(script.text, url_);
            continue;
        }
        const auto resolved = PageAddress::resolve(url_, *script.src);
        // A src that cannot be resolved is treated like one of another origin: logged and passed
        // over, and the next script has its turn.
        if (!resolved || !PageAddress::sameOrigin(*resolved, url_)) {
            webLog("not run: the script " + *script.src + " is not of the page's origin (" + url_ +
                   ")");
            continue;
        }
        net::Request request = net::Request::get(*resolved);
        request.timeout = std::chrono::seconds(30);
        request.maxBodyBytes = kMaxScriptBytes;
        request.maxBodySetting.clear();
        std::weak_ptr<WebPage> weak = weak_from_this();
        scriptTask_ = net::HttpClient::shared().send(
            std::move(request), [weak, url = *resolved](const net::Response& response) {
                if (auto page = weak.lock()) page->scriptFetched(response, url);
            });
        return;  // goes on when the script has come
    }
    auto done = std::move(scriptsDone_);
    // A moved-from std::function is in an unspecified state, and scriptFetched takes an empty one
    // to mean stopped, so it is cleared explicitly. This comes before the call, so that done runs
    // once even if it leads back here.
    scriptsDone_ = nullptr;
    if (done) done();
}

void WebPage::scriptFetched(const net::Response& response, const std::string& scriptUrl) {
    scriptTask_.reset();
    if (!scriptsDone_) return;  // stopped meanwhile
    // A script that fails to load is logged and passed over; those after it still run.
    if (response.error || response.statusCode < 200 || response.statusCode > 299) {
        webLog("the script " + scriptUrl + " did not load (" +
               (response.error ? response.error->description
                               : "status " + std::to_string(response.statusCode)) +
               ")");
    } else if (context_ && isAttached()) {
        (void)context_->evaluate(response.text(), scriptUrl);
    }
    runNextScript();
}

void WebPage::stopScriptLoading() {
    // Cleared before cancelling, so that a response still arriving does not carry on with the next
    // script.
    scriptsDone_ = nullptr;
    if (scriptTask_) {
        scriptTask_->cancel();
        scriptTask_.reset();
    }
}

void WebPage::dispatchLoadEvents() {
    if (context_ && isAttached()) {
        const auto keep = shared_from_this();
        context_->dispatchLoadEvents();
    }
}

void WebPage::detach() {
    // Goes first: from here on isAttached() is false, so nothing set off by the steps below
    // reaches the view. context_ is stopped but kept, as consoleLines still asks it.
    webView_.reset();
    stopScriptLoading();
    if (context_) context_->stop();
}

void WebPage::scriptError(const ScriptError& error) {
    if (errors_.size() < kMaxErrors) errors_.push_back(error);
    webLog("script error in " + error.source +
           (error.line ? ":" + std::to_string(error.line) : std::string()) + ": " + error.message);
    if (auto view = attachedWebView()) view->reportScriptError(error);
}

void WebPage::frameNavigation(const std::string& url) {
    // Setting a frame's address navigates it once the page's script has returned, once for the
    // same address.
    for (const auto& pending : pendingFrames_) {
        // entryEnded empties the list before it navigates, so an address set again from there
        // counts as a new navigation.
        if (pending == url) return;
    }
    pendingFrames_.push_back(url);
}

// Works off both queues until they are empty, as each can fill the other: a delivered message runs
// script that may set a frame's address, and a frame navigation calls the delegate, which may hand
// over more messages. Waiting messages go before waiting frames.
void WebPage::entryEnded() {
    // Native code run from here may enter the page again: that entry's end finds this one
    // still at work, which goes on until nothing is left.
    if (inEntryEnd_) return;
    const auto keep = shared_from_this();
    inEntryEnd_ = true;
    while (!pendingFrames_.empty() || !inbox_.empty()) {
        if (!inbox_.empty()) {
            deliverInbox();
            continue;
        }
        std::vector<std::string> frames;
        // Swapped out because the delegate called below may run script that adds to
        // pendingFrames_, which would invalidate a loop over it.
        frames.swap(pendingFrames_);
        for (const auto& frame : frames) {
            if (auto view = attachedWebView())
                view->frameNavigation(URLRequest::requestWithURL(frame));
        }
        // With no view left nothing can be delivered; emptying both queues ends the loop.
        if (!isAttached()) {
            pendingFrames_.clear();
            inbox_.clear();
        }
    }
    inEntryEnd_ = false;
}

void WebPage::deliverInbox() {
    while (!inbox_.empty()) {
        // Tested for each message, since dispatching the one before may have detached the page.
        if (!context_ || !isAttached()) {
            inbox_.clear();
            return;
        }
        // Taken off the queue before the call, because the script may cause native code to append
        // to inbox_ meanwhile.
        const Value message = std::move(inbox_.front());
        inbox_.pop_front();
        (void)context_->callGlobal(kBridgeGlobalObject, "_dispatchMessageFromNative", message);
    }
}

// ---- played page side ----

void WebPage::registerHandler(const std::string& handlerName, Handler handler) {
    if (!bridgeReady_ || !isAttached()) return;
    // Handlers and callbacks draw their ids from one counter. The page is given the id as text,
    // and played finds the handler by it.
    const double id = nextPlayedId_++;
    // Stored before the page hears of the id, so that a call made during registration finds it.
    playedHandlers_[id] = std::move(handler);
    (void)context_->callHelper("register", {handlerName, idText(id)});
}

void WebPage::setDefaultHandler(Handler handler) {
    if (!bridgeReady_ || !isAttached()) return;
    const double id = nextPlayedId_++;
    playedHandlers_[id] = std::move(handler);
    (void)context_->callHelper("init", {idText(id)});
}

void WebPage::callHandler(const std::string& handlerName, const Value& data,
                          ResponseCallback responseCallback) {
    if (!bridgeReady_ || !isAttached()) return;
    // 0 stands for no callback: nextPlayedId_ starts at 1, so 0 matches no entry in
    // playedCallbacks_.
    double id = 0;
    if (responseCallback) {
        id = nextPlayedId_++;
        playedCallbacks_[id] = std::move(responseCallback);
    }
    (void)context_->callHelper("call",
                               {handlerName, data.is_null() ? "" : jsonText(data), idText(id)});
}

// Works as callHandler does, without a name. Null data goes as empty text, not as "null".
void WebPage::send(const Value& data, ResponseCallback responseCallback) {
    if (!bridgeReady_ || !isAttached()) return;
    double id = 0;
    if (responseCallback) {
        id = nextPlayedId_++;
        playedCallbacks_[id] = std::move(responseCallback);
    }
    (void)context_->callHelper("send", {data.is_null() ? "" : jsonText(data), idText(id)});
}

// Where the page's calls come back to native code. "reply" looks up a callback stored by
// callHandler or send; other kinds look up a handler. An id that is not found is ignored.
void WebPage::played(const std::string& kind, double id, const std::string& json,
                     double respondId) {
    const auto keep = shared_from_this();
    const Value data = parseJson(json);
    if (kind == "reply") {
        auto it = playedCallbacks_.find(id);
        if (it == playedCallbacks_.end()) return;
        // Removed before it runs: a callback is good for one reply, and it may itself add entries
        // through callHandler or send. Handlers, in contrast, stay in their map for further calls.
        ResponseCallback callback = std::move(it->second);
        playedCallbacks_.erase(it);
        if (callback) callback(data);
        return;
    }
    auto it = playedHandlers_.find(id);
    if (it == playedHandlers_.end() || !it->second) return;
    const Handler handler = it->second;
    std::weak_ptr<WebPage> weak = weak_from_this();
    // The handler may keep this callback and answer later. respondId ties the answer to the page's
    // call; an answer after the page was detached or destroyed is dropped.
    handler(data, once([weak, respondId](const Value& reply) {
                auto page = weak.lock();
                if (!page || !page->context_ || !page->isAttached()) return;
                (void)page->context_->callHelper("respond", {idText(respondId), jsonText(reply)});
            }));
}

// Searches what received_ still holds, so calls pushed out at the limit or removed by
// clearReceived are missing.
std::vector<Value> WebPage::callsTo(const std::string& handlerName) const {
    std::vector<Value> calls;
    for (const auto& m : received_) {
        if (m.kind == Message::Kind::Call && m.handlerName == handlerName) calls.push_back(m.data);
    }
    return calls;
}

void WebPage::followLink(const std::string& url) {
    if (auto view = attachedWebView()) {
        // Without a history target this adds an entry when it finishes, as a fresh load does.
        view->navigate({URLRequest::requestWithURL(url), std::nullopt}, NavigationType::LinkClicked,
                       std::nullopt);
    }
}

// ---- the wire ----

std::string WebPage::fetchQueueText() {
    if (!bridgeReady_ || !isAttached()) return {};
    const auto keep = shared_from_this();
    return context_->callGlobal(kBridgeGlobalObject, "_fetchQueue").text;
}

// Records the message in received_, queues it in inbox_ and then picks the moment of delivery.
// Anything but a JSON object is dropped, as the key lookups need one.
void WebPage::handleMessageFromNative(Value message) {
    if (!bridgeReady_ || !isAttached() || !message.is_object()) return;
    const auto keep = shared_from_this();
    Message record;
    // A key whose value is not a string counts as absent: {"responseId": 7} is recorded as a call,
    // not a reply.
    const auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = message.find(key);
        if (it == message.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    if (text("responseId")) {
        record.kind = Message::Kind::Reply;
        record.data = message.value("responseData", Value());
    } else {
        record.handlerName = text("handlerName");
        record.data = message.value("data", Value());
        record.expectsReply = text("callbackId").has_value();
    }
    // The record is made on handover, so received_ can also hold messages that the page is
    // detached too early to get.
    if (received_.size() >= kMaxReceived) received_.pop_front();
    // Read now, because record is moved from on the next line.
    const bool reply = record.kind == Message::Kind::Reply;
    received_.push_back(std::move(record));
    inbox_.push_back(std::move(message));
    // An answer goes in at once when nothing runs in the page and nothing waits before it. A
    // call of a page handler waits for the loop's next turn, so that the page does not run
    // inside the native code that called it; whatever comes while the page's script runs waits
    // for the end of that entry. Either way in order.
    if (reply && inbox_.size() == 1 && !context_->isRunning() && !inEntryEnd_) {
        entryEnded();
        return;
    }
    // The end of the entry that runs now (or the delivery under way) takes it in its turn.
    if (inEntryEnd_ || context_->isRunning()) return;
    // One posted step delivers whatever has gathered by then: three calls in a row post once.
    if (deliveryPosted_) return;
    deliveryPosted_ = true;
    std::weak_ptr<WebPage> weak = weak_from_this();
    RunLoop::main().post([weak] {
        auto page = weak.lock();
        if (!page) return;
        page->deliveryPosted_ = false;
        // If script is running at that moment, the end of its entry delivers the messages instead.
        if (page->context_ && !page->context_->isRunning()) page->entryEnded();
    });
}

}  // namespace platform::web
