// One bridge call from a loaded page, answered: the page's H5NativeBridge.callHandler, the
// native handler and the page's callback, as the web screens run them (the queue signal, the
// queue fetched as JSON text, the handler table, the answer kept in call order and handed back
// as a script value), next to the least Duktape needs for the same round trip: the page's script
// calls a native function with the data, which picks the handler by name, builds the answer object
// and calls the page's callback. Both compile the same kind of snippet per call; 1,000 calls an
// iteration.
#include <duktape.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "BenchPairs.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/web/JavascriptBridge.h"
#include "platform/web/WebPage.h"
#include "platform/web/WebView.h"
#include "support/BuildPaths.h"

namespace {

using benchpairs::Pair;
using platform::Value;
using platform::web::JavascriptBridge;

constexpr int kCalls = 1000;

// The client: a web view showing a page, with the bridge and one handler answering at once.
class ClientPage {
  public:
    ClientPage() {
        platform::RunLoop::main().adoptCurrentThread();
        platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
        webView_ = std::make_shared<platform::web::WebView>();
        bridge_ = JavascriptBridge::bridgeForWebView(webView_, nullptr, nullptr);
        bridge_->registerHandler("getClientInfo",
                                 [](const Value&, const JavascriptBridge::ResponseCallback& r) {
                                     r(Value{{"cv", "3.2.0"}, {"cbv", "320"}});
                                 });
        webView_->loadHTMLString("<html><head><title>bench</title></head><body></body></html>",
                                 "http://bench.localhost/index.html");
        platform::RunLoop::main().runUntil([this] { return webView_->hasFinishedLoad(); },
                                           std::chrono::seconds(10));
        page_ = webView_->page();
        if (!page_) throw std::runtime_error("the bench page did not load");
        (void)page_->evaluate("var answered = 0;");
    }
    ~ClientPage() {
        bridge_.reset();
        webView_.reset();
        platform::RunLoop::main().reset();
    }

    void calls() {
        for (int i = 0; i < kCalls; ++i) {
            (void)page_->evaluate(
                "H5NativeBridge.callHandler('getClientInfo', {k: 1}, function (r) { if (r.cv) "
                "answered++; });");
        }
        expected_ += kCalls;
        // Answers that did not come within the call (none, as the bridge runs now) are waited for.
        platform::RunLoop::main().runUntil([this] { return answered() >= expected_; },
                                           std::chrono::seconds(10));
    }
    long answered() { return std::stol("0" + page_->evaluate("answered").text); }
    long expected() const { return expected_; }

  private:
    std::shared_ptr<platform::web::WebView> webView_;
    std::shared_ptr<JavascriptBridge> bridge_;
    std::shared_ptr<platform::web::WebPage> page_;
    long expected_ = 0;
};

// The reference: a plain Duktape heap, one native function, the same answer.
duk_ret_t nativeCall(duk_context* ctx) {
    const char* name = duk_require_string(ctx, 0);
    duk_require_object(ctx, 1);
    duk_require_function(ctx, 2);
    if (std::strcmp(name, "getClientInfo") != 0) return 0;
    duk_dup(ctx, 2);
    duk_push_object(ctx);
    duk_push_string(ctx, "3.2.0");
    duk_put_prop_string(ctx, -2, "cv");
    duk_push_string(ctx, "320");
    duk_put_prop_string(ctx, -2, "cbv");
    if (duk_pcall(ctx, 1) != DUK_EXEC_SUCCESS) return duk_throw(ctx);
    duk_pop(ctx);
    return 0;
}

class RawHeap {
  public:
    RawHeap() : ctx_(duk_create_heap_default()) {
        duk_push_c_function(ctx_, nativeCall, 3);
        duk_put_global_string(ctx_, "nativeCall");
        duk_peval_string_noresult(ctx_, "var answered = 0;");
    }
    ~RawHeap() { duk_destroy_heap(ctx_); }
    RawHeap(const RawHeap&) = delete;
    RawHeap& operator=(const RawHeap&) = delete;

    void calls() {
        for (int i = 0; i < kCalls; ++i) {
            duk_peval_string_noresult(
                ctx_,
                "nativeCall('getClientInfo', {k: 1}, function (r) { if (r.cv) answered++; });");
        }
    }
    long answered() {
        duk_peval_string(ctx_, "answered");
        const long n = static_cast<long>(duk_get_number(ctx_, -1));
        duk_pop(ctx_);
        return n;
    }

  private:
    duk_context* ctx_;
};

void BM_BridgeCall(benchmark::State& state) {
    Pair pair;
    ClientPage client;
    RawHeap raw;
    for (auto _ : state) {
        pair.run(
            state, [&] { client.calls(); }, [&] { raw.calls(); });
    }
    if (client.answered() != client.expected()) state.SkipWithError("answers went missing");
    if (raw.answered() != client.expected()) state.SkipWithError("raw answers went missing");
    // An iteration is 1,000 calls: its time in ms is the time of one call in µs.
    pair.report(state);
}

}  // namespace

BENCHMARK(BM_BridgeCall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
