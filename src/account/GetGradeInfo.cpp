#include "account/GetGradeInfo.h"

#include "account/GradeInfoDB.h"
#include "core/RequestRunLog.h"
#include "core/Settings.h"
#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"

using platform::Value;

GetGradeInfo::GetGradeInfo() : flag_(std::make_shared<int64_t>(kNotFinished)) {}

std::string GetGradeInfo::url() {
    return Settings::current().host("content") + kPath;
}

namespace {

// The status of a reply that arrived; stores the list when it holds usable entries.
int64_t handleReply(const RequestRunLog& runLog, const platform::net::Response& response) {
    const auto reply = RequestRunLog::read(response);
    switch (reply.outcome) {
        case RequestRunLog::Outcome::ConnectFailed:
            runLog.failed(ZAM_LOCATION(), StringUtil::transSymbol(reply.error),
                          "Connect Server Failed");
            return GetGradeInfo::kNotFinished;
        case RequestRunLog::Outcome::NotJson:
            runLog.unreadable(ZAM_LOCATION(), reply);
            return GetGradeInfo::kUnreadable;
        case RequestRunLog::Outcome::ServerError:
            return GetGradeInfo::kUnreadable;
        case RequestRunLog::Outcome::Success:
            break;
    }
    runLog.succeeded(ZAM_LOCATION());
    const auto list = reply.json.find("resultList");
    if (list == reply.json.end() || list->is_null()) return GetGradeInfo::kEmpty;
    if (!list->is_array()) return GetGradeInfo::kUnreadable;
    switch (GradeInfoDB::gradeInfoDBInstance().saveGradeList(*list)) {
        case GradeInfoDB::SaveResult::Saved:
            // Only a committed list ends the fetches of this login.
            platform::UserDefaults::standard().setString(GetGradeInfo::kRefreshFlag, "1");
            return GetGradeInfo::kStored;
        case GradeInfoDB::SaveResult::Unchanged:
            return GetGradeInfo::kEmpty;
        case GradeInfoDB::SaveResult::Failed:
            break;
    }
    return GetGradeInfo::kNotFinished;
}

}  // namespace

void GetGradeInfo::getGradeInfo() {
    const std::string address = url();
    auto request = platform::net::Request::post(address, {}, platform::net::FormEncoding::GB18030);
    request.timeout = std::chrono::seconds(5);
    // The one service call without the login: no cookie goes out and none comes back in.
    request.useCookieStore = false;

    RequestRunLog runLog(kPageId, kRequestName, address);
    runLog.begin(ZAM_LOCATION());
    *flag_ = kNotFinished;
    platform::net::HttpClient::shared().send(
        std::move(request), [runLog, flag = flag_,
                             notFinished = notFinished_](const platform::net::Response& response) {
            const int64_t status = handleReply(runLog, response);
            *flag = status;
            // Nothing arrived, or it could not be kept: the observers keep their state and the
            // next screen that checks the flag fetches again.
            if (status == kNotFinished) {
                if (notFinished) notFinished();
                return;
            }
            platform::NotificationCenter::defaultCenter().post(kNotification, Value(status));
        });
}
