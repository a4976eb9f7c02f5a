/*
 * Connects the HTTP client's refusal hook to the run log. Once installed, write runs for a refused
 * request, takes its text from content and logs it together with the shortened address.
 */
#include "core/ReplyCapRecord.h"

#include "core/ClientLog.h"
#include "core/GlobalSets.h"
#include "platform/net/HttpClient.h"

namespace {

std::string withoutQuery(const std::string& url) {
    return url.substr(0, url.find_first_of("?#"));
}

}  // namespace

void ReplyCapRecord::install(platform::net::HttpClient& client) {
    client.setRefusalHook(write);
}

std::string ReplyCapRecord::content(const platform::net::Request& request) {
    std::string text = "the reply of " + withoutQuery(request.url) + " went beyond the cap of " +
                       std::to_string(request.maxBodyBytes.value_or(0)) + " bytes; ";
    text += request.maxBodySetting.empty() ? "the cap is fixed"
                                           : "the setting " + request.maxBodySetting + " raises it";
    return text;
}

void ReplyCapRecord::write(const platform::net::Request& request,
                           const platform::net::Error& /*error*/) {
    // Read once and used as both begin and end time, so the record spans no time.
    const std::string now = GlobalSets::getCurrentTime();
    ClientLog::shared().ZamWriteRunLog(kPageId, content(request), kRequestName,
                                       withoutQuery(request.url), ZAM_LOCATION(), now, now, kResult,
                                       std::string("WARNING"));
}
