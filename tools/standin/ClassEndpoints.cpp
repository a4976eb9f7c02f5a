// Class management on the messaging host: the students of a class, the six saves, the delete
// check and the delete, and the SMS verification code of the class-management gate. All answer
// only a logged-in client (session::loggedIn).
//
// Model keys they read and change:
//   "classStudents"     class id -> [student]; a student has the keys the roster reads, with
//                       plain mobiles (sent enciphered with the contact-data key; a mobile
//                       written "raw:TEXT" goes out as TEXT, unenciphered). Keys that start with
//                       "_" stay in the service: "_disabled" true makes every save of that
//                       student answer "disable".
//   "nextStudentId"     the id the next new student gets (880001 when absent); contacts get
//                       "c" followed by the student id and their number
//   "deletesPerDay"     deletions allowed a day (1 when absent); "deletesDone" counts them per
//                       day ("YYYY-MM-DD" of the service's clock)
//   "verifyCode"        the code getyzm.action sends (see fixtures/README.md)
//   "verifyCodesPerLogin"  requests a login session may make before getyzm.action refuses
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

#include "standin/Endpoints.h"
#include "standin/Server.h"
#include "standin/ServiceCipher.h"
#include "standin/Session.h"

namespace standin {

namespace {

using nlohmann::json;

// Gives the class's list by reference, ready to change in place. Missing or wrongly typed levels
// are replaced by an empty object or array, so even a read with an unknown unitId leaves an empty
// class entry in the model.
json& studentsOf(Model& model, const std::string& unitId) {
    json& all = model.data["classStudents"];
    if (!all.is_object()) all = json::object();
    json& list = all[unitId];
    if (!list.is_array()) list = json::array();
    return list;
}

// An empty unitId searches the classes in key order and takes the first match; otherwise only that
// class is looked at. The pointer leads into the model, so writes through it are kept, and adding
// to or erasing from that list can invalidate it.
json* findStudent(Model& model, const std::string& unitId, const std::string& stuId) {
    json& all = model.data["classStudents"];
    if (!all.is_object()) return nullptr;
    for (auto& [id, list] : all.items()) {
        if (!unitId.empty() && id != unitId) continue;
        if (!list.is_array()) continue;
        for (auto& student : list) {
            if (student.is_object() && student.value("stu_id", "") == stuId) return &student;
        }
    }
    return nullptr;
}

// A missing field and an empty one both come back as "", so callers cannot tell them apart.
std::string field(const RecordedRequest& request, const std::string& name) {
    return request.field(name).value_or("");
}

// A mobile as the service sends it.
json outgoingMobile(const json& plain, const json& modelData) {
    // A contact without a mobile is stored as null and goes out as null, without reaching the
    // cipher.
    if (!plain.is_string()) return plain;
    const std::string text = plain.get<std::string>();
    // rfind with position 0 only tests the prefix: "raw:123" goes out as "123".
    if (text.rfind("raw:", 0) == 0) return text.substr(4);
    const ContactKey k = contactKey(modelData);
    const auto cipher = serviceEncrypt(text, k.key, k.iv);
    // When enciphering fails the client gets null, not the plain number.
    return cipher ? json(*cipher) : json(nullptr);
}

// Builds a filtered copy, so the enciphered mobiles never replace the plain ones in the model. An
// unknown class answers success with an empty stuList.
Reply studentList(const RecordedRequest& request, Model& model) {
    if (!session::loggedIn(request, model)) return session::notLoggedIn();
    json out = json::array();
    for (const json& student : studentsOf(model, field(request, "unitId"))) {
        if (!student.is_object()) continue;
        json entry = json::object();
        for (const auto& [key, value] : student.items()) {
            if (!key.empty() && key[0] == '_') continue;
            entry[key] = key == "con_mobile" || key == "con2_mobile"
                             ? outgoingMobile(value, model.data)
                             : value;
        }
        out.push_back(std::move(entry));
    }
    return Reply::json({{"_rc", "success"}, {"stuList", out}});
}

// resultMsg carries the outcome under "_rc" success, and that includes "disable"; the client has
// to read the message, not just "_rc".
Reply saved(const std::string& message) {
    return Reply::json({{"_rc", "success"}, {"resultMsg", message}});
}

Reply refused(const std::string& message) {
    return Reply::json({{"_rc", "error"}, {"errorMsg", message}});
}

// Keeps an absent contact value as null in the model, where an empty string would be enciphered by
// outgoingMobile.
json textOrNull(const std::string& text) {
    return text.empty() ? json(nullptr) : json(text);
}

// Hands out the stored number and stores the one after it: with no counter the first call returns
// "880001" and leaves 880002. A counter that is not an integer starts again from there.
std::string nextStudentId(Model& model) {
    json& next = model.data["nextStudentId"];
    const int64_t id = next.is_number_integer() ? next.get<int64_t>() : 880001;
    next = id + 1;
    return std::to_string(id);
}

// Adds a new student with up to two contacts. Only the student's name is required.
Reply saveStudentInfo(const RecordedRequest& request, Model& model) {
    if (!session::loggedIn(request, model)) return session::notLoggedIn();
    const std::string unitId = field(request, "unitId");
    const std::string name = field(request, "stu.name");
    const std::string conName = field(request, "con.name");
    const std::string conMobile = field(request, "con.mobile");
    if (name.empty()) return refused("学生姓名不能为空");
    json& list = studentsOf(model, unitId);
    // A duplicate needs both the same name and the same non-empty first mobile within this class,
    // so namesakes with different or no mobiles are accepted. The comparison uses the stored plain
    // text, before any enciphering.
    for (const json& student : list) {
        if (student.value("stu_name", "") == name && !conMobile.empty() &&
            student.value("con_mobile", json()) == json(conMobile)) {
            return refused("exsitStuAndMobile");
        }
    }
    // Taken only after the checks, so a refused save uses up no id. The list reference survives
    // the possible insertion of the counter key, because nlohmann::json keeps objects in a
    // std::map, whose other entries stay in place.
    const std::string stuId = nextStudentId(model);
    // The name decides whether a contact exists and gets an id. Student 880001 with both contacts
    // gets "c8800011" and "c8800012".
    const bool hasCon = !conName.empty();
    const bool hasCon2 = !field(request, "con2.name").empty();
    list.push_back({{"stu_id", stuId},
                    {"stu_name", name},
                    {"con_id", hasCon ? json("c" + stuId + "1") : json(nullptr)},
                    {"con_name", textOrNull(conName)},
                    {"con_mobile", textOrNull(conMobile)},
                    {"con_zamflag", hasCon ? json(field(request, "con.zamFlag")) : json(nullptr)},
                    {"con2_id", hasCon2 ? json("c" + stuId + "2") : json(nullptr)},
                    {"con2_name", textOrNull(field(request, "con2.name"))},
                    {"con2_mobile", textOrNull(field(request, "con2.mobile"))},
                    {"attach_conid", nullptr},
                    {"old_conid", nullptr}});
    return saved("ok");
}

// The saves of one student: finds it, answers "disable" for a disabled one, else lets `change`
// write and answers `message`.
template <class Change>
Reply changeStudent(const RecordedRequest& request, Model& model, const std::string& idField,
                    const std::string& message, Change change) {
    if (!session::loggedIn(request, model)) return session::notLoggedIn();
    // The requests name the student's id differently ("stu.id" or "stuId"), so the caller passes
    // the field name in.
    json* student = findStudent(model, field(request, "unitId"), field(request, idField));
    if (!student) return refused("学生不存在");
    // Must come before the change, so that a disabled student stays untouched.
    if (student->value("_disabled", false)) return saved("disable");
    change(*student);
    return saved(message);
}

// Serves both adding and modifying the first contact; only the message differs. Empty fields are
// stored as "", not as null as in saveStudentInfo.
Reply firstContact(const RecordedRequest& request, Model& model, const std::string& message) {
    return changeStudent(request, model, "stu.id", message, [&](json& student) {
        // operator[] adds a missing key as null, so absent and null ids are both filled in here,
        // while a contact that already has an id keeps it.
        if (!student["con_id"].is_string())
            student["con_id"] = "c" + field(request, "stu.id") + "1";
        student["con_name"] = field(request, "con.name");
        student["con_mobile"] = field(request, "con.mobile");
        student["con_zamflag"] = field(request, "con.zamFlag");
    });
}

// Works like firstContact, but reads the student's id from "stuId" and writes no zamflag.
Reply secondContact(const RecordedRequest& request, Model& model, const std::string& message) {
    return changeStudent(request, model, "stuId", message, [&](json& student) {
        if (!student["con2_id"].is_string())
            student["con2_id"] = "c" + field(request, "stuId") + "2";
        student["con2_name"] = field(request, "con2.name");
        student["con2_mobile"] = field(request, "con2.mobile");
    });
}

// Uses UTC, so the day used as the key for counting deletions changes at midnight UTC, not local
// midnight.
std::string today() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

// Also makes sure "deletesDone" is an object. A day without deletions is inserted as null and
// counts as 0.
int64_t deletesDone(Model& model) {
    json& done = model.data["deletesDone"];
    if (!done.is_object()) done = json::object();
    const json& count = done[today()];
    return count.is_number_integer() ? count.get<int64_t>() : 0;
}

// Only asks and counts nothing. With a limit of 1, deleteFlag is true at 0 deletions (0 < 1) and
// false after one (1 < 1).
Reply deleteCheck(const RecordedRequest& request, Model& model) {
    if (!session::loggedIn(request, model)) return session::notLoggedIn();
    const json& limit = model.data["deletesPerDay"];
    const int64_t allowed = limit.is_number_integer() ? limit.get<int64_t>() : 1;
    return Reply::json({{"_rc", "success"}, {"deleteFlag", deletesDone(model) < allowed}});
}

// Looks only in the class named by unitId; unlike in findStudent, an empty unitId does not search
// the other classes.
Reply deleteStudent(const RecordedRequest& request, Model& model) {
    if (!session::loggedIn(request, model)) return session::notLoggedIn();
    json& list = studentsOf(model, field(request, "unitId"));
    const std::string stuId = field(request, "stuId");
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->is_object() && it->value("stu_id", "") == stuId) {
            // Erasing invalidates the iterator, so the loop has to be left right after it.
            list.erase(it);
            // Since C++17 the right side of an assignment is evaluated first, so deletesDone has
            // already made the value an object when the left side indexes it by day.
            model.data["deletesDone"][today()] = deletesDone(model) + 1;
            return Reply::json({{"_rc", "success"}});
        }
    }
    // Nothing matched, so the day's count stays as it was.
    return Reply::json({{"_rc", "error"}});
}

// The count lives in the session object, so each login session has its own allowance. With the
// default of 3, counts 0, 1 and 2 get the code, and the fourth request finds 3 and is refused.
Reply verifyCode(const RecordedRequest& request, Model& model) {
    json* session = session::of(request, model);
    if (!session) return session::notLoggedIn();
    const json& perLogin = model.data["verifyCodesPerLogin"];
    const int64_t allowed = perLogin.is_number_integer() ? perLogin.get<int64_t>() : 3;
    const json& sent = (*session)["verifyCodesSent"];
    const int64_t count = sent.is_number_integer() ? sent.get<int64_t>() : 0;
    // A refusal still says "_rc" success; only result "0" tells it apart, and the count no longer
    // rises.
    if (count >= allowed) return Reply::json({{"_rc", "success"}, {"result", "0"}});
    (*session)["verifyCodesSent"] = count + 1;
    // A code that is missing or not a string is sent as an empty confirmCode.
    const json& code = model.data["verifyCode"];
    return Reply::json(
        {{"_rc", "success"}, {"result", "1"}, {"confirmCode", code.is_string() ? code : json("")}});
}

}  // namespace

// Handlers that differ only in their success message share one function through small lambdas: the
// modify paths answer "modifyOk", the save paths "ok".
void installClassEndpoints(Server& server) {
    const std::string person = "/bekt/android/person/";
    server.handle("POST", person + "showClassPersonList.action", studentList);
    server.handle("POST", person + "saveStudentInfo.action", saveStudentInfo);
    server.handle("POST", person + "modifyStudentOnly.action",
                  [](const RecordedRequest& request, Model& model) {
                      return changeStudent(request, model, "stuId", "modifyOk", [&](json& s) {
                          s["stu_name"] = field(request, "stuName");
                      });
                  });
    server.handle("POST", person + "modifyParent.action", [](const RecordedRequest& r, Model& m) {
        return firstContact(r, m, "modifyOk");
    });
    server.handle("POST", person + "saveParent.action",
                  [](const RecordedRequest& r, Model& m) { return firstContact(r, m, "ok"); });
    server.handle("POST", person + "modifyParent2.action", [](const RecordedRequest& r, Model& m) {
        return secondContact(r, m, "modifyOk");
    });
    server.handle("POST", person + "saveParent2.action",
                  [](const RecordedRequest& r, Model& m) { return secondContact(r, m, "ok"); });
    server.handle("POST", person + "deleteCheck.action", deleteCheck);
    server.handle("POST", person + "deleteStudent.action", deleteStudent);
    server.handle("POST", "/bekt/android/message/getyzm.action", verifyCode);
}

}  // namespace standin
