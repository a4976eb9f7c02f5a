(function () {
    var list = document.getElementById("homework");
    if (window.H5NativeBridge) {
        window.H5NativeBridge.callHandler("getUserInfo", {}, function (info) {
            var item = document.createElement("li");
            item.textContent = "webId " + (info && info.webId);
            list.appendChild(item);
        });
    }
})();
