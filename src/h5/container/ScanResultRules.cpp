/*
 * Decides what a scanned code leads to and returns that as a ScanStep, without opening or posting
 * anything itself. scanStepForText tries its rules in a fixed order and numbers the step by the
 * rule that applied. When the step is to post to the event host, the reply text belongs in
 * scanStepForReply, which cuts the fields out of the page and chooses by serviceType, passing type
 * 3 on to scanStepForEventPage. Steps made from a reply carry rule 0.
 */
#include "h5/container/ScanResultRules.h"

#include "core/Settings.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Value.h"
#include "platform/net/Url.h"

namespace text = platform::text;

namespace {

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kWrapperTag = "<div id=\"wrapper\">";
constexpr std::string_view kDivEnd = "</div>";
constexpr std::string_view kDownloadPage = "/apkdl.jsp?s=zam&w=qrcode";
constexpr std::string_view kDemoCourseQuery = "&qmId=3";
constexpr std::string_view kPellorPage = "/appdl.do";
const std::string kDemoCoursePath =
    "/yul/videoplay.htm?type=0&courseId=2015&courseName=2015中考数学真题演练（二）解答题专项训练&"
    "chapterId=3504";

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

ScanStep notice(std::optional<std::string> tip, std::optional<std::string> content,
                std::string button, int rule = 0) {
    ScanStep step;
    step.kind = ScanStep::Kind::Notice;
    step.rule = rule;
    step.tip = std::move(tip);
    step.content = std::move(content);
    step.button = std::move(button);
    return step;
}

ScanStep noResource() {
    return notice(std::nullopt, kScanNoResource, "确认");
}

ScanStep comingSoon() {
    return notice(std::nullopt, kScanComingSoon, "确认");
}

ScanStep withAddress(ScanStep::Kind kind, int rule, std::string address) {
    ScanStep step;
    step.kind = kind;
    step.rule = rule;
    step.address = std::move(address);
    return step;
}

// Whether `text` is an address on the event host: one parse, its host and port against the
// event host's. The parse's own writing of the address is what gets posted.
std::optional<std::string> eventAddress(const std::string& text, const std::string& eventHost) {
    if (eventHost.empty()) return std::nullopt;
    const auto scanned = platform::net::parseUrl(text);
    // The configured host has no scheme, so one is added to parse both sides alike. Comparing
    // parsed hosts, not prefixes, keeps `a.b` from matching `a.b.c`.
    const auto event = platform::net::parseUrl(std::string(kHttp) + eventHost);
    if (!scanned || !event || scanned->scheme != "http" || scanned->host.empty()) {
        return std::nullopt;
    }
    if (scanned->host != event->host || scanned->port != event->port) return std::nullopt;
    return scanned->url;
}

// Keeps a missing key apart from one with an empty value, which the callers treat differently.
std::optional<std::string> field(const std::map<std::string, std::string>& fields,
                                 const std::string& key) {
    const auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    return it->second;
}

}  // namespace

// Keeps everything after "://", including a port or path; text without a scheme is returned whole.
std::string ScanHosts::authorityOf(const std::string& baseUrl) {
    const size_t scheme = baseUrl.find("://");
    return scheme == std::string::npos ? baseUrl : baseUrl.substr(scheme + 3);
}

ScanHosts ScanHosts::fromSettings(const Settings& settings) {
    ScanHosts hosts;
    hosts.event = authorityOf(settings.host("event"));
    hosts.webSite = authorityOf(settings.host("webSite"));
    hosts.mobilePages = authorityOf(settings.host("mobilePages"));
    hosts.marvixSite = authorityOf(settings.host("marvixSite"));
    hosts.pellorSite = authorityOf(settings.host("pellorSite"));
    return hosts;
}

std::string withScanOpenerMarker(const std::string& address) {
    // An address that already has a query is extended with "&", so `p?x=1` becomes `p?x=1&_rf_=`
    // plus the page id, and `p` gets "?" instead.
    return address + (contains(address, "?") ? "&" : "?") + "_rf_=" + kScanPageId;
}

void parseSmsText(const std::string& text, std::vector<std::string>& recipients,
                  std::string& body) {
    std::string rest = text::startsWith(text, "sms://") ? text.substr(6)
                       : text::startsWith(text, "sms:") ? text.substr(4)
                                                        : text;
    // Both body markers become "##", leaving one separator to look for: "sms:10,20?body=hi" turns
    // into "10,20##hi", cut at 5.
    rest = text::replaceAll(text::replaceAll(std::move(rest), "?body=", "##"), "&body=", "##");
    const size_t cut = rest.find("##");
    const std::string numbers = rest.substr(0, cut);
    body.clear();
    if (cut != std::string::npos) {
        const size_t next = rest.find("##", cut + 2);
        // The body stops at a second "##", so "10##a##b" gives "a".
        body = rest.substr(cut + 2, next == std::string::npos ? std::string::npos : next - cut - 2);
    }
    recipients.clear();
    size_t from = 0;
    for (;;) {
        const size_t comma = numbers.find(',', from);
        // Without a further comma the count is huge and substr clamps it to the end. Empty pieces
        // are kept, so a text without numbers gives one empty recipient.
        recipients.push_back(numbers.substr(from, comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
}

ScanStep scanStepForText(const std::optional<std::string>& scanned, const ScanHosts& hosts) {
    if (!scanned || scanned->empty()) return notice(kScanNotRecognised, std::nullopt, "确定", 1);
    // This variable and the namespace alias `text` can share a name because look-up before "::"
    // ignores variables.
    const std::string& text = *scanned;
    const std::string http(kHttp);
    if (text::startsWith(text, http)) {
        if (auto address = eventAddress(text, hosts.event))
            return withAddress(ScanStep::Kind::PostEvent, 2, std::move(*address));
        // A family without a host has no rule: "http://" alone would take every address.
        const std::string downloadPage = http + hosts.webSite + std::string(kDownloadPage);
        // Must precede the plain download rule, whose address is a prefix of this one. The scanned
        // address is replaced by a fixed course page on the mobile host.
        if (!hosts.webSite.empty() &&
            text::startsWith(text, downloadPage + std::string(kDemoCourseQuery))) {
            ScanStep step =
                withAddress(ScanStep::Kind::VideoPage, 3,
                            withScanOpenerMarker(http + hosts.mobilePages + kDemoCoursePath));
            return step;
        }
        // Opens the bare download page, dropping whatever followed it in the scan. An address that
        // mentions qmId anywhere falls through to the later rules.
        if (!hosts.webSite.empty() && text::startsWith(text, downloadPage) &&
            !contains(text, "qmId"))
            return withAddress(ScanStep::Kind::Browser, 4, downloadPage);
        if (!hosts.marvixSite.empty() && text::startsWith(text, http + hosts.marvixSite)) {
            ScanStep step = withAddress(ScanStep::Kind::ProductPrompt, 5, text);
            step.content = "打开链接下载Marvix";
            return step;
        }
        if (!hosts.pellorSite.empty() &&
            text::startsWith(text, http + hosts.pellorSite + std::string(kPellorPage))) {
            ScanStep step = withAddress(ScanStep::Kind::ProductPrompt, 6, text);
            step.content = "打开链接下载Pellor";
            return step;
        }
    }
    if (text::startsWith(text, http) ||
        (!text::startsWith(text, "sms:") && contains(text, "://"))) {
        ScanStep step =
            withAddress(ScanStep::Kind::RiskPrompt, text::startsWith(text, http) ? 7 : 9, text);
        step.tip = kScanRiskTip;
        step.content = text;
        return step;
    }
    if (text::startsWith(text, "sms:")) {
        ScanStep step;
        step.kind = ScanStep::Kind::Sms;
        step.rule = 8;
        parseSmsText(text, step.recipients, step.body);
        return step;
    }
    ScanStep step;
    step.kind = ScanStep::Kind::CopyDialog;
    step.rule = 10;
    step.content = text;
    return step;
}

ZamEventReply parseZamEventReply(std::string_view reply) {
    ZamEventReply result;
    if (!contains(reply, "serviceType") || !contains(reply, kWrapperTag) ||
        !contains(reply, kDivEnd)) {
        return result;
    }
    const size_t start = reply.find(kWrapperTag) + kWrapperTag.size();
    // The search starts after the opening tag because an earlier element may have closed with the
    // same text. If that was the only one, no block is found.
    const size_t end = reply.find(kDivEnd, start);
    if (end == std::string_view::npos) return result;
    const std::string_view block = reply.substr(start, end - start);
    if (!contains(block, ";")) return result;

    size_t from = 0;
    // A trailing ";" gives one last empty piece, which has no colon and is skipped:
    // "serviceType:1;" has size 14, so `from` goes 0, 14, 15 and the loop ends.
    while (from <= block.size()) {
        const size_t semicolon = std::min(block.find(';', from), block.size());
        const std::string_view piece = block.substr(from, semicolon - from);
        // Splits at the first colon only, so a web address as value keeps its own colons. A
        // repeated key takes the last value.
        if (const size_t colon = piece.find(':'); colon != std::string_view::npos) {
            result.fields[text::trimWhitespaceAndNewlines(piece.substr(0, colon))] =
                text::trimWhitespaceAndNewlines(piece.substr(colon + 1));
        }
        from = semicolon + 1;
    }
    // The word may have occurred elsewhere in the page, so the test is repeated on the parsed
    // keys. Parsed therefore guarantees a serviceType field.
    result.status = result.fields.count("serviceType") ? ZamEventReply::Status::Parsed
                                                       : ZamEventReply::Status::NoServiceType;
    return result;
}

ScanStep scanStepForEventPage(const std::map<std::string, std::string>& fields) {
    // Status 2 shows the event's own description if there is one, and status 1 goes on to open the
    // page. Other values end as coming soon.
    const int64_t status = platform::leadingInteger(field(fields, "status").value_or(""));
    if (status == 2) {
        if (auto desc = field(fields, "additionalDesc")) return notice(std::nullopt, *desc, "确认");
        return comingSoon();
    }
    const auto eventType = field(fields, "eventType");
    if (status != 1 || !eventType) return comingSoon();
    // An event without its page cannot be opened; only web pages open in the client's screens.
    const auto content = field(fields, "serviceContent");
    if (!content || content->empty()) return comingSoon();
    const auto parsed = platform::net::parseUrl(*content);
    if (!parsed || !platform::net::isHttpScheme(parsed->scheme)) return noResource();
    // Event types are compared as text, and only these two use the video screen and its segue;
    // other types open as a web page.
    const bool video = *eventType == "1" || *eventType == "12";
    ScanStep step = withAddress(video ? ScanStep::Kind::VideoPage : ScanStep::Kind::WebPage, 0,
                                withScanOpenerMarker(*content));
    step.bySegue = video;
    return step;
}

ScanStep scanStepForReply(std::string_view reply) {
    const ZamEventReply parsed = parseZamEventReply(reply);
    if (parsed.status == ZamEventReply::Status::NoBlock) return noResource();
    // Gives a default step here, not the no-resource notice used when the block itself is absent.
    if (parsed.status == ZamEventReply::Status::NoServiceType) return ScanStep{};
    const auto& fields = parsed.fields;
    const auto content = field(fields, "serviceContent");
    // The at() call cannot throw, because both statuses without a serviceType have returned above.
    switch (platform::leadingInteger(fields.at("serviceType"))) {
        case -1:
            if (auto msg = field(fields, "msg")) return notice(std::nullopt, *msg, "确认");
            return noResource();
        case 1:
            if (content) {
                ScanStep step;
                step.kind = ScanStep::Kind::CopyDialog;
                step.content = content;
                return step;
            }
            return noResource();
        case 2:
            if (content) {
                // The content serves twice, as the address to open and as the text of the dialog.
                ScanStep step = withAddress(ScanStep::Kind::OpenDialog, 0, *content);
                step.content = content;
                return step;
            }
            return noResource();
        case 3:
            return scanStepForEventPage(fields);
        default:
            return noResource();
    }
}
