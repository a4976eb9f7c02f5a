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
// array it returns. Native to page: native code calls _dispatchMessageFromNative(message) once
// per message (the message object, or its JSON text), outside the page's own script, and the
// page dispatches it at once (the older _handleMessageFromNative(json) dispatches it on the
// page's next turn).
// The headless client runs this script in every page before the page's own scripts.
(function () {
    if (window.H5NativeBridge) return;

    var sendQueue = [];
    var handlers = {};
    var callbacks = {};
    var defaultHandler = null;
    var uniqueId = 1;
    var frame = document.createElement('iframe');
    frame.style.display = 'none';
    document.documentElement.appendChild(frame);

    function queue(message, responseCallback) {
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

    function dropped(message, error) {
        if (message.callbackId) delete callbacks[message.callbackId];
        try {
            console.error('H5NativeBridge: message ' + (message.handlerName || '(send)') +
                          ' dropped, its data cannot be written as JSON: ' + error);
        } catch (e) {}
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
            // with a console line; the others go, and the queue stays usable.
            var messages = sendQueue;
            sendQueue = [];
            var texts = [];
            for (var i = 0; i < messages.length; i++) {
                var text;
                try {
                    text = JSON.stringify(messages[i]);
                } catch (e) {
                    text = undefined;
                    dropped(messages[i], e);
                }
                if (text !== undefined) texts.push(text);
            }
            return '[' + texts.join(',') + ']';
        },
        _handleMessageFromNative: function (json) {
            setTimeout(function () { dispatch(json); }, 0);
        },
        _dispatchMessageFromNative: function (message) { dispatch(message); }
    };
    document.dispatchEvent(new Event('H5NativeBridgeReady'));
})();
