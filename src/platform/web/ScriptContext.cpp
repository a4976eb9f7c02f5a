/*
 * Runs a page's JavaScript in a Duktape heap whose memory is counted and whose running time is
 * bounded. Starting a context creates the engine, runs a built-in prelude and stashes the helper
 * functions it returns. Later entries put a function on the engine's stack or look one up, then
 * pass through one guard that sets the deadline, makes the protected call, and turns its outcome
 * into a result and hook calls. Scripts reach back through small native functions that find the
 * context from the engine's allocator data. A timer is split in two under one id: its function
 * stays in the script, its clock here.
 */
#include "platform/web/ScriptContext.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#include <duktape.h>

#include "platform/foundation/Text.h"
#include "platform/web/HtmlDocument.h"
#include "platform/web/WebLog.h"

namespace platform::web {

// The clock of the time budget: the monotonic clock as of its last tick (a few milliseconds at
// most behind), read without the cost of the precise clock. The engine asks it on every
// allocation, and a budget of hundreds of milliseconds does not need better.
struct BudgetClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<BudgetClock>;
    // Changing the system's date or time moves no deadline, since the clock below only goes
    // forward.
    static constexpr bool is_steady = true;
    static time_point now() {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
    }
};

// The engine is given a pointer to this as its user data, so the allocators, the time check and
// the native functions all work on the same object.
struct ScriptContext::Heap {
    // Sum of the sizes the engine asked for and still holds; the size headers in front of the
    // blocks are not counted.
    size_t used = 0;
    size_t limit = 0;
    // Set while the prelude or an outermost entry runs. Empty means that time is not checked at
    // all, as when the heap is created or destroyed.
    std::optional<BudgetClock::time_point> deadline;
    // Cleared when an outermost entry begins and read when a call returns, to tell a timeout from
    // an ordinary exception.
    bool timedOut = false;
    bool refused = false;
    // Plain pointer back to the context that owns this object, so it is valid for as long as the
    // heap exists.
    ScriptContext* owner = nullptr;
};

}  // namespace platform::web

// Asked by the engine every so many instructions: true ends the running script. It keeps
// answering true until the entry has returned, so no catch block of the page can go on.
extern "C" int tivola_duk_exec_timeout(void* udata) {
    auto* heap = static_cast<platform::web::ScriptContext::Heap*>(udata);
    if (!heap || !heap->deadline) return 0;
    // The answer comes from the clock and not from timedOut: as the clock never goes back, it
    // stays true until guarded clears the deadline.
    if (platform::web::BudgetClock::now() < *heap->deadline) return 0;
    heap->timedOut = true;
    return 1;
}

namespace platform::web {

namespace {

using Heap = ScriptContext::Heap;

// Every block carries its size in front, so the heap's total is known.
constexpr size_t kHeader = alignof(std::max_align_t);

// Built-in functions (a join of a long array, a long replace) run without the engine's time
// check but allocate as they go: past the deadline the entry gets no more memory, which ends the
// built-in, and the time check then ends the entry.
bool fits(Heap* h, size_t more) {
    // The flag is tested first, so once time is up further requests fail without asking the clock.
    // An exact hit on the deadline counts as past it, as in the engine's time check.
    if (h->deadline && (h->timedOut || BudgetClock::now() >= *h->deadline)) {
        h->timedOut = true;
        return false;
    }
    // Comparing with limit - more avoids a sum that could overflow, and the first test keeps that
    // subtraction from wrapping. With limit 100, used 90 and more 20, 90 > 80 refuses; with more
    // 10, 90 > 90 is false and the block fits exactly.
    if (more > h->limit || h->used > h->limit - more) {
        h->refused = true;
        return false;
    }
    return true;
}

void* heapAlloc(void* udata, duk_size_t size) {
    auto* h = static_cast<Heap*>(udata);
    if (size == 0 || !fits(h, size)) return nullptr;
    // The header is as long as the strictest alignment, so the pointer handed out is aligned like
    // malloc's own. With a header of 16, a request for 100 bytes takes 116, adds 100 to used and
    // returns base + 16.
    auto* base = static_cast<char*>(std::malloc(size + kHeader));
    if (!base) return nullptr;
    std::memcpy(base, &size, sizeof size);
    h->used += size;
    return base + kHeader;
}

void heapFree(void* udata, void* ptr) {
    if (!ptr) return;
    auto* h = static_cast<Heap*>(udata);
    char* base = static_cast<char*>(ptr) - kHeader;
    size_t size = 0;
    // The size is copied out with memcpy, the counterpart of the write in heapAlloc; the pointer
    // must therefore be one that heapAlloc or heapRealloc returned.
    std::memcpy(&size, base, sizeof size);
    h->used -= size;
    std::free(base);
}

void* heapRealloc(void* udata, void* ptr, duk_size_t size) {
    if (!ptr) return heapAlloc(udata, size);
    if (size == 0) {
        heapFree(udata, ptr);
        return nullptr;
    }
    auto* h = static_cast<Heap*>(udata);
    char* base = static_cast<char*>(ptr) - kHeader;
    size_t old = 0;
    std::memcpy(&old, base, sizeof old);
    // Only the growth is checked: going from 100 to 150 asks for 50 more. Shrinking passes even
    // after the deadline or at the limit, so the engine can still give memory back.
    if (size > old && !fits(h, size - old)) return nullptr;
    auto* moved = static_cast<char*>(std::realloc(base, size + kHeader));
    // A failed realloc leaves the old block alive with its old header, so used must stay as it is.
    if (!moved) return nullptr;
    std::memcpy(moved, &size, sizeof size);
    h->used = h->used - old + size;
    return moved + kHeader;
}

// Only reached for an error outside every protected call, which this file never makes.
void heapFatal(void*, const char* message) {
    webLog(std::string("JavaScript engine fatal error: ") + (message ? message : ""));
    // Duktape requires that a fatal handler does not return.
    std::abort();
}

// The allocator data belongs to the heap and not to one thread of it, so this also works when a
// native function is called from a coroutine.
ScriptContext* contextOf(duk_context* ctx) {
    duk_memory_functions functions;
    duk_get_memory_functions(ctx, &functions);
    return static_cast<Heap*>(functions.udata)->owner;
}

// The DOM-less window, built once per page before its scripts run. It answers the helpers that
// native code calls; they stay out of the page's reach.
const char* const kPrelude = R"JS((function (global, native, address) {
    var helpers = {};
    function listeners(target) {
        var map = {};
        target.addEventListener = function (type, fn) {
            if (typeof fn !== 'function') return;
            type = String(type);
            (map[type] = map[type] || []).push(fn);
        };
        target.removeEventListener = function (type, fn) {
            var list = map[String(type)];
            if (!list) return;
            var i = list.indexOf(fn);
            if (i >= 0) list.splice(i, 1);
        };
        target.dispatchEvent = function (event) {
            var list = (map[event && event.type] || []).slice();
            for (var i = 0; i < list.length; i++) list[i].call(target, event);
            return true;
        };
    }
    function Event(type, init) {
        this.type = String(type);
        this.detail = init && init.detail;
    }
    global.Event = Event;
    global.CustomEvent = Event;
    global.window = global;
    global.self = global;
    listeners(global);

    var location = {};
    for (var key in address) location[key] = address[key];
    location.toString = function () { return address.href; };
    Object.freeze(location);
    Object.defineProperty(global, 'location', {value: location, enumerable: true});

    function element(tag) {
        var el = {tagName: String(tag).toUpperCase(), style: {}, childNodes: []};
        var attributes = {};
        var src = '';
        Object.defineProperty(el, 'src', {
            enumerable: true,
            get: function () { return src; },
            set: function (v) {
                src = String(v);
                if (el.tagName === 'IFRAME') native.frame(src);
            }
        });
        el.setAttribute = function (n, v) {
            n = String(n).toLowerCase();
            if (n === 'src') el.src = v; else attributes[n] = String(v);
        };
        el.getAttribute = function (n) {
            n = String(n).toLowerCase();
            if (n === 'src') return src;
            return attributes.hasOwnProperty(n) ? attributes[n] : null;
        };
        el.appendChild = function (c) { el.childNodes.push(c); return c; };
        el.removeChild = function (c) {
            var i = el.childNodes.indexOf(c);
            if (i >= 0) el.childNodes.splice(i, 1);
            return c;
        };
        listeners(el);
        return el;
    }
    var document = {readyState: 'loading'};
    listeners(document);
    document.createElement = element;
    document.documentElement = element('html');
    document.head = element('head');
    document.body = element('body');
    document.getElementById = function () { return null; };
    Object.defineProperty(document, 'title', {
        enumerable: true,
        get: function () { return native.getTitle(); },
        set: function (v) { native.setTitle(String(v)); }
    });
    Object.defineProperty(document, 'location', {value: location, enumerable: true});
    global.document = document;

    var timers = {};
    function addTimer(fn, delay, repeats, args) {
        if (typeof fn !== 'function') return 0;
        var id = native.setTimer(Number(delay) || 0, repeats);
        if (id) timers[id] = {fn: fn, args: args, repeats: repeats};
        return id;
    }
    global.setTimeout = function (fn, delay) {
        return addTimer(fn, delay, false, Array.prototype.slice.call(arguments, 2));
    };
    global.setInterval = function (fn, delay) {
        return addTimer(fn, delay, true, Array.prototype.slice.call(arguments, 2));
    };
    global.clearTimeout = global.clearInterval = function (id) {
        id = Number(id);
        if (!timers[id]) return;
        delete timers[id];
        native.clearTimer(id);
    };
    helpers.fireTimer = function (id) {
        var t = timers[id];
        if (!t) return;
        if (!t.repeats) delete timers[id];
        t.fn.apply(global, t.args);
    };

    function show(v) {
        if (typeof v === 'string') return v;
        if (v !== null && typeof v === 'object' && !(v instanceof Error)) {
            try { var t = JSON.stringify(v); if (t !== undefined) return t; } catch (e) {}
        }
        return String(v);
    }
    var console = {log: function () {
        var parts = [];
        for (var i = 0; i < arguments.length; i++) parts.push(show(arguments[i]));
        native.log(parts.join(' '));
    }};
    console.info = console.warn = console.error = console.debug = console.log;
    global.console = console;

    helpers.load = function () {
        document.readyState = 'complete';
        document.dispatchEvent(new Event('DOMContentLoaded'));
        global.dispatchEvent(new Event('load'));
        if (typeof global.onload === 'function') global.onload(new Event('load'));
    };

    // The page side played from native code (tests and the console): through H5NativeBridge.
    var kept = {};
    var nextKept = 1;
    function json(v) {
        var t = v === undefined ? undefined : JSON.stringify(v);
        return t === undefined ? 'null' : t;
    }
    function bridge() { return global.H5NativeBridge; }
    function handlerFor(id) {
        return function (data, respond) {
            var k = nextKept++;
            kept[k] = respond;
            native.played('handler', id, json(data), k);
        };
    }
    function replyTo(id) {
        return id ? function (r) { native.played('reply', id, json(r), 0); } : undefined;
    }
    function parsed(data) { return data === '' ? undefined : JSON.parse(data); }
    helpers.register = function (name, id) { bridge().registerHandler(name, handlerFor(Number(id))); };
    helpers.init = function (id) { bridge().init(handlerFor(Number(id))); };
    helpers.call = function (name, data, id) {
        bridge().callHandler(name, parsed(data), replyTo(Number(id)));
    };
    helpers.send = function (data, id) { bridge().send(parsed(data), replyTo(Number(id))); };
    helpers.respond = function (k, data) {
        var f = kept[k];
        delete kept[k];
        if (typeof f === 'function') f(JSON.parse(data));
    };

    // Finalizers and the engine's own object are not for pages.
    delete global.Duktape;
    return helpers;
}))JS";

}  // namespace

// The functions the prelude receives as `native`. Each returns its number of results to the
// engine: 0 gives the script undefined, 1 gives it the value on top of the stack. The struct is a
// friend of ScriptContext to reach its hooks and private timer methods.
struct ScriptNatives {
    static duk_ret_t log(duk_context* ctx) {
        // The safe conversion does not throw, even for a value whose own toString does; it gives
        // the text of that error instead.
        std::string line = duk_safe_to_string(ctx, 0);
        contextOf(ctx)->addConsoleLine(std::move(line));
        return 0;
    }
    static duk_ret_t getTitle(duk_context* ctx) {
        ScriptContext* c = contextOf(ctx);
        std::string title;
        // Without a title hook the page reads an empty string.
        if (c->hooks_.title) title = c->hooks_.title();
        duk_push_lstring(ctx, title.data(), title.size());
        return 1;
    }
    static duk_ret_t setTitle(duk_context* ctx) {
        const std::string title = duk_safe_to_string(ctx, 0);
        ScriptContext* c = contextOf(ctx);
        if (c->hooks_.setTitle) c->hooks_.setTitle(title);
        return 0;
    }
    // Called by the prelude on each assignment to an iframe's src, also when the new address
    // equals the old one, so a page can signal twice with the same address.
    static duk_ret_t frame(duk_context* ctx) {
        const std::string url = duk_safe_to_string(ctx, 0);
        ScriptContext* c = contextOf(ctx);
        if (c->hooks_.frameNavigation) c->hooks_.frameNavigation(url);
        return 0;
    }
    static duk_ret_t setTimer(duk_context* ctx) {
        const double delay = duk_to_number(ctx, 0);
        const bool repeats = duk_to_boolean(ctx, 1) != 0;
        // A result of 0 means the timer was refused; the prelude then keeps no function for it and
        // hands the 0 on to the page.
        duk_push_number(ctx, contextOf(ctx)->setTimer(delay, repeats));
        return 1;
    }
    static duk_ret_t clearTimer(duk_context* ctx) {
        contextOf(ctx)->clearTimer(duk_to_number(ctx, 0));
        return 0;
    }
    // Carries a call from the page side to native code. For a "handler" the last argument is the
    // key, from 1 up, under which the prelude keeps the reply callback until helpers.respond is
    // called with it; for a "reply" it is 0.
    static duk_ret_t played(duk_context* ctx) {
        const std::string kind = duk_safe_to_string(ctx, 0);
        const double id = duk_to_number(ctx, 1);
        const std::string json = duk_safe_to_string(ctx, 2);
        const double respondId = duk_to_number(ctx, 3);
        ScriptContext* c = contextOf(ctx);
        // The hook may let go of the last outside reference to the context; this one keeps the
        // context, and the hook object being run, alive until the call is over.
        const auto keep = c->shared_from_this();
        if (c->hooks_.played) c->hooks_.played(kind, id, json, respondId);
        return 0;
    }
};

namespace {

// Integers up to here are doubles exactly.
constexpr int64_t kExactIntegers = int64_t{1} << 53;

// Pushes `v` as JSON.parse would make it of `v`'s JSON text: properties defined (never set, so
// no setter of the page runs and "__proto__" is a key like any other), keys in the text's order,
// a number that is not finite as null. False, with the stack as it was, when the text would not
// give the same value.
bool pushValue(duk_context* ctx, const Value& v, size_t depth) {
    // Scalars are pushed and done here. Only arrays and objects leave the switch and go on to the
    // loop below, which calls this function again for each element.
    switch (v.type()) {
        case Value::value_t::null:
            duk_push_null(ctx);
            return true;
        case Value::value_t::boolean:
            duk_push_boolean(ctx, v.get<bool>() ? 1 : 0);
            return true;
        // Past 2^53 the engine's reading of the decimal text may round otherwise.
        case Value::value_t::number_integer: {
            const int64_t n = v.get<int64_t>();
            // 9007199254740992 (2^53) still passes; 9007199254740993 has no double of its own and
            // would silently become its neighbour, so it makes the whole value fall back to text.
            if (n > kExactIntegers || n < -kExactIntegers) return false;
            duk_push_number(ctx, static_cast<double>(n));
            return true;
        }
        case Value::value_t::number_unsigned: {
            const uint64_t n = v.get<uint64_t>();
            if (n > static_cast<uint64_t>(kExactIntegers)) return false;
            duk_push_number(ctx, static_cast<double>(n));
            return true;
        }
        case Value::value_t::number_float: {
            const double d = v.get<double>();
            if (std::isfinite(d)) {
                duk_push_number(ctx, d);
            } else {
                duk_push_null(ctx);
            }
            return true;
        }
        case Value::value_t::string: {
            const auto& text = v.get_ref<const std::string&>();
            if (!platform::text::isValidUtf8(text)) return false;
            duk_push_lstring(ctx, text.data(), text.size());
            return true;
        }
        case Value::value_t::array:
        case Value::value_t::object:
            break;
        default:
            return false;
    }
    // Checked for containers only, so a scalar may sit one level below the deepest container
    // allowed. It also bounds the recursion of this function.
    if (depth >= kMaxJsonDepth) return false;
    // Each level needs three slots: the container, the current key and the current value.
    // Reserving them per level lets deep values go past the stack space a native function starts
    // with.
    duk_require_stack(ctx, 3);
    // Height before the container is pushed. Each failing level cuts the stack back to its own
    // mark, so a failure deep inside leaves nothing behind at the outermost call.
    const duk_idx_t top = duk_get_top(ctx);
    const bool array = v.is_array();
    if (array) {
        duk_push_array(ctx);
    } else {
        duk_push_object(ctx);
    }
    duk_uarridx_t index = 0;
    for (auto it = v.cbegin(); it != v.cend(); ++it) {
        if (array) {
            // Array elements are defined under their index as the key, so arrays and objects share
            // the same property call below.
            duk_push_uint(ctx, index++);
        } else {
            const std::string& key = it.key();
            if (!platform::text::isValidUtf8(key)) {
                duk_set_top(ctx, top);
                return false;
            }
            duk_push_lstring(ctx, key.data(), key.size());
        }
        if (!pushValue(ctx, *it, depth + 1)) {
            duk_set_top(ctx, top);
            return false;
        }
        // The stack is [container, key, value], hence -3; the call takes key and value off and
        // leaves the container. For {"a":[1]} the inner array gets 0 = 1 first, then the object
        // gets a = that array. The flags make the property writable, enumerable and configurable,
        // like one made by plain assignment.
        duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WEC);
    }
    return true;
}

// What callGlobal hands to the engine's protected call.
struct GlobalCall {
    const std::string* object;
    const std::string* method;
    const Value* value;  // the one argument, if any
};

// object.method(value): looked up and called inside the protected call, so a page that replaced
// the object or the method gets its error reported like any other.
duk_ret_t callGlobalOf(duk_context* ctx, void* udata) {
    // The struct holds pointers to the caller's arguments; that works because the protected call
    // ends before the caller returns.
    const auto* call = static_cast<const GlobalCall*>(udata);
    duk_push_global_object(ctx);
    duk_get_prop_lstring(ctx, -1, call->object->data(), call->object->size());
    // If the page has no such object, this lookup on undefined throws a TypeError, which the
    // surrounding protected call catches.
    duk_get_prop_lstring(ctx, -1, call->method->data(), call->method->size());
    duk_swap_top(ctx, -2);  // [global, method, object]
    duk_idx_t args = 0;
    if (call->value) {
        if (!pushValue(ctx, *call->value, 0)) {
            // One unsuitable part deep inside turns the whole argument into text. The failed push
            // has restored the stack, so the text lands where the value would have been.
            const std::string text = compactJson(*call->value);
            duk_push_lstring(ctx, text.data(), text.size());
        }
        args = 1;
    }
    duk_call_method(ctx, args);
    // Hands back the call's result; the global object still lying below it is dropped when the
    // protected call unwinds.
    return 1;
}

// The answer for a context that has been stopped. It goes to the caller only and is not sent
// through the error hook.
ScriptResult stoppedResult(const std::string& source) {
    return {"", ScriptError{ScriptError::Kind::Exception, "the page's scripts were stopped", source,
                            0}};
}

// Reads the error on top of the stack into a ScriptError; run protected, since a page may give
// its errors getters of its own.
struct ErrorParts {
    std::string message;
    std::string fileName;
    int line = 0;
};

duk_ret_t describeError(duk_context* ctx, void* udata) {
    auto* parts = static_cast<ErrorParts*>(udata);
    // A script can throw anything. For throw 'x' this block is skipped: the message is "x", the
    // line stays 0 and the file name stays empty, so errorFromStack uses the entry's source.
    if (duk_is_error(ctx, -1)) {
        duk_get_prop_string(ctx, -1, "lineNumber");
        // A page can overwrite these properties, so a value of another type is ignored and the
        // default stays.
        if (duk_is_number(ctx, -1)) parts->line = static_cast<int>(duk_get_number(ctx, -1));
        duk_pop(ctx);
        duk_get_prop_string(ctx, -1, "fileName");
        if (duk_is_string(ctx, -1)) parts->fileName = duk_get_string(ctx, -1);
        duk_pop(ctx);
    }
    parts->message = duk_safe_to_string(ctx, -1);
    return 0;
}

}  // namespace

ScriptContext::ScriptContext(ScriptLimits limits, Hooks hooks)
    : limits_(limits), hooks_(std::move(hooks)), heap_(std::make_unique<Heap>()) {
    heap_->limit = limits_.memoryBytes;
    heap_->owner = this;
}

ScriptContext::~ScriptContext() {
    for (auto& [id, timer] : timers_) timer->invalidate();
    // Destroying the engine frees its blocks through heapFree, which updates *heap_. It has to
    // happen in this body, before the members are destroyed.
    if (ctx_) duk_destroy_heap(ctx_);
}

std::shared_ptr<ScriptContext> ScriptContext::create(const std::string& pageUrl,
                                                     ScriptLimits limits, Hooks hooks) {
    // The shared pointer must exist before any script runs, because shared_from_this and
    // weak_from_this depend on it. If start fails, dropping it lets the destructor free what was
    // already created.
    auto context = std::shared_ptr<ScriptContext>(new ScriptContext(limits, std::move(hooks)));
    if (!context->start(pageUrl)) return nullptr;
    return context;
}

bool ScriptContext::start(const std::string& pageUrl) {
    ctx_ = duk_create_heap(heapAlloc, heapRealloc, heapFree, heap_.get(), heapFatal);
    if (!ctx_) return false;

    // Compiled and called like any entry, so the prelude is under the same guards.
    duk_push_string(ctx_, "prelude");
    if (duk_pcompile_lstring_filename(ctx_, DUK_COMPILE_EVAL, kPrelude, std::strlen(kPrelude)) !=
        0) {
        webLog(std::string("the page prelude does not compile: ") + duk_safe_to_string(ctx_, -1));
        return false;
    }
    {
        // One deadline covers both calls below: the one that evaluates the prelude's text to a
        // function and the one that runs that function.
        heap_->deadline = BudgetClock::now() + limits_.timeBudget;
        const duk_int_t rc = duk_pcall(ctx_, 0);  // the prelude's function
        if (rc != DUK_EXEC_SUCCESS) {
            heap_->deadline.reset();
            return false;
        }
        // From here the three arguments are pushed in the order of the prelude's parameters:
        // global, native, address.
        duk_push_global_object(ctx_);
        // The number is the argument count the engine enforces: missing arguments arrive as
        // undefined and extra ones are dropped, so the fixed stack positions read by the natives
        // exist. The null entry ends the list.
        static const duk_function_list_entry kNatives[] = {
            {"log", ScriptNatives::log, 1},           {"getTitle", ScriptNatives::getTitle, 0},
            {"setTitle", ScriptNatives::setTitle, 1}, {"frame", ScriptNatives::frame, 1},
            {"setTimer", ScriptNatives::setTimer, 2}, {"clearTimer", ScriptNatives::clearTimer, 1},
            {"played", ScriptNatives::played, 4},     {nullptr, nullptr, 0}};
        duk_push_object(ctx_);
        duk_put_function_list(ctx_, -1, kNatives);
        const PageAddress a = PageAddress::parse(pageUrl);
        duk_push_object(ctx_);
        // The prelude copies these into the page's frozen location object under the same names.
        const std::pair<const char*, const std::string*> fields[] = {
            {"href", &a.href},         {"protocol", &a.protocol}, {"host", &a.host},
            {"hostname", &a.hostname}, {"port", &a.port},         {"pathname", &a.pathname},
            {"search", &a.search},     {"hash", &a.hash},         {"origin", &a.origin}};
        for (const auto& [name, value] : fields) {
            duk_push_lstring(ctx_, value->data(), value->size());
            duk_put_prop_string(ctx_, -2, name);
        }
        const duk_int_t called = duk_pcall(ctx_, 3);
        heap_->deadline.reset();
        if (called != DUK_EXEC_SUCCESS) {
            webLog(std::string("the page prelude failed: ") + duk_safe_to_string(ctx_, -1));
            return false;
        }
        // The helpers go to the stash, out of every script's reach.
        duk_push_global_stash(ctx_);
        // Turns [helpers, stash] into [stash, helpers], as the store below takes the value from
        // the top. callHelper later looks it up under the same name.
        duk_swap_top(ctx_, -2);
        duk_put_prop_string(ctx_, -2, "helpers");
        duk_pop(ctx_);
    }
    return true;
}

ScriptResult ScriptContext::evaluate(const std::string& code, const std::string& source) {
    if (stopped_ || !ctx_) return stoppedResult(source);
    // A hook called while the script runs may release the context; this reference keeps the engine
    // from being destroyed under its own running call.
    const auto keep = shared_from_this();
    // Becomes the file name of the compiled code, which errorFromStack prefers over the name of
    // the entry.
    duk_push_lstring(ctx_, source.data(), source.size());
    // Compiled as eval code, so the value of the last expression is the result: "1 + 2" gives the
    // text "3". A syntax error is reported right here, without entryEnded, since no script code
    // was entered.
    if (duk_pcompile_lstring_filename(ctx_, DUK_COMPILE_EVAL, code.data(), code.size()) != 0) {
        ScriptResult result;
        result.error = errorFromStack(source);
        duk_pop(ctx_);
        report(*result.error);
        return result;
    }
    return protectedCall(0, source, false);
}

ScriptResult ScriptContext::callHelper(const std::string& helper,
                                       const std::vector<std::string>& args) {
    if (stopped_ || !ctx_) return stoppedResult(helper);
    const auto keep = shared_from_this();
    duk_push_global_stash(ctx_);
    duk_get_prop_string(ctx_, -1, "helpers");
    duk_remove(ctx_, -2);
    duk_get_prop_string(ctx_, -1, helper.c_str());
    // A method call needs the function below its `this`, while the lookup leaves them the other
    // way round.
    duk_swap_top(ctx_, -2);  // [function, helpers]
    // Numbers travel as text as well; the helpers convert them with Number() or use them directly
    // as property names.
    for (const auto& a : args) duk_push_lstring(ctx_, a.data(), a.size());
    return protectedCall(static_cast<int>(args.size()), helper, true);
}

ScriptResult ScriptContext::callGlobal(const std::string& object, const std::string& method) {
    return callGlobalWith(object, method, nullptr);
}

ScriptResult ScriptContext::callGlobal(const std::string& object, const std::string& method,
                                       const Value& arg) {
    return callGlobalWith(object, method, &arg);
}

ScriptResult ScriptContext::callGlobalWith(const std::string& object, const std::string& method,
                                           const Value* arg) {
    const std::string source = object + "." + method;
    if (stopped_ || !ctx_) return stoppedResult(source);
    const auto keep = shared_from_this();
    GlobalCall call{&object, &method, arg};
    // No arguments go in and exactly one value comes out, the result or the error, which is what
    // guarded expects to find on the stack.
    return guarded(source, [&] { return duk_safe_call(ctx_, callGlobalOf, &call, 0, 1); });
}

void ScriptContext::dispatchLoadEvents() {
    (void)callHelper("load", {});
}

// The function and its arguments must already be on the stack; with `method` set, the `this` value
// lies between them.
ScriptResult ScriptContext::protectedCall(int args, const std::string& source, bool method) {
    return guarded(source,
                   [&] { return method ? duk_pcall_method(ctx_, args) : duk_pcall(ctx_, args); });
}

template <typename Call>
ScriptResult ScriptContext::guarded(const std::string& source, Call&& call) {
    // An entry is nested when native code called by a script enters the context again. It shares
    // the outer deadline: if the outer script has used 1500 of 2000 ms, the nested one has 500
    // left. A fresh deadline here would let a page extend its time through nested calls.
    const bool outer = depth_ == 0;
    if (outer) {
        heap_->deadline = BudgetClock::now() + limits_.timeBudget;
        heap_->timedOut = false;
        heap_->refused = false;
    }
    ++depth_;
    const duk_int_t rc = call();
    ScriptResult result;
    if (rc == DUK_EXEC_SUCCESS) {
        // The conversion can run a toString of the page, so it is done while the deadline is still
        // set and depth_ still counts this entry.
        if (!duk_is_undefined(ctx_, -1) && !duk_is_null(ctx_, -1))
            result.text = duk_safe_to_string(ctx_, -1);
    } else {
        result.error = errorFromStack(source);
    }
    // Success and failure both leave one value, so one pop restores the stack in either case.
    duk_pop(ctx_);
    --depth_;
    const bool timedOut = heap_->timedOut;
    // The depth and the deadline are cleared before the hooks below, so a hook that enters the
    // context again starts a new outermost entry with a full budget.
    if (outer) heap_->deadline.reset();
    if (!result.error) {
        if (outer && hooks_.entryEnded) hooks_.entryEnded();
        return result;
    }
    if (timedOut) {
        result.error->kind = ScriptError::Kind::Timeout;
        result.error->message = "the script ran longer than " +
                                std::to_string(limits_.timeBudget.count()) + " ms and was stopped";
        if (!outer) return result;  // the outer entry reports it
        // Stopped before the report, so the error hook already sees isStopped() as true.
        stop();
    } else if (heap_->refused) {
        result.error->kind = ScriptError::Kind::OutOfMemory;
    }
    report(*result.error);
    // stopped_ is read after the report: an error hook that stops the context also prevents this
    // call.
    if (outer && !stopped_ && hooks_.entryEnded) hooks_.entryEnded();
    return result;
}

ScriptError ScriptContext::errorFromStack(const std::string& source) {
    ErrorParts parts;
    duk_dup_top(ctx_);  // the error stays for the caller to pop
    // The protected call takes the copy and leaves one value in its place, popped below, so the
    // original error ends up on top again. If a getter throws midway, the parts read before it are
    // kept and only the message becomes "Error".
    if (duk_safe_call(ctx_, describeError, &parts, 1, 1) != DUK_EXEC_SUCCESS) {
        parts.message = "Error";
    }
    duk_pop(ctx_);
    ScriptError error;
    error.message = parts.message.empty() ? "Error" : parts.message;
    error.source = parts.fileName.empty() ? source : parts.fileName;
    error.line = parts.line;
    return error;
}

void ScriptContext::report(const ScriptError& error) {
    if (hooks_.error) hooks_.error(error);
}

void ScriptContext::addConsoleLine(std::string line) {
    // The mark comes on top of the limit: with 4096 bytes allowed, a longer line is stored as
    // 4099.
    if (line.size() > limits_.maxConsoleLineBytes) {
        line.resize(limits_.maxConsoleLineBytes);
        line += "...";
    }
    // Drops the oldest line to make room, so with a limit of 500 the 501st line pushes out the
    // first. The hook below still receives each line, cut in the same way.
    if (consoleLines_.size() >= limits_.maxConsoleLines) consoleLines_.pop_front();
    consoleLines_.push_back(line);
    if (hooks_.consoleLine) hooks_.consoleLine(line);
}

namespace {
// As browsers do: timers set by timers nested this deep, and intervals, wait at least
// kClampedDelayMs, so a page's chain of zero timers cannot keep the loop busy.
constexpr int kClampNesting = 5;
constexpr double kClampedDelayMs = 4;
}  // namespace

double ScriptContext::setTimer(double delayMs, bool repeats) {
    // 0 can stand for "no timer" because ids start at 1.
    if (stopped_ || timers_.size() >= limits_.maxTimers) return 0;
    // At least a millisecond: a timer of zero that sets itself again would hold a virtual
    // clock still for ever.
    if (!std::isfinite(delayMs) || delayMs < 1) delayMs = 1;
    // The largest signed 32-bit number of milliseconds, a little under 25 days.
    if (delayMs > 2147483647.0) delayMs = 2147483647.0;
    const int nesting = firingNesting_ + 1;
    // In a chain of setTimeout(f, 0) the first timer has nesting 1 and each later one adds 1, so
    // the first five wait 1 ms and from the sixth on each waits 4 ms. An interval of 0 waits 4 ms
    // from the start.
    if ((repeats || nesting > kClampNesting) && delayMs < kClampedDelayMs)
        delayMs = kClampedDelayMs;
    // A double, since that is what script numbers are. Ids count up and are not reused, so
    // clearing an old id cannot hit a newer timer.
    const double id = nextTimerId_++;
    timers_[id] = schedule(id, delayMs, repeats, nesting);
    return id;
}

std::shared_ptr<Timer> ScriptContext::schedule(double id, double delayMs, bool repeats,
                                               int nesting) {
    // The context owns its timers through timers_, so a strong reference in the callback would
    // form a cycle and keep the context alive.
    std::weak_ptr<ScriptContext> weak = weak_from_this();
    const auto interval =
        std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::milli>(delayMs));
    return Timer::scheduled(interval, repeats, [weak, id, nesting](Timer&) {
        if (auto context = weak.lock()) context->fireTimer(id, nesting);
    });
}

void ScriptContext::clearTimer(double id) {
    auto it = timers_.find(id);
    // An unknown id is ignored, for example that of a one-shot timer that has already fired.
    if (it == timers_.end()) return;
    it->second->invalidate();
    timers_.erase(it);
}

void ScriptContext::fireTimer(double id, int nesting) {
    auto it = timers_.find(id);
    if (stopped_ || it == timers_.end()) return;
    if (firedThisPass_ >= limits_.maxTimerFiresPerPass) {
        // Past this pass's share: a one-shot timer waits for a later pass, an interval skips
        // this tick.
        if (!it->second->repeats()) it->second = schedule(id, kClampedDelayMs, false, nesting);
        return;
    }
    // Only the first timer of a pass posts the reset, so there is one posted task per pass however
    // many timers fire.
    if (firedThisPass_++ == 0) {
        // Posted tasks run at the start of the loop's next pass.
        std::weak_ptr<ScriptContext> weak = weak_from_this();
        RunLoop::main().post([weak] {
            if (auto context = weak.lock()) context->firedThisPass_ = 0;
        });
    }
    // Removed before its function runs, so the place is free under maxTimers if the function sets
    // a new timer. The iterator is not used after this, as the script may change the map.
    if (!it->second->repeats()) timers_.erase(it);
    char text[32];
    // Printed without decimals because the prelude uses the text as a property name: id 7 must
    // become "7", where "7.000000" would find nothing.
    std::snprintf(text, sizeof text, "%.0f", id);
    // Timers set during the call below count as one level deeper than this one. Restoring the old
    // value afterwards lets code that runs outside a timer start again at level 1.
    const int outer = firingNesting_;
    firingNesting_ = nesting;
    (void)callHelper("fireTimer", {text});
    firingNesting_ = outer;
}

void ScriptContext::stop() {
    // A script that is running at this moment is not cut off: it goes on until it returns, but it
    // can set no more timers, and new entries get stoppedResult. The engine itself lives on until
    // the destructor.
    stopped_ = true;
    for (auto& [id, timer] : timers_) timer->invalidate();
    timers_.clear();
}

}  // namespace platform::web
