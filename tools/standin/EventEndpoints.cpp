// The event host: POST "/event/<case>.do" answers the page of that case of the fixture table
// (EventFixtures.h), as the service's event pages do for a scanned event address.
#include "standin/EventFixtures.h"

#include "standin/Endpoints.h"
#include "standin/Server.h"
#include "standin/StaticFiles.h"

namespace standin {

namespace {

// Both addresses name a host without a port. pinned() puts the port in when a page is sent, so the
// table needs no port when it is built.
const std::string kVideo = "http://mobilepages.localhost/yul/videoplay.htm";
const std::string kWeb = "http://mobilepages.localhost/h5/school/index.html";

// The port of the request's Host header ("event.localhost:1234"); 80 when none.
int portOf(const RecordedRequest& request) {
    const std::string host = request.header("host").value_or("");
    // The last colon splits host and port: "event.localhost:1234" leaves "1234", which becomes
    // 1234.
    const size_t colon = host.rfind(':');
    if (colon == std::string::npos) return 80;
    // std::stoi throws when there are no digits ("event.localhost:") or the number does not fit an
    // int; both cases fall back to 80.
    try {
        return std::stoi(host.substr(colon + 1));
    } catch (...) {
        return 80;
    }
}

// Every address of the family hosts in `html` with `port` after its host.
std::string pinned(const std::string& html, int port) {
    // Text between addresses is copied as it stands and each address goes through pinFamilyAddress
    // on its own.
    std::string out;
    size_t from = 0;
    for (;;) {
        const size_t at = html.find("http://", from);
        if (at == std::string::npos) break;
        size_t end = html.find_first_of("\";< \n", at);
        if (end == std::string::npos) end = html.size();
        out += html.substr(from, at - from);
        out += pinFamilyAddress(html.substr(at, end - at), port);
        // The search resumes behind the original address in `html`, so the text already rewritten
        // is not scanned again and the loop moves forward on each pass.
        from = end;
    }
    return out + html.substr(from);
}

}  // namespace

// The block goes in unescaped, so it must not hold markup that would close the wrapper early.
std::string eventPage(const std::string& block) {
    return "<html><head><meta charset=\"utf-8\"><title>活动</title></head><body>\n"
           "<div id=\"header\">扫码活动</div>\n<div id=\"wrapper\">" +
           block + "</div>\n<div id=\"footer\">Tivola</div></body></html>\n";
}

// The table is built on the first call and the same object is returned afterwards, so references
// into it stay valid. Building it reads kVideo and kWeb, so the first call must come after this
// file's globals are initialised.
const std::vector<EventFixture>& eventFixtures() {
    static const std::vector<EventFixture> table = {
        {"/event/message.do", "a message", eventPage("serviceType:-1;msg:活动已结束，感谢参与;")},
        {"/event/message-empty.do", "a message without msg", eventPage("serviceType:-1;")},
        {"/event/copy.do", "a text to copy",
         eventPage("\n  serviceType : 1 ;\n  serviceContent : 活动口令 TIVOLA2016 ;\n")},
        {"/event/browser.do", "an address for the system browser",
         eventPage("serviceType:2;serviceContent:http://website.localhost/event/intro.htm;")},
        {"/event/video.do", "a video event, its address holding ?",
         eventPage("serviceType:3;status:1;eventType:12;serviceContent:" + kVideo +
                   "?type=0&courseId=2016&chapterId=1;")},
        {"/event/video-plain.do", "a video event of type 1, its address without ?",
         eventPage("serviceType:3;status:1;eventType:1;serviceContent:" + kVideo + ";")},
        {"/event/web.do", "a web event, its address holding ?",
         eventPage("serviceType:3;status:1;eventType:5;serviceContent:" + kWeb + "?from=event;")},
        {"/event/web-plain.do", "a web event, its address without ?",
         eventPage("serviceType:3;status:1;eventType:5;serviceContent:" + kWeb + ";")},
        {"/event/full.do", "status 2 with its text",
         eventPage("serviceType:3;status:2;additionalDesc:名额已满，请关注下次活动;")},
        {"/event/full-empty.do", "status 2 without its text", eventPage("serviceType:3;status:2;")},
        {"/event/later.do", "status 3", eventPage("serviceType:3;status:3;eventType:12;")},
        {"/event/no-wrapper.do", "no wrapper",
         "<html><body><div id=\"main\">serviceType:1;serviceContent:x;</div></body></html>\n"},
        {"/event/no-semicolon.do", "no ;", eventPage("serviceType:1")},
        {"/event/outside.do", "serviceType only outside the block",
         "<html><body><p>serviceType:1;</p>" + eventPage("msg:活动;serviceContent:x;") +
             "</body></html>\n"},
    };
    return table;
}

void installEventEndpoints(Server& server) {
    for (const EventFixture& fixture : eventFixtures()) {
        // The handler owns a copy of the page without ports and pins it anew for each request, so
        // one registration serves whatever port the Host header names.
        server.handle(
            "POST", fixture.path, [html = fixture.html](const RecordedRequest& request, Model&) {
                return Reply::text(pinned(html, portOf(request)), "text/html;charset=UTF-8");
            });
    }
}

}  // namespace standin
