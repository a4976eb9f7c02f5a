/*
 * Sends one form request to the recommendation service and turns the reply into two in-process
 * notifications, one for ads and one for recommended resources. The request is written to the run
 * log before it goes out, and the callback closes that log entry according to how the reply reads.
 * A reply that can be used goes to postLists, which reshapes the entries and posts them. Nothing
 * is returned to the caller, so a listener has to be registered before the reply arrives.
 */
#include "h5/packages/GetRecommendRes.h"

#include <chrono>

#include "core/GlobalSets.h"
#include "core/RequestRunLog.h"
#include "core/Settings.h"
#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HttpClient.h"

namespace {

// The entry's value under `from` as `to`, when the entry has it.
void copyKey(const platform::Value& item, const char* from, const char* to, platform::Value& into) {
    const auto it = item.find(from);
    if (it != item.end()) into[to] = *it;
}

// The emptiness tests look at the list as received, and entries that are not objects are dropped
// afterwards. An "adsList" of [5] therefore still posts, with two empty arrays.
void postLists(const platform::Value& reply) {
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto ads = reply.find("adsList");
    if (ads != reply.end() && ads->is_array() && !ads->empty()) {
        platform::Value urls = platform::Value::array();
        platform::Value targets = platform::Value::array();
        for (const platform::Value& ad : *ads) {
            // Skipping here, before either push, keeps the two arrays equally long: a dropped
            // entry is missing from both.
            if (!ad.is_object()) continue;
            // An ad without an image keeps its place, so image i still opens target i.
            const auto image = ad.find("imgUrl");
            urls.push_back(image != ad.end() ? *image : platform::Value(""));
            platform::Value target = platform::Value::object();
            copyKey(ad, "recType", "recType", target);
            // The service writes "msgcontent" in lower case, while listeners get "msgContent". A
            // key the entry lacks is left out of the target, not set to an empty text.
            copyKey(ad, "msgcontent", "msgContent", target);
            copyKey(ad, "url", "url", target);
            targets.push_back(std::move(target));
        }
        center.post(GetRecommendRes::kAdNotification,
                    {{"adUrlArray", urls}, {"adResArray", targets}});
    }
    const auto recs = reply.find("recsList");
    if (recs != reply.end() && recs->is_array() && !recs->empty()) {
        platform::Value list = platform::Value::array();
        for (const platform::Value& rec : *recs) {
            if (!rec.is_object()) continue;
            platform::Value entry = platform::Value::object();
            copyKey(rec, "title", "title", entry);
            copyKey(rec, "msgcontent", "msgContent", entry);
            copyKey(rec, "recType", "recType", entry);
            copyKey(rec, "url", "url", entry);
            list.push_back(std::move(entry));
        }
        center.post(GetRecommendRes::kRecommendNotification, list);
    }
}

}  // namespace

void GetRecommendRes::getRecommendRes(const platform::Value& params) {
    const std::string webId = platform::describeKey(params, "webId");
    const std::string gradeId = platform::describeKey(params, "gradeId");
    const std::string bookVersion = platform::describeKey(params, "bookVersion");
    const std::string url = Settings::current().host("recommendation") + kPath;
    auto request = platform::net::Request::post(
        url,
        {{"webId", webId}, {"uGradeId", gradeId}, {"uVersionId", bookVersion}, {"hostId", "4"}},
        platform::net::FormEncoding::GB18030);
    request.timeout = std::chrono::seconds(5);
    request.useCookieStore = true;

    // This address is text for the log only: the request itself carries its parameters in the form
    // body, where the edition goes as "uVersionId".
    RequestRunLog runLog(kPageId, kRequestName, url + "?webId=" + webId + "&uGradeId=" + gradeId);
    // Must come before the callback is built, because the lambda keeps its own copy of runLog as
    // it stands at that moment.
    runLog.begin(ZAM_LOCATION());
    const std::string fullUrl = runLog.requestUrl() + "&uBookVersion=" + bookVersion;
    // The lambda captures by value since this method returns before the reply comes and its locals
    // are gone by then.
    platform::net::HttpClient::shared().send(
        std::move(request), [runLog, fullUrl](const platform::net::Response& response) {
            const auto reply = RequestRunLog::read(response);
            switch (reply.outcome) {
                case RequestRunLog::Outcome::ConnectFailed:
                    runLog.failed(ZAM_LOCATION(), StringUtil::transSymbol(reply.error),
                                  "Connect Server Failed");
                    return;
                case RequestRunLog::Outcome::NotJson:
                    // This record names the edition too.
                    ZamLog::LogGetLogEntity().ZamWriteRunLog(
                        runLog.pageId(),
                        "error=" + StringUtil::transSymbol(reply.error) +
                            ", responseStr=" + StringUtil::transSymbol(reply.text),
                        runLog.requestName(), fullUrl, ZAM_LOCATION(), runLog.beginTime(),
                        GlobalSets::getCurrentTime(), std::string("Response Data Format Error"),
                        std::string("WARNING"));
                    return;
                case RequestRunLog::Outcome::ServerError:
                case RequestRunLog::Outcome::Success:
                    // "_rc" is not looked at: lists are used whatever it says.
                    break;
            }
            runLog.succeeded(ZAM_LOCATION());
            // JSON of another kind, such as a bare array, is logged as a success but posts
            // nothing.
            if (reply.json.is_object()) postLists(reply.json);
        });
}
