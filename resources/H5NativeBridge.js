// Page side of the bridge between H5 pages and the client (the native side is
// platform::web::JavascriptBridge). Pages see one global object, H5NativeBridge:
//
//   H5NativeBridge.init(function (data, responseCallback) {...})   default handler for native
//                                                                   messages that name no handler
//   H5NativeBridge.registerHandler(name, function (data, responseCallback) {...})
//   H5NativeBridge.callHandler(name, data, function (responseData) {...})
//   H5NativeBridge.send(data, function (responseData) {...})        to the native default handler
//
// Wire: every message is a JSON object.
//   call   {"handlerName": name (absent for send), "data": any (optional),
//           "callbackId": id (only when a reply is wanted)}
//   reply  {"responseId": the callbackId answered, "responseData": any}
// Page to native: messages wait in a queue; the page signals by navigating a hidden frame to
// "h5nativebridge://__QUEUE_MESSAGE__/"; native code then calls _fetchQueue() and reads the JSON
// array it returns. A call made while kMaxQueued messages wait is dropped at once, its callback
// with it; answers to native calls always go. Native to page: native code calls
// _dispatchMessageFromNative(message) once per message (the message object, or its JSON text),
// outside the page's own script, and the page dispatches it at once (the older
// _handleMessageFromNative(json) dispatches it on the page's next turn).
// The headless client runs this script in every page before the page's own scripts.
(function () {
    if (window.H5NativeBridge) return;

    var sendQueue = [];
    // Native code fetches the queue each time the page's script returns, so only a runaway loop
    // comes near this; without it such a loop fills the page's memory limit with its queue.
    var kMaxQueued = 1000;
    var overflowed = 0;  // calls dropped since the last fetch
    var EngineError = Error;  // the engine's own, whatever a page puts in its place
    var handlers = {};
    var callbacks = {};
    var defaultHandler = null;
    var uniqueId = 1;
    var frame = document.createElement('iframe');
    frame.style.display = 'none';
    document.documentElement.appendChild(frame);

    function queue(message, responseCallback) {
        // An answer to native code always goes: native calls bound their number.
        if (sendQueue.length >= kMaxQueued && message.responseId === undefined) {
            // One line for the first, one for the count at the next fetch: a line per call would
            // push the page's own lines out of its console and the web view's log.
            if (overflowed++ === 0) {
                note('message ' + (message.handlerName || '(send)') +
                     ' dropped, the queue holds ' + kMaxQueued + ' messages already');
            }
            return;
        }
        if (responseCallback) {
            var id = 'page_cb_' + (uniqueId++);
            callbacks[id] = responseCallback;
            message.callbackId = id;
        }
        sendQueue.push(message);
        frame.src = 'h5nativebridge://__QUEUE_MESSAGE__/';
    }

    function dispatch(message) {
        if (typeof message === 'string') message = JSON.parse(message);
        if (message.responseId) {
            var callback = callbacks[message.responseId];
            delete callbacks[message.responseId];
            if (callback) callback(message.responseData);
            return;
        }
        var respond = function () {};
        if (message.callbackId) {
            var answered = false;
            respond = function (responseData) {
                if (answered) return;
                answered = true;
                queue({responseId: message.callbackId, responseData: responseData});
            };
        }
        var handler = (message.handlerName && handlers[message.handlerName]) || defaultHandler;
        if (handler) handler(message.data, respond);
    }

    function note(text) {
        try {
            console.error('H5NativeBridge: ' + text);
        } catch (e) {}
    }

    function dropped(message, error) {
        if (message.callbackId) delete callbacks[message.callbackId];
        note('message ' + (message.handlerName || '(send)') +
             ' dropped, its data cannot be written as JSON: ' + error);
    }

    // Duktape throws an Error "alloc failed" when the memory limit refuses an allocation, or its
    // one prebuilt DoubleError when even that error could not be made.
    function outOfMemory(error) {
        try {
            return error instanceof EngineError &&
                   (error.message === 'alloc failed' || error.name === 'DoubleError');
        } catch (e) {
            return false;
        }
    }

    // The messages from `from` to `to` did not go for lack of memory: their callbacks go too.
    // Those dropped already are null.
    function notSent(messages, from, to, error) {
        var count = 0;
        for (var i = from; i < to; i++) {
            if (!messages[i]) continue;
            count++;
            if (messages[i].callbackId) delete callbacks[messages[i].callbackId];
        }
        note(count + ' messages dropped, out of memory writing the queue: ' + error);
    }

    window.H5NativeBridge = {
        init: function (handler) { defaultHandler = handler; },
        registerHandler: function (name, handler) { handlers[name] = handler; },
        callHandler: function (name, data, responseCallback) {
            var message = {handlerName: name};
            if (data !== undefined) message.data = data;
            queue(message, responseCallback);
        },
        send: function (data, responseCallback) {
            var message = {};
            if (data !== undefined) message.data = data;
            queue(message, responseCallback);
        },
        _fetchQueue: function () {
            // One message that cannot be written (a cyclic object, a throwing toJSON) is dropped
            // with a console line; the others go, and the queue stays usable. Out of memory,
            // every later message would fail alike, each after the engine has collected the
            // whole heap: the writing stops at the first failure and what was written goes.
            var messages = sendQueue;
            sendQueue = [];
            if (overflowed > 1) {
                note((overflowed - 1) + ' more messages dropped while the queue was full');
            }
            overflowed = 0;
            var texts = [];
            var end = messages.length;
            for (var i = 0; i < end; i++) {
                try {
                    var text = JSON.stringify(messages[i]);
                    if (text !== undefined) texts.push(text);
                } catch (e) {
                    if (outOfMemory(e)) {
                        notSent(messages, i, end, e);
                        end = i;
                        break;
                    }
                    dropped(messages[i], e);
                    messages[i] = null;
                }
            }
            try {
                return '[' + texts.join(',') + ']';
            } catch (e) {
                if (!outOfMemory(e)) throw e;
                texts = null;  // room for the console line
                notSent(messages, 0, end, e);
                return '[]';
            }
        },
        _handleMessageFromNative: function (json) {
            setTimeout(function () { dispatch(json); }, 0);
        },
        _dispatchMessageFromNative: function (message) { dispatch(message); }
    };
    document.dispatchEvent(new Event('H5NativeBridgeReady'));
})();
