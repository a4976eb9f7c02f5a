#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Settings;

// What the scanner does with a scanned QR text and with the event host's reply, as pure
// functions of their texts and the host settings: no screen, no network, no clock.
//
// scanStepForText() applies the scan rules in order (the first that applies decides): an empty
// scan, an address on the event host (compared by host and port of one parse of the address,
// whose normalised form is the address to post to), the download page with and without "qmId",
// the Marvix and Pellor download sites, other "http://" addresses, "sms:" texts, other "://"
// texts and plain text. All prefix tests are exact and case-sensitive, with "http://" and each
// family's host and port from the settings.
//
// parseZamEventReply() reads the wrapper block `<div id="wrapper">...</div>` of an event reply
// into its trimmed "key:value;" pairs; scanStepForReply() turns a reply into what the scanner
// shows or opens. Both take any text (broken, huge or hostile) in time linear in its size.

// The host families the rules use, as "host[:port]" (the settings' base URL without its scheme).
struct ScanHosts {
    std::string event;
    std::string webSite;
    std::string mobilePages;
    std::string marvixSite;
    std::string pellorSite;

    static ScanHosts fromSettings(const Settings& settings);
    // "host:port" of a base URL "scheme://host:port": what follows the scheme's "://".
    static std::string authorityOf(const std::string& baseUrl);
};

// One thing the scanner screen does.
struct ScanStep {
    enum class Kind {
        Nothing,     // nothing is shown; scanning stays stopped
        Notice,      // a notice dialog: tip and/or content, one button
        CopyDialog,  // "复制文本" / "取消": copies `content`
        OpenDialog,  // "浏览器打开" / "取消": opens `address` (the event's content) in the browser
        RiskPrompt,  // "浏览器打开" / "复制": opens or copies `address` (the scanned text)
        ProductPrompt,  // "浏览器打开" / "取消": opens `address` (a Marvix or Pellor address)
        PostEvent,      // posts to `address` (the event address as parsed) and reads the reply
        VideoPage,      // the video page at `address`; `bySegue`: through "ToVideoPlay"
        WebPage,        // the web container at `address`
        Browser,        // the system browser opens `address`; scanning restarts at once
        Sms             // the SMS composer for `recipients` with `body`
    };

    Kind kind = Kind::Nothing;
    // The rule of the scanned text that decided (1 to 10); 0 for steps of a reply.
    int rule = 0;
    std::optional<std::string> tip;
    std::optional<std::string> content;
    std::string button;  // the notice's button; the other dialogs have fixed pairs
    std::string address;
    bool bySegue = false;
    std::vector<std::string> recipients;
    std::string body;

    bool operator==(const ScanStep&) const = default;
};

// The reply fields of the wrapper block and why there are none.
struct ZamEventReply {
    enum class Status {
        NoBlock,        // no "serviceType", wrapper tag or "</div>"; no closing tag; no ";"
        NoServiceType,  // a block whose pairs name no `serviceType`
        Parsed          // `fields` holds `serviceType`
    };
    Status status = Status::NoBlock;
    std::map<std::string, std::string> fields;
};

inline const std::string kScanNoResource = "暂无资源，敬请期待";
inline const std::string kScanComingSoon = "即将上线，敬请期待";
inline const std::string kScanNotRecognised = "未识别到二维码";
inline const std::string kScanRiskTip = "可能存在风险，是否打开链接?";
inline const std::string kScanNetworkFailure = "网络连接失败，请检查网络连接后，再次尝试";
inline const std::string kScanReaderNotSupported = "Reader not supported by the current device";
inline const std::string kScanPageId = "Sorvel.view";

ScanStep scanStepForText(const std::optional<std::string>& text, const ScanHosts& hosts);
ZamEventReply parseZamEventReply(std::string_view reply);
ScanStep scanStepForReply(std::string_view reply);
// The event page of a type-3 reply (`gotoZamEvent:`).
ScanStep scanStepForEventPage(const std::map<std::string, std::string>& fields);
// `address` with the opener marker "_rf_=Sorvel.view" after "&" or "?".
std::string withScanOpenerMarker(const std::string& address);
// An "sms:" or "sms://" text as recipients and body.
void parseSmsText(const std::string& text, std::vector<std::string>& recipients, std::string& body);
