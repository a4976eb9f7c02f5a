(function () {
    var table = document.getElementById("scores");
    table.setAttribute("data-loaded", "1");
})();
