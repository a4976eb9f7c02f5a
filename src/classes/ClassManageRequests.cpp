/*
 * Runs the class-management exchanges from the opening log record to the Result a screen can show.
 * A starter opens a RequestRunLog and sends a form; finishing() carries a copy of that log into
 * the response callback, where the matching finish function turns the reply into an outcome with
 * its toast and log entries. Apart from the student list, the finish functions begin with
 * openReply, which settles transport and format failures before a reply field is read. A save
 * comes in two steps: openSave first, then save with the log it returned.
 */
#include "classes/ClassManageRequests.h"

#include <chrono>

#include "classes/ClassListRequest.h"
#include "classes/StudentRecord.h"
#include "core/GlobalSets.h"
#include "core/Settings.h"
#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpResponse.h"

using platform::Value;
using platform::net::Response;
using Outcome = ClassManageRequests::Outcome;
using Result = ClassManageRequests::Result;

namespace {

// The pointer leads into `object`, so it is good only while that value lives unchanged. A key that
// is present but holds null gives a pointer to a null value, not nullptr.
const Value* member(const Value& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The reply as the outcome tables read it: a transport failure, a reply that is not a JSON
// object (its format record is written here), or the object.
struct Read {
    Outcome outcome = Outcome::ConnectFailed;
    RequestRunLog::Reply reply;
    // Filled only for a reply that is a JSON object; it stays empty after a transport or format
    // failure.
    std::string rc;
};

// Passing false for `formatRecord` keeps this function from logging an unreadable reply, for a
// caller that writes its own record of it.
Read readReply(const Response& response, const RequestRunLog& runLog, bool formatRecord = true) {
    Read read;
    read.reply = RequestRunLog::read(response);
    if (read.reply.outcome == RequestRunLog::Outcome::ConnectFailed) return read;
    // Valid JSON such as [] or 3 is turned away here too, because the finish functions look up
    // keys in the reply afterwards.
    if (read.reply.outcome == RequestRunLog::Outcome::NotJson || !read.reply.json.is_object()) {
        if (formatRecord) runLog.unreadable(ZAM_LOCATION(), read.reply);
        read.outcome = Outcome::Unreadable;
        return read;
    }
    read.rc = platform::describeKey(read.reply.json, "_rc");
    // Refused covers every code but "success", "error" included, which is why finishSave looks at
    // `rc` again instead of relying on the outcome.
    read.outcome = read.rc == "success" ? Outcome::Success : Outcome::Refused;
    return read;
}

void transportRecord(const Response& response, const RequestRunLog& runLog,
                     const std::string& location) {
    runLog.failed(location, RequestRunLog::transportError(response), "Connect Server Failed");
}

// The opening the outcome tables share: a transport failure (its record and `networkToast`) and
// a reply that is not a JSON object (its format record and `unreadableToast`) settle the result
// at once; otherwise the exchange reads on from `read`. The transport record carries the caller's
// `location`, so it names the outcome table it belongs to.
struct Opening {
    Read read;
    Result result;
    // Refused does not count as settled: each exchange answers it in its own way, and a save still
    // has to read the message that comes with it.
    bool settled() const {
        return read.outcome == Outcome::ConnectFailed || read.outcome == Outcome::Unreadable;
    }
};

Opening openReply(const Response& response, const RequestRunLog& runLog,
                  const std::string& location, const std::string& networkToast,
                  const std::string& unreadableToast) {
    Opening opening;
    opening.read = readReply(response, runLog);
    // The outcome is copied first, so a finish function starts from Success or Refused and
    // overwrites it only where its table says something finer. The toast stays unset in both
    // cases.
    opening.result.outcome = opening.read.outcome;
    if (opening.read.outcome == Outcome::ConnectFailed) {
        transportRecord(response, runLog, location);
        opening.result.toast = networkToast;
    } else if (opening.read.outcome == Outcome::Unreadable) {
        opening.result.toast = unreadableToast;
    }
    return opening;
}

// A request's completion: the outcome table run on the reply, the result to `done`.
std::function<void(const Response&)> finishing(const RequestRunLog& runLog,
                                               Result (*finish)(const Response&,
                                                                const RequestRunLog&),
                                               ClassManageRequests::Completion done) {
    // The log and `done` are captured by value because the starter has returned by the time the
    // reply arrives. The outcome table runs before `done` is tested, so the log entries are
    // written even when the caller passed no completion.
    return [runLog, finish, done = std::move(done)](const Response& response) {
        const Result result = finish(response, runLog);
        if (done) done(result);
    };
}

// The objects of a reply list; a missing list or one that is not an array counts as empty.
Value objectsOf(const Value* list) {
    // Starts as an empty array, so callers get an array even without a list. Entries that are not
    // objects are dropped: [{"id": 1}, null, 5] gives one record.
    Value out = Value::array();
    if (!list || !list->is_array()) return out;
    for (const Value& entry : *list) {
        if (entry.is_object()) out.push_back(entry);
    }
    return out;
}

std::string idText(const Value* record, const char* key) {
    // A null record is answered before member() would dereference it, so a form can be built
    // without a record and its ids go out as "".
    return record ? StringUtil::checkStringisNull(member(*record, key)) : std::string();
}

}  // namespace

std::string ClassManageRequests::address(const std::string& path) {
    return Settings::current().host("messaging") + path;
}

std::optional<std::string> ClassManageRequests::saveAddress(int64_t operateType) {
    // The range is tested on the signed value, before the cast, since -1 as size_t would be a huge
    // index. Type 5 gives the last path, type 6 nothing.
    if (operateType < 0 || operateType >= static_cast<int64_t>(kSavePaths.size()))
        return std::nullopt;
    return address(kSavePaths[static_cast<size_t>(operateType)]);
}

void ClassManageRequests::send(const std::string& url, Fields fields,
                               std::function<void(const Response&)> handle) {
    auto request =
        platform::net::Request::post(url, std::move(fields), platform::net::FormEncoding::GB18030);
    // The same limits and cookie setting as in ClassListRequest::request(), which getUnitList
    // sends without going through this helper; a change to one does not reach the other.
    request.timeout = std::chrono::seconds(5);
    request.deadline = std::chrono::seconds(5);
    request.useCookieStore = true;
    platform::net::HttpClient::shared().send(std::move(request), std::move(handle));
}

// ---- class list ----

void ClassManageRequests::getUnitList(Completion done) {
    RequestRunLog runLog(kRosterPageId, ClassListRequest::kRequestName,
                         ClassListRequest::address());
    // The log is begun before finishing() copies it, so the callback holds the log as it stands
    // after its opening record.
    runLog.begin(ZAM_LOCATION());
    platform::net::HttpClient::shared().send(ClassListRequest::request(),
                                             finishing(runLog, finishUnitList, std::move(done)));
}

Result ClassManageRequests::finishUnitList(const Response& response, const RequestRunLog& runLog) {
    Opening opening = openReply(response, runLog, ZAM_LOCATION(), kNetworkToast, kDataErrorToast);
    // `result` and `read` refer into `opening`, which lives until the function ends; returning
    // `result` copies it out.
    Result& result = opening.result;
    const Read& read = opening.read;
    if (opening.settled()) return result;
    // A refused list leaves the toast unset; the reply text goes into the log record instead.
    if (read.outcome == Outcome::Refused) {
        runLog.failed(
            ZAM_LOCATION(),
            "error=服务端返回结果失败, responseStr=" + StringUtil::transSymbol(read.reply.text),
            "Server Response Data Error");
        return result;
    }
    result.list = objectsOf(member(read.reply.json, "classList"));
    // Emptiness is judged after objectsOf has filtered, so a "classList" of [null] counts as no
    // classes, just like a missing one.
    if (result.list.empty()) {
        result.outcome = Outcome::NoClasses;
        result.toast = kNoClassesToast;
        runLog.failed(ZAM_LOCATION(), "没有权限班级", "Server Response Data Error");
    } else {
        runLog.succeeded("", "返回数据正常");
    }
    return result;
}

// ---- student list ----

void ClassManageRequests::getStuList(const Value& classRecord, Completion done) {
    const std::string url = address(kStudentListPath);
    const std::string unitId = platform::describeKey(classRecord, "id");
    // The log gets the fields written as a query, while the request posts them as a form to the
    // plain address. For id "7" the logged address ends in ?unitId=7&vflag=1.
    RequestRunLog runLog(kRosterPageId, kStudentListName, url + "?unitId=" + unitId + "&vflag=1");
    runLog.begin(ZAM_LOCATION());
    send(url, {{"unitId", unitId}, {"vflag", "1"}},
         finishing(runLog, finishStuList, std::move(done)));
}

Result ClassManageRequests::finishStuList(const Response& response, const RequestRunLog& runLog) {
    Result result;
    // openReply is not used here because both failure records differ from the shared ones; false
    // stops readReply from adding its own format record beside the one written below.
    const Read read = readReply(response, runLog, false);
    result.outcome = read.outcome;
    switch (read.outcome) {
        case Outcome::ConnectFailed: {
            // Named by its plain address, without the query.
            const std::string& url = runLog.requestUrl();
            // Goes to ZamLog directly because `runLog` holds the address with its query. Were
            // there no '?', find would give npos and substr would keep the whole address.
            ZamLog::LogGetLogEntity().ZamWriteRunLog(
                runLog.pageId(), RequestRunLog::transportError(response), runLog.requestName(),
                url.substr(0, url.find('?')), "", runLog.beginTime(), GlobalSets::getCurrentTime(),
                "Connect Server Failed", "WARNING");
            result.toast = kNetworkToast;
            return result;
        }
        case Outcome::Unreadable:
            runLog.failed(ZAM_LOCATION(), "返回数据异常", "FAILED");
            result.toast = kDataErrorToast;
            return result;
        case Outcome::Refused:
            runLog.failed(
                ZAM_LOCATION(),
                "error=服务端返回结果失败, responseStr=" + StringUtil::transSymbol(read.reply.text),
                "Server Response Data Error");
            return result;
        // Only Success gets here, as readReply sets no outcome beyond the four it can tell apart.
        default:
            break;
    }
    // order() fills `validCount` through the pointer, so it has to run before the toast is
    // composed. With a count of 3 the toast reads 该班级的有效学生数为 3 人.
    result.list = StudentRecord::order(member(read.reply.json, "stuList"), &result.validCount);
    result.toast = "该班级的有效学生数为 " + std::to_string(result.validCount) + " 人";
    runLog.succeeded(ZAM_LOCATION(), "返回数据正常");
    return result;
}

// ---- saves ----

RequestRunLog ClassManageRequests::openSave(int64_t operateType) {
    // A type without a save address still gets an opening record, with an empty address.
    RequestRunLog runLog(kEditorPageId, kSaveName, saveAddress(operateType).value_or(""));
    runLog.begin(ZAM_LOCATION());
    return runLog;
}

ClassManageRequests::Fields ClassManageRequests::saveFields(int64_t operateType,
                                                            const std::string& unitId,
                                                            const Value* record,
                                                            const SaveEntries& e) {
    const std::string zamFlag = e.conOn ? "1" : "0";
    // The key names depend on the endpoint: the student's id travels as "stuId" for types 1, 3 and
    // 5 but as "stu.id" for 2 and 4.
    switch (operateType) {
        // The one form that carries both contacts; it sends no record ids, so `record` is not
        // read.
        case 0:
            return {{"unitId", unitId},          {"stu.name", e.stuName},
                    {"con.snCode", e.snCode},    {"con.name", e.conName},
                    {"con.mobile", e.conMobile}, {"con.zamFlag", zamFlag},
                    {"con2.name", e.con2Name},   {"con2.mobile", e.con2Mobile}};
        case 1:
            return {
                {"unitId", unitId}, {"stuId", idText(record, "stu_id")}, {"stuName", e.stuName}};
        // Types 2 and 4 share the first contact's form and differ only in the path that kSavePaths
        // gives them. A record without "con_id" sends that id as "".
        case 2:
        case 4:
            return {{"unitId", unitId},
                    {"con.snCode", e.snCode},
                    {"stu.id", idText(record, "stu_id")},
                    {"con.id", idText(record, "con_id")},
                    {"con.name", e.conName},
                    {"con.mobile", e.conMobile},
                    {"con.zamFlag", zamFlag}};
        // The second contact's form, again shared by two paths; it has no "snCode" or "zamFlag"
        // counterpart.
        case 3:
        case 5:
            return {{"unitId", unitId},
                    {"stuId", idText(record, "stu_id")},
                    {"con2.id", idText(record, "con2_id")},
                    {"con2.name", e.con2Name},
                    {"con2.mobile", e.con2Mobile}};
        default:
            return {};
    }
}

bool ClassManageRequests::save(const RequestRunLog& runLog, int64_t operateType, Fields fields,
                               Completion done) {
    const auto url = saveAddress(operateType);
    // On false, `done` is never called and no record is written, so the caller must act on the
    // return value. `fields` is not checked against the type; both must come from the same
    // `operateType`.
    if (!url) return false;
    send(*url, std::move(fields), finishing(runLog, finishSave, std::move(done)));
    return true;
}

Result ClassManageRequests::finishSave(const Response& response, const RequestRunLog& runLog) {
    Opening opening =
        openReply(response, runLog, ZAM_LOCATION(), kNetworkToast, kSaveDataErrorToast);
    Result& result = opening.result;
    const Read& read = opening.read;
    if (opening.settled()) return result;
    const Value& json = read.reply.json;
    // "resultMsg" wins by being present, whatever it holds: if it is null, "errorMsg" is not
    // consulted and the text counts as empty.
    const Value* message =
        json.contains("resultMsg") ? member(json, "resultMsg") : member(json, "errorMsg");
    const std::string text = StringUtil::checkStringisNull(message);
    if (read.rc == "success") {
        if (text == "ok" || text == "modifyOk") {
            result.outcome = Outcome::Success;
            result.toast = kSavedToast;
            runLog.succeeded("");
        } else if (text == "disable") {
            // Logged as a failure although "_rc" is "success", because the message reports the
            // first contact as disabled.
            result.outcome = Outcome::Disabled;
            result.toast = kDisabledToast;
            runLog.failed(ZAM_LOCATION(), "保存学生失败-第一联系人为禁用状态", "FAILED");
        } else {
            // The service saved and says something of its own; without words, it saved.
            result.outcome = Outcome::OtherMessage;
            result.toast = text.empty() ? kSavedToast : text;
        }
    } else if (read.rc == "error") {
        if (text == "exsitStuAndMobile") {
            result.outcome = Outcome::Exists;
            result.toast = kExistsToast;
            runLog.failed(ZAM_LOCATION(), "保存学生失败-该学生已存在", "FAILED");
        } else {
            result.outcome = Outcome::ErrorMessage;
            // The service's own words are shown when it sends some, and the general failure toast
            // only when the text is empty.
            result.toast = text.empty() ? kSaveFailedToast : text;
            runLog.failed(ZAM_LOCATION(), "保存学生失败-服务器返回错误", "FAILED");
        }
    } else {
        result.outcome = Outcome::Refused;
        result.toast = kSaveDataErrorToast;
        runLog.failed(ZAM_LOCATION(), "保存学生失败-数据异常", "FAILED");
    }
    return result;
}

// ---- delete ----

bool ClassManageRequests::deleteAllowed(const Value* flag) {
    // A missing flag blocks the deletion, and so does text such as "1" or "true", since only
    // booleans and numbers are weighed.
    if (!flag) return false;
    if (flag->is_boolean()) return flag->get<bool>();
    if (flag->is_number()) return flag->get<double>() != 0;
    return false;
}

// Only asks whether a deletion may go ahead; the caller has to start deleteStudent itself once the
// outcome is Success.
void ClassManageRequests::deleteCheck(const std::string& stuId, Completion done) {
    const std::string url = address(kDeleteCheckPath);
    RequestRunLog runLog(kEditorPageId, kDeleteCheckName, url);
    runLog.begin(ZAM_LOCATION());
    send(url, {{"stuId", stuId}}, finishing(runLog, finishDeleteCheck, std::move(done)));
}

Result ClassManageRequests::finishDeleteCheck(const Response& response,
                                              const RequestRunLog& runLog) {
    Opening opening =
        openReply(response, runLog, ZAM_LOCATION(), kDeleteNetworkToast, kDeleteDataErrorToast);
    Result& result = opening.result;
    if (opening.settled()) return result;
    if (opening.read.outcome == Outcome::Refused) {
        result.toast = kDeleteDataErrorToast;
        runLog.failed(ZAM_LOCATION(), kDeleteDataErrorToast, "FAILED");
        return result;
    }
    // When allowed, the outcome stays Success without a toast, as nothing has been deleted yet.
    if (deleteAllowed(member(opening.read.reply.json, "deleteFlag"))) {
        runLog.succeeded("", "删除学生前检查成功");
    } else {
        // The reply's code was "success" here, so the outcome must be overwritten or the caller
        // would take the check as passed. A reply without "deleteFlag" lands here too.
        result.outcome = Outcome::LimitReached;
        result.toast = kLimitToast;
        runLog.failed(ZAM_LOCATION(), "删除学生前检查失败--今日删除已达到删除上限", "FAILED");
    }
    return result;
}

// Sends the deletion without running deleteCheck, so that order is up to the caller.
void ClassManageRequests::deleteStudent(const std::string& stuId, const std::string& unitId,
                                        Completion done) {
    const std::string url = address(kDeletePath);
    RequestRunLog runLog(kEditorPageId, kDeleteName, url);
    runLog.begin(ZAM_LOCATION());
    send(url, {{"stuId", stuId}, {"unitId", unitId}},
         finishing(runLog, finishDelete, std::move(done)));
}

Result ClassManageRequests::finishDelete(const Response& response, const RequestRunLog& runLog) {
    Opening opening =
        openReply(response, runLog, ZAM_LOCATION(), kNetworkToast, kDeleteDataErrorToast);
    Result& result = opening.result;
    if (opening.settled()) return result;
    // Both branches set only the toast and the record; the outcome is already the one openReply
    // copied, Refused or Success.
    if (opening.read.outcome == Outcome::Refused) {
        result.toast = kDeleteFailedToast;
        runLog.failed(ZAM_LOCATION(), "删除学生失败", "FAILED");
    } else {
        result.toast = kDeletedToast;
        runLog.succeeded("", "删除学生成功");
    }
    return result;
}
