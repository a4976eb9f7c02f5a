#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/RequestRunLog.h"
#include "platform/foundation/Value.h"

namespace platform::net {
struct Response;
}

// The class-management exchanges with the messaging service besides the class list's request
// (ClassListRequest): the student list of a class, the six saves, the delete check and the
// delete. Each form goes out in GB 18030 with the login cookies and a 5 s time-out; each exchange
// writes its opening record when it starts and its closing record from the outcome table, and
// hands the caller the outcome with the toast the user is to see. The screens decide what else
// an outcome changes (and whether the toast still concerns them). Main thread; a reply that comes
// back after its screen has gone still writes its records.
class ClassManageRequests {
  public:
    ClassManageRequests() = delete;

    enum class Outcome {
        ConnectFailed,  // no reply
        Unreadable,     // not JSON, or JSON that is not an object
        Refused,        // "_rc" other than "success" (for a save: other than "success"/"error")
        Success,        // class list with classes, student list, save "ok"/"modifyOk", delete
        // class list: "success" without classes
        NoClasses,
        // saves
        Disabled,      // "success" with "disable"
        OtherMessage,  // "success" with another message
        Exists,        // "error" with "exsitStuAndMobile"
        ErrorMessage,  // "error" with another message
        // delete check
        LimitReached,  // "deleteFlag" false
    };
    struct Result {
        Outcome outcome = Outcome::ConnectFailed;
        std::optional<std::string> toast;  // what the user sees, when anything
        platform::Value list;              // the class or student records, ordered and derived
        int64_t validCount = 0;            // student list: students whose first contact is valid
    };
    using Completion = std::function<void(const Result&)>;
    using Fields = std::vector<std::pair<std::string, std::string>>;

    // The editor's trimmed texts that go into a save form.
    struct SaveEntries {
        std::string stuName;
        std::string snCode;
        std::string conName;
        std::string conMobile;
        bool conOn = true;
        std::string con2Name;
        std::string con2Mobile;
    };

    static inline const std::string kPersonPath = "/bekt/android/person/";
    static inline const std::string kStudentListPath = kPersonPath + "showClassPersonList.action";
    static inline const std::string kDeleteCheckPath = kPersonPath + "deleteCheck.action";
    static inline const std::string kDeletePath = kPersonPath + "deleteStudent.action";
    static inline const std::string kVerifyCodePath = "/bekt/android/message/getyzm.action?type=13";
    // The save endpoints by operation type.
    static inline const std::array<std::string, 6> kSavePaths = {
        kPersonPath + "saveStudentInfo.action", kPersonPath + "modifyStudentOnly.action",
        kPersonPath + "modifyParent.action",    kPersonPath + "modifyParent2.action",
        kPersonPath + "saveParent.action",      kPersonPath + "saveParent2.action"};

    static inline const std::string kRosterPageId = "unitManage.view";
    static inline const std::string kEditorPageId = "stuModify.view";
    static inline const std::string kStudentListName = "获取学生列表";
    static inline const std::string kSaveName = "保存学生信息";
    static inline const std::string kDeleteCheckName = "删除学生前检查";
    static inline const std::string kDeleteName = "删除学生";

    static inline const std::string kDataErrorToast = "加载失败，获取数据异常";
    static inline const std::string kNetworkToast = "加载失败，请检查网络连接并重试";
    static inline const std::string kNoClassesToast = "非常抱歉，您没有权限班级";
    static inline const std::string kSavedToast = "保存成功";
    static inline const std::string kSaveDataErrorToast = "保存失败，数据异常";
    static inline const std::string kDisabledToast =
        "该学生第一联系人为禁用状态，如要正常使用，请开通第一联系人";
    static inline const std::string kExistsToast = "学生已存在，姓名相同，第一联系人号码也相同";
    static inline const std::string kSaveFailedToast = "保存失败";
    static inline const std::string kDeleteDataErrorToast = "删除失败，数据异常";
    static inline const std::string kDeleteNetworkToast = "删除失败，请检查网络连接并重试";
    static inline const std::string kLimitToast = "今日删除已达到删除上限";
    static inline const std::string kDeletedToast = "删除成功";
    static inline const std::string kDeleteFailedToast = "删除失败";

    // An address on the messaging host.
    static std::string address(const std::string& path);
    // The save address of an operation type; nothing outside 0 to 5.
    static std::optional<std::string> saveAddress(int64_t operateType);

    static void getUnitList(Completion done);
    static void getStuList(const platform::Value& classRecord, Completion done);
    // The save's opening record is written by the caller (openSave) before its checks run.
    static RequestRunLog openSave(int64_t operateType);
    // The form of a save: `unitId` first, then the fields of the type, ids taken from `record`
    // (a null or missing id goes out as ""). Empty for a type outside 0 to 5.
    static Fields saveFields(int64_t operateType, const std::string& unitId,
                             const platform::Value* record, const SaveEntries& entries);
    // Sends the save of a type within 0 to 5 (answers false, sending nothing, for another).
    static bool save(const RequestRunLog& runLog, int64_t operateType, Fields fields,
                     Completion done);
    static void deleteCheck(const std::string& stuId, Completion done);
    static void deleteStudent(const std::string& stuId, const std::string& unitId, Completion done);

    // The outcome tables: the closing record is written and the result answered.
    static Result finishUnitList(const platform::net::Response& response,
                                 const RequestRunLog& runLog);
    static Result finishStuList(const platform::net::Response& response,
                                const RequestRunLog& runLog);
    static Result finishSave(const platform::net::Response& response, const RequestRunLog& runLog);
    static Result finishDeleteCheck(const platform::net::Response& response,
                                    const RequestRunLog& runLog);
    static Result finishDelete(const platform::net::Response& response,
                               const RequestRunLog& runLog);

    // A "deleteFlag": true, or a number other than zero; anything else is false.
    static bool deleteAllowed(const platform::Value* flag);

  private:
    static void send(const std::string& url, Fields fields,
                     std::function<void(const platform::net::Response&)> handle);
};
