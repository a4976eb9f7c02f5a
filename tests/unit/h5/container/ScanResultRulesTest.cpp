#include <gtest/gtest.h>

#include "core/Settings.h"
#include "h5/container/ScanResultRules.h"

namespace scanrulestest {
namespace {

using Kind = ScanStep::Kind;

ScanHosts hosts() {
    ScanHosts h;
    h.event = "event.localhost:8080";
    h.webSite = "website.localhost:8080";
    h.mobilePages = "mobilepages.localhost:8080";
    h.marvixSite = "marvixsite.localhost:8080";
    h.pellorSite = "pellorsite.localhost:8080";
    return h;
}

const std::string kDemoCourse =
    "http://mobilepages.localhost:8080/yul/videoplay.htm?type=0&courseId=2015&courseName=2015"
    "中考数学真题演练（二）解答题专项训练&chapterId=3504&_rf_=Sorvel.view";
const std::string kDownload = "http://website.localhost:8080/apkdl.jsp?s=zam&w=qrcode";

ScanStep step(Kind kind, int rule, std::string address = "") {
    ScanStep s;
    s.kind = kind;
    s.rule = rule;
    s.address = std::move(address);
    return s;
}

ScanStep notice(std::optional<std::string> tip, std::optional<std::string> content,
                std::string button, int rule = 0) {
    ScanStep s = step(Kind::Notice, rule);
    s.tip = std::move(tip);
    s.content = std::move(content);
    s.button = std::move(button);
    return s;
}

ScanStep risk(const std::string& text, int rule) {
    ScanStep s = step(Kind::RiskPrompt, rule, text);
    s.tip = "可能存在风险，是否打开链接?";
    s.content = text;
    return s;
}

ScanStep product(const std::string& text, int rule, const std::string& content) {
    ScanStep s = step(Kind::ProductPrompt, rule, text);
    s.content = content;
    return s;
}

ScanStep copy(const std::string& content, int rule = 0) {
    ScanStep s = step(Kind::CopyDialog, rule);
    s.content = content;
    return s;
}

ScanStep sms(std::vector<std::string> recipients, std::string body) {
    ScanStep s = step(Kind::Sms, 8);
    s.recipients = std::move(recipients);
    s.body = std::move(body);
    return s;
}

std::string describe(const ScanStep& s) {
    std::string out = "kind " + std::to_string(static_cast<int>(s.kind)) + " rule " +
                      std::to_string(s.rule) + " tip " + s.tip.value_or("(none)") + " content " +
                      s.content.value_or("(none)") + " button " + s.button + " address " +
                      s.address + (s.bySegue ? " by segue" : "") + " body " + s.body + " to";
    for (const auto& r : s.recipients) out += " [" + r + "]";
    return out;
}

struct TextCase {
    const char* name;
    std::optional<std::string> text;
    ScanStep expected;
};

TEST(ScanResultRulesTest, EachScannedTextTakesTheFirstRuleThatApplies) {
    const std::vector<TextCase> cases = {
        {"no text", std::nullopt, notice("未识别到二维码", std::nullopt, "确定", 1)},
        {"empty text", "", notice("未识别到二维码", std::nullopt, "确定", 1)},
        {"event address", "http://event.localhost:8080/e/12.do?id=7",
         step(Kind::PostEvent, 2, "http://event.localhost:8080/e/12.do?id=7")},
        {"event host in capitals", "http://EVENT.localhost:8080/e",
         step(Kind::PostEvent, 2, "http://EVENT.localhost:8080/e")},
        {"event address as the parser writes it", "http://event.localhost:8080",
         step(Kind::PostEvent, 2, "http://event.localhost:8080/")},
        {"event address that does not parse", "http://event.localhost:8080/a b",
         risk("http://event.localhost:8080/a b", 7)},
        {"host only beginning with the event host", "http://event.localhostx:8080/e",
         risk("http://event.localhostx:8080/e", 7)},
        {"event host as a subdomain of another", "http://event.localhost.evil.test:8080/e",
         risk("http://event.localhost.evil.test:8080/e", 7)},
        {"event host as user name of another host", "http://event.localhost:8080@evil.test/e",
         risk("http://event.localhost:8080@evil.test/e", 7)},
        {"event host on another port", "http://event.localhost:8081/e",
         risk("http://event.localhost:8081/e", 7)},
        {"secure event address", "https://event.localhost:8080/e",
         risk("https://event.localhost:8080/e", 9)},
        {"demo course", kDownload + "&qmId=3", step(Kind::VideoPage, 3, kDemoCourse)},
        {"qmId 31 is a prefix of the demo course", kDownload + "&qmId=31",
         step(Kind::VideoPage, 3, kDemoCourse)},
        {"qmId 4", kDownload + "&qmId=4", risk(kDownload + "&qmId=4", 7)},
        {"download page", kDownload, step(Kind::Browser, 4, kDownload)},
        {"download page with more fields opens the fixed address", kDownload + "&from=sms",
         step(Kind::Browser, 4, kDownload)},
        {"download page naming qmId later", kDownload + "&a=1&qmId=3",
         risk(kDownload + "&a=1&qmId=3", 7)},
        {"Marvix site", "http://marvixsite.localhost:8080/a",
         product("http://marvixsite.localhost:8080/a", 5, "打开链接下载Marvix")},
        {"Pellor download", "http://pellorsite.localhost:8080/appdl.do?p=1",
         product("http://pellorsite.localhost:8080/appdl.do?p=1", 6, "打开链接下载Pellor")},
        {"Pellor site elsewhere", "http://pellorsite.localhost:8080/news",
         risk("http://pellorsite.localhost:8080/news", 7)},
        {"sms with two numbers and a body", "sms:10086,10010?body=你好",
         sms({"10086", "10010"}, "你好")},
        {"sms:// with one number", "sms://10086", sms({"10086"}, "")},
        {"sms body holding ##", "sms:10086&body=a##b", sms({"10086"}, "a")},
        {"sms body is not decoded", "sms:10086?body=%E4%BD%A0", sms({"10086"}, "%E4%BD%A0")},
        {"bare sms:", "sms:", sms({""}, "")},
        {"telephone address", "tel:10086", copy("tel:10086", 10)},
        {"plain text", "hello", copy("hello", 10)},
        {"another scheme", "ftp://files.test/a", risk("ftp://files.test/a", 9)},
        {"scheme in capitals", "HTTP://event.localhost:8080/e",
         risk("HTTP://event.localhost:8080/e", 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanStep got = scanStepForText(c.text, hosts());
        EXPECT_EQ(got, c.expected) << describe(got);
    }
}

TEST(ScanResultRulesTest, AFamilyWithoutAHostTakesNoAddress) {
    const std::string text = "http://pages.test/a";
    EXPECT_EQ(scanStepForText(text, ScanHosts{}), risk(text, 7));
}

TEST(ScanResultRulesTest, HostsComeFromTheSettingsWithoutTheirScheme) {
    Settings settings = Settings::defaults();
    settings.pointFamiliesAtLoopback(4321);
    const ScanHosts h = ScanHosts::fromSettings(settings);
    EXPECT_EQ(h.event, "event.localhost:4321");
    EXPECT_EQ(h.webSite, "website.localhost:4321");
    EXPECT_EQ(h.mobilePages, "mobilepages.localhost:4321");
    EXPECT_EQ(h.marvixSite, "marvixsite.localhost:4321");
    EXPECT_EQ(h.pellorSite, "pellorsite.localhost:4321");
    EXPECT_EQ(scanStepForText("http://event.localhost:4321/x", h).kind, Kind::PostEvent);
}

std::string wrapped(const std::string& block) {
    return "<html><body><div id=\"wrapper\">" + block + "</div></body></html>";
}

ScanStep page(Kind kind, std::string address, bool bySegue) {
    ScanStep s = step(kind, 0, std::move(address));
    s.bySegue = bySegue;
    return s;
}

struct ReplyCase {
    const char* name;
    std::string reply;
    ScanStep expected;
};

TEST(ScanResultRulesTest, EachReplyShowsOrOpensWhatItsBlockSays) {
    const ScanStep noResource = notice(std::nullopt, "暂无资源，敬请期待", "确认");
    const ScanStep comingSoon = notice(std::nullopt, "即将上线，敬请期待", "确认");
    ScanStep open = step(Kind::OpenDialog, 0, "http://www.test/a");
    open.content = "http://www.test/a";
    const std::vector<ReplyCase> cases = {
        {"message", wrapped("serviceType:-1;msg:活动已结束;"),
         notice(std::nullopt, "活动已结束", "确认")},
        {"message without msg", wrapped("serviceType:-1;"), noResource},
        {"text to copy", wrapped("serviceType:1;serviceContent:口令 8899;"), copy("口令 8899")},
        {"text to copy without content", wrapped("serviceType:1;"), noResource},
        {"address for the browser", wrapped("serviceType:2;serviceContent:http://www.test/a;"),
         open},
        {"video event",
         wrapped("serviceType:3;status:1;eventType:12;serviceContent:http://e.test/v?id=1;"),
         page(Kind::VideoPage, "http://e.test/v?id=1&_rf_=Sorvel.view", true)},
        {"video event type 1",
         wrapped("serviceType:3;status:1;eventType:1;serviceContent:http://e.test/v;"),
         page(Kind::VideoPage, "http://e.test/v?_rf_=Sorvel.view", true)},
        {"web event",
         wrapped("serviceType:3;status:1;eventType:5;serviceContent:http://e.test/w?id=1;"),
         page(Kind::WebPage, "http://e.test/w?id=1&_rf_=Sorvel.view", false)},
        {"web event without ?",
         wrapped("serviceType:3;status:1;eventType:5;serviceContent:http://e.test/w;"),
         page(Kind::WebPage, "http://e.test/w?_rf_=Sorvel.view", false)},
        {"event type 12x is a web event",
         wrapped("serviceType:3;status:1;eventType:12x;serviceContent:https://e.test/w;"),
         page(Kind::WebPage, "https://e.test/w?_rf_=Sorvel.view", false)},
        {"status 2 with its text", wrapped("serviceType:3;status:2;additionalDesc:名额已满;"),
         notice(std::nullopt, "名额已满", "确认")},
        {"status 2 without text", wrapped("serviceType:3;status:2;"), comingSoon},
        {"status 3", wrapped("serviceType:3;status:3;eventType:12;serviceContent:http://e.test/v;"),
         comingSoon},
        {"status 1 without event type",
         wrapped("serviceType:3;status:1;serviceContent:http://e.test/v;"), comingSoon},
        {"status 1 without content", wrapped("serviceType:3;status:1;eventType:12;"), comingSoon},
        {"event page of another scheme",
         wrapped("serviceType:3;status:1;eventType:5;serviceContent:javascript:alert(1);"),
         noResource},
        {"event page that is no address",
         wrapped("serviceType:3;status:1;eventType:5;serviceContent:/w/1.htm;"), noResource},
        {"no wrapper", "<div>serviceType:1;serviceContent:x;</div>", noResource},
        {"no closing tag after the wrapper",
         "</div><div id=\"wrapper\">serviceType:1;serviceContent:x;", noResource},
        {"no ;", wrapped("serviceType:1"), noResource},
        {"serviceType only outside the block",
         "<p>serviceType:1;</p>" + wrapped("msg:a;serviceContent:b;"), ScanStep{}},
        {"type 0", wrapped("serviceType:0;serviceContent:x;"), noResource},
        {"type 7", wrapped("serviceType:7;serviceContent:x;"), noResource},
        {"type that is no number", wrapped("serviceType:abc;serviceContent:x;"), noResource},
        {"trimmed keys and values",
         wrapped("\r\n serviceType \t:\n 1 ;\n  serviceContent :  abc \r\n;"), copy("abc")},
        {"a later key replaces an earlier one",
         wrapped("serviceType:2;serviceType:1;serviceContent:x;"), copy("x")},
        {"value with a colon", wrapped("serviceType:1;serviceContent:a:b;"), copy("a:b")},
        {"empty reply", "", noResource},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanStep got = scanStepForReply(c.reply);
        EXPECT_EQ(got, c.expected) << describe(got);
    }
}

TEST(ScanResultRulesTest, TheBlockIsReadUpToTheFirstClosingTagAfterTheWrapper) {
    const ZamEventReply r = parseZamEventReply(
        "<div id=\"wrapper\"> serviceType : 3 ;status:1;no pair;eventType:5</div>"
        "<div>serviceContent:x;</div>");
    ASSERT_EQ(r.status, ZamEventReply::Status::Parsed);
    const std::map<std::string, std::string> expected = {
        {"serviceType", "3"}, {"status", "1"}, {"eventType", "5"}};
    EXPECT_EQ(r.fields, expected);
}

}  // namespace
}  // namespace scanrulestest
