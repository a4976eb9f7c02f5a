/*
 * Fetches the home module list and the latest-package list from the service, hands them to their
 * stores and announces how it went. A fetch must pass startOrKeep first, so one runs at a time and
 * a later one waits in a single slot. A module fetch stores its rows, then goes on to the package
 * request without giving up its turn; getNewH5 takes a turn for the package request alone.
 * Whichever step ends the chain must reach fetchEnded, mostly through listsDone, or later fetches
 * would be kept and not started.
 */
#include "h5/packages/H5PackageLists.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "core/GlobalSets.h"
#include "core/RequestRunLog.h"
#include "core/Settings.h"
#include "core/StringUtil.h"
#include "h5/packages/CurrentH5PackDB.h"
#include "h5/packages/ModuleInfoDB.h"
#include "h5/packages/NewH5PackDB.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"

#include "h5/packages/DealModuleAndH5Package.h"

namespace {

using Outcome = RequestRunLog::Outcome;

// Changed under g_pendingLock, yet atomic because isFetching reads it without the lock.
std::atomic<bool> g_fetching{false};
// The fetch asked for while another ran: the last one asked runs when the running one ends, so
// the identity that asked last gets its own lists.
std::mutex g_pendingLock;
std::function<void()> g_pendingFetch;

// Returns true when `fetch` may start now; otherwise keeps it, in place of any kept before.
bool startOrKeep(std::function<void()> fetch) {
    std::lock_guard<std::mutex> guard(g_pendingLock);
    // exchange answers the old value: false means nobody was fetching and the caller now owns the
    // turn, true means the turn is taken. The lock spans this test and the store below, so
    // fetchEnded cannot find the slot empty and finish in between, which would leave the kept
    // fetch stranded.
    if (!g_fetching.exchange(true)) return true;
    g_pendingFetch = std::move(fetch);
    return false;
}

// Ends the fetch under way. A fetch kept meanwhile starts on the next turn of the main loop,
// after this one's records; until then a fetch still counts as under way.
void fetchEnded() {
    std::lock_guard<std::mutex> guard(g_pendingLock);
    if (!g_pendingFetch) {
        g_fetching = false;
        return;
    }
    platform::dispatchMainAsync([] {
        // The kept fetch is taken out under the lock but called after it is released. It goes
        // through startOrKeep again, which takes the same non-recursive mutex and would deadlock
        // if called inside.
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> inner(g_pendingLock);
            next = std::move(g_pendingFetch);
            // A moved-from std::function has an unspecified value, so the slot is emptied
            // explicitly; fetchEnded relies on it testing false when nothing waits.
            g_pendingFetch = nullptr;
            // Cleared before the kept fetch runs, or its own startOrKeep would just keep it again.
            // If another caller takes the turn first, that is what happens, and it runs after that
            // one.
            g_fetching = false;
        }
        if (next) next();
    });
}

// Ends the fetch under way, sets the flag and tells the observers.
void listsDone(int outcome) {
    // The flag is written before the post, so an observer already reads the new value. The home
    // page fetches again at its next showing while this is "0". A fetch that an observer asks for
    // during the post is kept, since this one has not ended yet.
    platform::UserDefaults::standard().setString(DealModuleAndH5Package::kRefreshFlag,
                                                 std::to_string(outcome));
    platform::NotificationCenter::defaultCenter().post(DealModuleAndH5Package::kListsNotification,
                                                       outcome);
    fetchEnded();
}

void packageListDone(const RequestRunLog& runLog, const platform::net::Response& response) {
    const auto reply = RequestRunLog::read(response);
    int outcome = 0;
    switch (reply.outcome) {
        case Outcome::ConnectFailed:
            listsDone(0);
            runLog.failed(ZAM_LOCATION(), "error=" + StringUtil::transSymbol(reply.error),
                          "Connect Server Failed");
            return;
        case Outcome::NotJson:
            runLog.unreadable(ZAM_LOCATION(), reply, "resString");
            break;
        case Outcome::ServerError:
            runLog.failed(ZAM_LOCATION(),
                          "error=返回失败, resString=" + StringUtil::transSymbol(reply.text),
                          "FAILED");
            break;
        case Outcome::Success: {
            runLog.succeeded(ZAM_LOCATION());
            const auto list = reply.json.find("targetH5");
            // A missing, non-array or empty list leaves the outcome at 0 and the store untouched,
            // although the request itself is recorded as succeeded. 1 needs both a filled list and
            // a store that accepted it.
            if (list != reply.json.end() && list->is_array() && !list->empty()) {
                outcome =
                    NewH5PackDB::newH5PackDBInstance().insertNewH5PackInfoArray(*list) ? 1 : 0;
            }
            break;
        }
    }
    listsDone(outcome);
}

// Does not take a turn itself: the caller must already own it, either from getNewH5 or carried
// over from the module request. packageListDone ends it.
void sendPackageList(const std::string& currentH5) {
    const std::string url =
        Settings::current().host("groupMessage") + DealModuleAndH5Package::kPackageListPath;
    auto request = platform::net::Request::post(url, {{"hostId", "4"}, {"currentH5", currentH5}},
                                                platform::net::FormEncoding::UTF8);
    request.timeout = std::chrono::seconds(5);
    request.useCookieStore = true;
    // The fields are written out as a query for the record; the request posts them as a form.
    RequestRunLog runLog(DealModuleAndH5Package::kPageId,
                         DealModuleAndH5Package::kPackageListRequestName,
                         url + "?hostId=4&currentH5=" + currentH5);
    runLog.begin(ZAM_LOCATION());
    // The run log is captured by value because the local one is gone by the time the answer comes.
    platform::net::HttpClient::shared().send(
        std::move(request),
        [runLog](const platform::net::Response& response) { packageListDone(runLog, response); });
}

// Each failure ends the turn here and sends no package request. After success the turn stays taken
// and passes to sendPackageList.
void moduleListDone(const RequestRunLog& runLog, const platform::net::Response& response) {
    const auto reply = RequestRunLog::read(response);
    switch (reply.outcome) {
        case Outcome::ConnectFailed:
            listsDone(0);
            runLog.failed(ZAM_LOCATION(), "error=" + StringUtil::transSymbol(reply.error),
                          "Connect Server Failed");
            return;
        case Outcome::NotJson:
            listsDone(0);
            runLog.unreadable(ZAM_LOCATION(), reply, "resString");
            return;
        case Outcome::ServerError:
            listsDone(0);
            runLog.failed(ZAM_LOCATION(),
                          "error=返回失败，resString=" + StringUtil::transSymbol(reply.text),
                          "Response Data Format Error");
            return;
        case Outcome::Success:
            break;
    }
    const auto list = reply.json.find("homeModuleList");
    if (list == reply.json.end() || !list->is_array() || list->empty()) {
        listsDone(0);
        runLog.failed(ZAM_LOCATION(),
                      "error=数据返回错误，resString=" + StringUtil::transSymbol(reply.text),
                      "Response Data Format Error");
        return;
    }
    if (!ModuleInfoDB::moduleInfoDBInstance().insertModuleInfoArray(*list)) {
        // The store wrote its own record; the flag stays, so the next showing fetches again.
        fetchEnded();
        return;
    }
    runLog.succeeded(ZAM_LOCATION());
    // Asked after the module rows are stored, so the observers told at the end of the package step
    // find the new modules in place.
    sendPackageList(CurrentH5PackDB::currentH5PackDBInstance().getPackVersionAndModuleId());
}

}  // namespace

void H5PackageLists::getModuleAndH5InfoFromService(const platform::Value& params) {
    // A key the params lack is sent as the text "(null)", not as an empty field.
    auto text = [&params](const char* key) { return platform::describeKey(params, key); };
    getModuleAndH5InfoFromService(4, text("versionCode"), text("iOSAPILevel"), text("webId"),
                                  text("orgId"));
}

void H5PackageLists::getModuleAndH5InfoFromService(int64_t hostId, const std::string& versionCode,
                                                   const std::string& iOSAPILevel,
                                                   const std::string& webId,
                                                   const std::string& orgId) {
    // The closure copies its arguments, since the caller's strings may be gone when it runs. It
    // calls this same method, so a kept fetch builds its URL and request afresh at that time.
    if (!startOrKeep([=] {
            getModuleAndH5InfoFromService(hostId, versionCode, iOSAPILevel, webId, orgId);
        })) {
        return;
    }
    const std::string url = Settings::current().host("groupMessage") + kModuleListPath;
    const std::string host = std::to_string(hostId);
    auto request = platform::net::Request::post(url,
                                                {{"hostId", host},
                                                 {"versionCode", versionCode},
                                                 {"phoneAPILevel", iOSAPILevel},
                                                 {"webId", webId},
                                                 {"orgId", orgId}},
                                                platform::net::FormEncoding::GB18030);
    request.timeout = std::chrono::seconds(5);
    request.useCookieStore = true;
    RequestRunLog runLog(kPageId, kModuleListRequestName,
                         url + "?hostId=" + host + "&versionCode=" + versionCode +
                             "&phoneAPILevel=" + iOSAPILevel + "&webId=" + webId +
                             "&orgId=" + orgId);
    runLog.begin(ZAM_LOCATION());
    platform::net::HttpClient::shared().send(
        std::move(request),
        [runLog](const platform::net::Response& response) { moduleListDone(runLog, response); });
}

void H5PackageLists::getNewH5(const std::string& currentH5) {
    if (!startOrKeep([=] { getNewH5(currentH5); })) return;
    sendPackageList(currentH5);
}

bool H5PackageLists::isFetching() {
    return g_fetching;
}
