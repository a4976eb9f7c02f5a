/*
 * Carries out what an H5 page asks of the app: sending its web requests, telling it who is signed
 * in and which client it runs in, moving between screens and writing its log entries. A page's
 * request is built or refused by proxyRequest, sent by webRequest and turned into the page's
 * answer by proxyCompleted. No state is kept between calls: identity is read from the user
 * defaults each time, and the screen to act on comes from the caller.
 */
#include "h5/container/InterfaceForH5.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "classes/ClassListRequest.h"
#include "core/GlobalSets.h"
#include "core/RequestRunLog.h"
#include "core/Settings.h"
#include "core/StringUtil.h"
#include "h5/container/H5PageScreen.h"
#include "h5/packages/HomePageViewController.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Url.h"
#include "platform/ui/UI.h"

using platform::Value;
namespace text = platform::text;

namespace {

constexpr std::chrono::seconds kRequestTimeout{5};

// Upper or lower case makes no difference; whatever is not "GBK" is treated as UTF-8.
bool isGbk(const Value& data) {
    return text::toUpperAscii(platform::describeKey(data, "reqCharset")) == "GBK";
}

// A query name or value as the text the page meant: percent-decoded; bytes that are not UTF-8
// are read as GB 18030 for a GBK request, else the text stays as it was written.
std::string decodeComponent(const std::string& raw, bool gbk) {
    // With GBK, "%C4%E3" decodes to the bytes C4 E3, which are not valid UTF-8 and are then read
    // as "你". Without GBK the same text comes back as "%C4%E3". Bytes that happen to be valid
    // UTF-8 are taken as such even in a GBK request.
    const std::string bytes = text::percentDecode(raw, true);
    if (text::isValidUtf8(bytes)) return bytes;
    if (gbk) {
        if (auto decoded = text::decodeGb18030(bytes)) return *decoded;
    }
    return raw;
}

// A GET value escaped as one component, in the request's charset.
std::optional<std::string> encodeComponent(const std::string& value, bool gbk) {
    if (!gbk) return text::percentEncode(value);
    // The charset decides the bytes that are escaped: "你" becomes "%C4%E3" here but "%E4%BD%A0" in
    // the UTF-8 branch. A text that cannot be converted gives nothing, and proxyRequest then
    // refuses the whole request.
    const auto bytes = text::encodeGb18030(value);
    if (!bytes) return std::nullopt;
    return text::percentEncode(*bytes);
}

// Setting a field again drops the earlier one and puts the field at the end.
void setField(std::vector<std::pair<std::string, std::string>>& fields, std::string name,
              std::string value) {
    // With fields a=1, b=2, setting a to 3 leaves b=2, a=3. `name` is compared here and moved from
    // only afterwards, so the two statements cannot change places.
    fields.erase(std::remove_if(fields.begin(), fields.end(),
                                [&name](const auto& field) { return field.first == name; }),
                 fields.end());
    fields.emplace_back(std::move(name), std::move(value));
}

// Empty parts are kept: "a&&b" gives "a", "" and "b", and an empty text gives one empty part.
// Callers skip the empty ones themselves.
std::vector<std::string> split(const std::string& textValue, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = textValue.find(separator, start);
        parts.push_back(textValue.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

std::string identityText(const char* key) {
    return platform::describe(platform::UserDefaults::standard().object(key));
}

// Answers the page exactly once whatever the outcome, so its callback is not left waiting. The
// toast appears when no usable reply came: the connection failed or the body was not JSON.
void proxyCompleted(const RequestRunLog& runLog, const platform::net::Response& response,
                    const InterfaceForH5::ResponseCallback& responseCallback) {
    const auto reply = RequestRunLog::read(response);
    const auto failedToast = [] {
        platform::ui::Toast::show(InterfaceForH5::kNetworkFailedToast,
                                  platform::ui::Toast::kDefaultDuration,
                                  platform::ui::ToastPosition::Center);
    };
    switch (reply.outcome) {
        case RequestRunLog::Outcome::ConnectFailed: {
            failedToast();
            runLog.failed(ZAM_LOCATION(), "error=" + StringUtil::transSymbol(reply.error),
                          "Connect Server Failed");
            // The transport's own error code goes to the page, or 0 when the response carries no
            // error object.
            const int code = response.error ? static_cast<int>(response.error->code) : 0;
            responseCallback(InterfaceForH5::errorReply(reply.error, code));
            return;
        }
        case RequestRunLog::Outcome::NotJson:
            failedToast();
            runLog.unreadable(ZAM_LOCATION(), reply, "resString");
            responseCallback(InterfaceForH5::errorReply(reply.error, 0));
            return;
        // Both outcomes are logged as succeeded, because the request itself came through with
        // readable JSON.
        case RequestRunLog::Outcome::ServerError:
        case RequestRunLog::Outcome::Success:
            // A service error is the page's to read: its JSON goes back unchanged.
            runLog.succeeded(ZAM_LOCATION());
            responseCallback(reply.json);
            return;
    }
}

}  // namespace

Value InterfaceForH5::errorReply(const std::string& message, int errorCode) {
    return Value{{"_rc", "error"}, {"_msg", message}, {"_errorCode", errorCode}};
}

// Turns the page's `url`, `type`, `reqCharset` and `data` into a request, or gives nothing when it
// must not be sent. The query is first cut off the address; a POST then moves it into the form
// fields, while a GET puts it back and appends the data. The host is judged once on the bare
// address and again on the final one.
std::optional<InterfaceForH5::ProxyRequest> InterfaceForH5::proxyRequest(const Value& data) {
    const std::string url = platform::describeKey(data, "url");
    const bool get = text::toUpperAscii(platform::describeKey(data, "type")) == "GET";
    const bool gbk = isGbk(data);
    const auto parts = platform::net::parseUrl(url);
    // An address that does not parse counts as having no query and is judged whole.
    const std::string query = parts ? parts->query : std::string();
    // For an address ending in "/p?a=1" the query is "a=1" and the base ends in "/p".
    std::string base = query.empty() ? url : text::replaceAll(url, "?" + query, "");
    // Escaping may turn what the parser read as a fragment or a NUL end into part of the host
    // ("a.example#@b.example"): the address judged is the one sent (checked below), and a NUL
    // is refused outright.
    if (url.find('\0') != std::string::npos || !Settings::current().bridgeAllows(base))
        return std::nullopt;
    // `data` that is absent or not an object, such as a plain text, is ignored and the request
    // goes out with the query alone.
    const Value* fields = data.is_object() && data.contains("data") && data["data"].is_object()
                              ? &data["data"]
                              : nullptr;

    ProxyRequest proxy;
    proxy.logAddress = base;
    auto& request = proxy.request;
    request.timeout = kRequestTimeout;
    request.deadline = kRequestTimeout;
    request.useCookieStore = true;
    request.formEncoding =
        gbk ? platform::net::FormEncoding::GB18030 : platform::net::FormEncoding::UTF8;
    // A redirect off the allowed hosts would hand the page another host's reply.
    request.mayRedirectTo = [](const std::string& next) {
        // The settings are read when the redirect happens, not when the request is built.
        return Settings::current().bridgeAllows(next);
    };
    // A missing or unknown `type` also ends up here: everything but GET is sent as POST.
    if (!get) {
        request.method = "POST";
        request.url = base;
        if (!query.empty()) {
            for (const std::string& pair : split(query, '&')) {
                if (pair.empty()) continue;
                const size_t equals = pair.find('=');
                // The cut is at the first "=", so "a=b=c" gives the name "a" and the value "b=c".
                // Without "=", substr takes the whole pair as the name and the value is empty.
                const std::string name = pair.substr(0, equals);
                const std::string value =
                    equals == std::string::npos ? std::string() : pair.substr(equals + 1);
                setField(request.fields, decodeComponent(name, gbk), decodeComponent(value, gbk));
            }
        }
        if (fields) {
            // These come after the query's fields, so for a name in both the value from `data`
            // wins: "?a=1" with data a=2 sends a=2 alone.
            for (const auto& [key, value] : fields->items())
                setField(request.fields, key, platform::describe(value));
        }
        if (!Settings::current().bridgeAllows(request.url)) return std::nullopt;
        return proxy;
    }

    // Here the query keeps the page's own spelling, and the data is appended behind it: "/p?a=1"
    // with data b="x&y" gives "/p?a=1&b=x%26y" before the last escaping. Unlike in the POST
    // branch, a name in both places is sent twice.
    std::string address = base;
    // Tells whether the next field opens the query with "?" or continues it with "&".
    bool first = true;
    if (!query.empty()) {
        address += "?" + query;
        first = false;
    }
    if (fields) {
        for (const auto& [key, value] : fields->items()) {
            const auto name = encodeComponent(key, gbk);
            const auto encoded = encodeComponent(platform::describe(value), gbk);
            // One name or value that the charset cannot carry refuses the request as a whole; it
            // is not sent with a field left out.
            if (!name || !encoded) return std::nullopt;
            address += (first ? "?" : "&") + *name + "=" + *encoded;
            first = false;
        }
    }
    const auto whole = text::escapeAddress(
        address, gbk ? text::AddressCharset::Gb18030 : text::AddressCharset::Utf8);
    if (!whole || !Settings::current().bridgeAllows(*whole)) return std::nullopt;
    request.method = "GET";
    request.url = *whole;
    return proxy;
}

void InterfaceForH5::webRequest(const Value& data, ResponseCallback responseCallback) {
    auto proxy = proxyRequest(data);
    // Each refusal by proxyRequest takes this path, a failed conversion as well as a host that is
    // not allowed. The page is answered at once and nothing is sent.
    if (!proxy) {
        ZamLog::LogGetLogEntity().ZamWriteRunLog(
            kPageId, std::string("address not allowed"), kProxyRequestName, std::string(),
            ZAM_LOCATION(), GlobalSets::getCurrentTime(), GlobalSets::getCurrentTime(),
            std::string("FAILED"), std::string("WARNING"));
        responseCallback(errorReply(kNotAllowedMessage, kNotAllowedErrorCode));
        return;
    }
    // The log address is the base without the query that was cut off, which keeps those parameter
    // values out of this entry. It is read before the move of `proxy->request` below.
    RequestRunLog runLog(kPageId, kProxyRequestName, proxy->logAddress);
    runLog.begin(ZAM_LOCATION());
    // The run log and the callback are stored in the completion handler by value, because the
    // response may arrive after this method has returned.
    platform::net::HttpClient::shared().send(
        std::move(proxy->request), [runLog, responseCallback = std::move(responseCallback)](
                                       const platform::net::Response& response) {
            proxyCompleted(runLog, response, responseCallback);
        });
}

// Collects the stored user values under the names the page expects. A value that is not stored is
// left out of the answer altogether, so the page has to cope with missing keys.
Value InterfaceForH5::identityAnswer() {
    const auto& defaults = platform::UserDefaults::standard();
    const std::string webId = identityText("webId");
    // Reply name first, stored name second. Grade and book version are stored per `webId`: with
    // webId "42" the page's `zamGradeId` is read from "gradeId_42".
    const std::pair<const char*, std::string> keys[] = {
        {"username", "username"},
        {"webId", "webId"},
        {"nickname", "nickname"},
        {"bektUserType", "bektUserType"},
        {"uid", "uid"},
        {"orgId", "orgId"},
        {"accountList", "accountList"},
        {"info", "info"},
        {"image", "image"},
        {"zamGradeId", "gradeId_" + webId},
        {"zamBookVersion", "bookVersion_" + webId},
        {"userId", "userId"},
        {"province", "province"},
        {"personName", "personName"},
        {"areaCode", "areaCode"},
    };
    Value answer = Value::object();
    for (const auto& [replyKey, sourceKey] : keys) {
        const auto value = defaults.object(sourceKey);
        if (!value) continue;
        // The account list keeps its structure; the other values are turned into text. It is
        // handled before the null tests, so they do not apply to it.
        if (std::string(replyKey) == "accountList") {
            answer[replyKey] = *value;
            continue;
        }
        if (value->is_null()) continue;
        const std::string textValue = platform::describe(*value);
        // The search covers the whole text, so "(null)" is dropped as well as "null", and so is a
        // longer text with those four letters in a row.
        if (textValue.find("null") != std::string::npos) continue;
        answer[replyKey] = textValue;
    }
    return answer;
}

void InterfaceForH5::getUserIdentityInfo(const Value& /*data*/, ResponseCallback responseCallback) {
    Value answer = identityAnswer();
    const auto& defaults = platform::UserDefaults::standard();
    // The class count is fetched only for user type "0" with power "1". For other users, and when
    // either value is not stored, the local answer goes back at once without a request.
    if (defaults.string("bektUserType").value_or("") != "0" ||
        defaults.string("unitDataManagePower").value_or("") != "1") {
        responseCallback(answer);
        return;
    }
    RequestRunLog runLog(kPageId, ClassListRequest::kRequestName, ClassListRequest::address());
    runLog.begin(ZAM_LOCATION());
    platform::net::HttpClient::shared().send(
        ClassListRequest::request(),
        [runLog, answer = std::move(answer), responseCallback = std::move(responseCallback)](
            const platform::net::Response& response) mutable {
            // Whatever the outcome, control reaches the callback below the switch: a failed
            // request costs the page just the `unitCount`, not the identity. The lambda is mutable
            // because it adds that key to its own copy of the answer.
            const auto reply = RequestRunLog::read(response);
            switch (reply.outcome) {
                case RequestRunLog::Outcome::ConnectFailed:
                    runLog.failed(ZAM_LOCATION(), StringUtil::transSymbol(reply.error),
                                  "Connect Server Failed");
                    break;
                case RequestRunLog::Outcome::NotJson:
                    runLog.unreadable(ZAM_LOCATION(), reply);
                    break;
                case RequestRunLog::Outcome::ServerError:
                    break;
                case RequestRunLog::Outcome::Success: {
                    runLog.succeeded(ZAM_LOCATION());
                    const auto list = reply.json.find("classList");
                    // The count is sent as text, "3" for three classes. For an empty or missing
                    // list the key is left out; the page does not receive "0".
                    if (list != reply.json.end() && list->is_array() && !list->empty())
                        answer["unitCount"] = std::to_string(list->size());
                    break;
                }
            }
            responseCallback(answer);
        });
}

Value InterfaceForH5::clientInfo() {
    const auto& bundle = platform::Bundle::main();
    return Value{{"cv", bundle.shortVersion()},
                 {"cbv", bundle.infoValue("CFBundleVersion").value_or("")}};
}

void InterfaceForH5::getClientInfo(const Value& /*data*/, ResponseCallback responseCallback) {
    responseCallback(clientInfo());
}

// Creates the named scene from the screen's own storyboard, or from the main one, and pushes it.
// Without a screen, a storyboard, a navigation controller or the scene itself nothing happens, and
// the page is not told.
void InterfaceForH5::pushScene(const std::string& scene, const std::string& url,
                               platform::ui::ViewController* viewController) {
    if (!viewController) return;
    auto board = viewController->storyboard();
    if (!board) board = platform::ui::Storyboard::main();
    auto navigation = viewController->navigationController();
    if (!board || !navigation) return;
    auto screen = board->instantiateViewControllerWithIdentifier(scene);
    if (!screen) return;
    // The address must be in place before the push, because a page screen expects it before its
    // view loads. A scene that is not an H5PageScreen is pushed without one.
    if (auto* page = dynamic_cast<H5PageScreen*>(screen.get())) page->setPathStr(url);
    navigation->pushViewController(screen, true);
}

void InterfaceForH5::toHtmlViewController(const Value& data,
                                          platform::ui::ViewController* viewController) {
    pushScene("webViewVC", platform::describeKey(data, "url"), viewController);
}

void InterfaceForH5::toVideoPlayViewController(const Value& data,
                                               platform::ui::ViewController* viewController) {
    pushScene("videoPlayVC", platform::describeKey(data, "url"), viewController);
}

void InterfaceForH5::toAPPViewController(const Value& data,
                                         platform::ui::ViewController* viewController) {
    if (!viewController) return;
    const std::string identifier = platform::describeKey(data, "viewController");
    // The page supplies the identifier, so it may name a segue this screen does not have. The
    // exception raised for that is caught here and becomes a warning in the run log, and the user
    // stays where they are.
    try {
        viewController->performSegueWithIdentifier(identifier, nullptr);
    } catch (const platform::Exception&) {
        ZamLog::LogGetLogEntity().ZamWriteRunLog(
            kPageId, "跳转到原生界面-无对应的界面-" + identifier, kToAppRequestName, std::string(),
            ZAM_LOCATION(), std::string(), GlobalSets::getCurrentTime(), std::string("FAILED"),
            std::string("WARNING"));
    }
}

// Works without a screen too, since the main storyboard and the key window are enough. The login
// screen replaces the window's root instead of being pushed, which leaves no screen to go back to.
void InterfaceForH5::toLoginViewController(const Value& /*data*/,
                                           platform::ui::ViewController* viewController) {
    auto board = viewController ? viewController->storyboard() : nullptr;
    if (!board) board = platform::ui::Storyboard::main();
    auto window = platform::ui::Application::shared().keyWindow();
    if (!board || !window) return;
    if (auto login = board->instantiateViewControllerWithIdentifier("loginVC"))
        window->setRootViewController(login);
}

void InterfaceForH5::goBackViewController(platform::ui::ViewController* viewController) {
    if (!viewController) return;
    // Without a navigation controller there is nothing to pop; on the root screen the pop leaves
    // the stack as it is.
    if (auto* navigation = viewController->navigationController())
        navigation->popViewControllerAnimated(true);
}

// Takes one of two ways home. If the home page is at the bottom of this navigation stack, the
// stack is popped down to it; otherwise the screen is dismissed and the home page is opened by its
// segue.
void InterfaceForH5::goHomeViewController(platform::ui::ViewController* viewController) {
    if (!viewController) return;
    auto* navigation = viewController->navigationController();
    // The test for an empty stack must precede front(), which is undefined on an empty vector.
    if (navigation && !navigation->viewControllers().empty() &&
        dynamic_cast<HomePageViewController*>(navigation->viewControllers().front().get())) {
        navigation->popToRootViewControllerAnimated(true);
        return;
    }
    viewController->dismissViewController(true);
    try {
        // A screen without the home segue raises an exception here; it is recorded and goes no
        // further, so the dismissal above still stands.
        viewController->performSegueWithIdentifier(kHomePageSegue, nullptr);
    } catch (const platform::Exception& exception) {
        ZamLog::saveException(exception);
    }
}

void InterfaceForH5::accessLog(const Value& data) {
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(platform::describeKey(data, "ref"),
                                                platform::describeKey(data, "aurl"));
}

void InterfaceForH5::clickLog(const Value& data) {
    ZamLog::LogGetLogEntity().ZamWriteClickLog(
        platform::describeKey(data, "cn"), platform::describeKey(data, "src"),
        platform::describeKey(data, "aurl"), platform::describeKey(data, "co"));
}

void InterfaceForH5::runLog(const Value& data) {
    // The keys below follow the parameter order of ZamWriteRunLog. The arguments are all of one
    // type, so the compiler would not notice two that were swapped.
    const auto key = [&data](const char* name) { return platform::describeKey(data, name); };
    ZamLog::LogGetLogEntity().ZamWriteRunLog(key("aurl"), key("co"), key("rn"), key("ru"),
                                             key("li"), key("bt"), key("et"), key("re"), key("le"));
}

void InterfaceForH5::commonLog(const Value& data) {
    ZamLog::LogGetLogEntity().ZamWriteCommonLog(platform::describeKey(data, "aurl"),
                                                platform::describeKey(data, "lt"),
                                                platform::describeKey(data, "co"));
}

void InterfaceForH5::openWithBrowser(const Value& data) {
    const std::string url = platform::describeKey(data, "url");
    const auto parts = platform::net::parseUrl(url);
    // The address comes from the page, so other schemes are ignored: a "tel:" address, for
    // instance, opens nothing. Text that does not parse is dropped in the same way, without a
    // reply or a log entry.
    if (!parts || !platform::net::isHttpScheme(parts->scheme)) return;
    platform::ui::Application::shared().openURL(url);
}
