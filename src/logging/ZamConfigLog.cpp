/*
 * Fetches the logging configuration over HTTP and hands it to ConfigLogDB, leaving the outcome in
 * a shared status number. The callback holds its own reference to that number, and a failed
 * connection leaves it as it was.
 */
#include "logging/ZamConfigLog.h"

#include "core/RequestRunLog.h"
#include "core/Settings.h"
#include "logging/ConfigLogDB.h"
#include "platform/net/HttpClient.h"

ZamConfigLog::ZamConfigLog() : flag_(std::make_shared<std::atomic<int64_t>>(kStarted)) {}

void ZamConfigLog::getConfigurationInfo() {
    flag_->store(kStarted);
    const std::string url = Settings::current().host("groupMessage") + kPath;
    auto request = platform::net::Request::post(url, {}, platform::net::FormEncoding::GB18030);
    request.timeout = std::chrono::seconds(5);
    request.useCookieStore = true;

    // This request writes no run records.
    platform::net::HttpClient::shared().send(
        std::move(request), [flag = flag_](const platform::net::Response& response) {
            const auto reply = RequestRunLog::read(response);
            switch (reply.outcome) {
                case RequestRunLog::Outcome::ConnectFailed:
                    return;
                case RequestRunLog::Outcome::NotJson:
                case RequestRunLog::Outcome::ServerError:
                    flag->store(kRefused);
                    return;
                case RequestRunLog::Outcome::Success:
                    break;
            }
            const auto logList = reply.json.find("logList");
            if (logList == reply.json.end() || !logList->is_object()) {
                flag->store(kEmpty);
                return;
            }
            // ConfigLogDB takes a list, so the single logList object is wrapped as an array of one
            // element.
            ConfigLogDB::configLogDBInstance().saveConfigList(platform::Value::array({*logList}));
            // Set only after the save call has returned, so kSaved is not seen while the
            // configuration is still being handed over.
            flag->store(kSaved);
        });
}
