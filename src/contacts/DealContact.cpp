/*
 * Downloads the contact directory for the stored web id, reshapes the reply into the elements the
 * directory store expects, and announces the result as a status number. dealContact sends the
 * request and keeps the object alive through the callback; replied then works through the failures
 * one by one, and each branch ends in exactly one post. The store is written only after the reply
 * is accepted, its list is not empty, the web id is still the same and every unit has the expected
 * shape. Until that point the directory stored earlier stays untouched.
 */
#include "contacts/DealContact.h"

#include <chrono>
#include <utility>
#include <vector>

#include "contacts/PremissionUnitDB.h"
#include "core/RequestRunLog.h"
#include "core/Settings.h"
#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"

namespace {

using platform::Value;
using Outcome = RequestRunLog::Outcome;

std::string defaultsText(const std::string& key) {
    return platform::UserDefaults::standard().string(key).value_or("");
}

// Null pointer only when the key is absent; a key holding JSON null gives a pointer to that null,
// so callers test for both.
const Value* find(const Value& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The reply's keys to the element's keys, for a teacher-side unit and its members.
const std::vector<std::pair<const char*, const char*>> kUnitKeys = {
    {"unit_type", "unitType"}, {"org_id", "orgId"},      {"t_person_id", "tPersonId"},
    {"df_flag", "dfFlag"},     {"unitname", "unitName"}, {"unitid", "unitId"},
    {"layer", "layer"},        {"leaf", "leaf"},         {"parent_id", "parentId"},
};
// The second names are the ones PremissionUnitDB::writeUnitData looks up in a member, so a change
// here has to be made there as well.
const std::vector<std::pair<const char*, const char*>> kStudentKeys = {
    {"stu_id", "stuId"},   {"stu_name", "stuName"},   {"stu_num", "stuNum"},
    {"con_id", "conId"},   {"con_name", "conName"},   {"con_zamflag", "conZamFlag"},
    {"con2_id", "con2Id"}, {"con2_name", "con2Name"}, {"con2_zamflag", "con2ZamFlag"},
};
const std::vector<std::pair<const char*, const char*>> kTeacherKeys = {
    {"tea_id", "teaId"},
    {"teaname", "teaName"},
};

// Sets every target key, even when the reply lacks the source key: describe then gets a null
// pointer. Code that reads an element can therefore count on each key being there.
Value converted(const Value& object, const std::vector<std::pair<const char*, const char*>>& keys) {
    Value element = Value::object();
    for (const auto& [from, to] : keys) element[to] = platform::describe(find(object, from));
    return element;
}

}  // namespace

// The constructor is private, which rules out std::make_shared. The object has to be owned by a
// shared_ptr because dealContact calls shared_from_this.
std::shared_ptr<DealContact> DealContact::create() {
    return std::shared_ptr<DealContact>(new DealContact());
}

void DealContact::dealContact() {
    const std::string webId = defaultsText("webId");
    const std::string url = Settings::current().host("messaging") + kPath;
    auto request = platform::net::Request::post(url, {{"webId", webId}, {"vflag", "1"}},
                                                platform::net::FormEncoding::GB18030);
    request.timeout = std::chrono::seconds(5);
    request.useCookieStore = true;
    RequestRunLog runLog(kPageId, kRequestName, url + "?webId=" + webId + "&vflag=1");
    runLog.begin(ZAM_LOCATION());
    platform::net::HttpClient::shared().send(
        std::move(request),
        [self = shared_from_this(), webId, runLog](const platform::net::Response& response) {
            self->replied(webId, response, runLog);
        });
}

// `webId` is the identity the request was sent for, while the user type is read when the reply
// arrives. The connect failure posts flag_ as it stands, which is kFailed on an object from
// create(); the other branches set it first.
void DealContact::replied(const std::string& webId, const platform::net::Response& response,
                          const RequestRunLog& runLog) {
    const std::string loc = ZAM_LOCATION();
    const std::string userType = defaultsText("bektUserType");
    const RequestRunLog::Reply reply = RequestRunLog::read(response);
    if (reply.outcome == Outcome::ConnectFailed) {
        runLog.failed(loc, RequestRunLog::transportError(response), "Connect Server Failed");
        post();
        return;
    }
    if (reply.outcome == Outcome::NotJson || !reply.json.is_object()) {
        runLog.unreadable(loc, reply);
        flag_ = kRefused;
        post();
        return;
    }
    if (reply.outcome != Outcome::Success) {
        flag_ = kRefused;
        post();
        return;
    }
    runLog.succeeded(loc);
    const Value* unitList = find(reply.json, "unitList");
    // An absent, null or empty list is reported as kEmpty and does not clear the store. Any other
    // value that is not an array passes this test and is turned down by unitDataElements.
    if (unitList == nullptr || unitList->is_null() || (unitList->is_array() && unitList->empty())) {
        flag_ = kEmpty;
        post();
        return;
    }
    // Another identity now: this directory is not theirs, and not written.
    if (defaultsText("webId") != webId) {
        flag_ = kRefused;
        post();
        return;
    }
    const auto elements = unitDataElements(*unitList, userType);
    if (!elements) {
        flag_ = kRefused;
        post();
        return;
    }
    if (!PremissionUnitDB::premissionUnitDBInstance().writeUnitData(webId, userType, *elements)) {
        // The previous directory stays (the store's record says why); any status but 5 and 3
        // makes the choosers download again instead of trusting the store.
        runLog.failed(loc, kNotStored, kSaveFailed);
        flag_ = kFailed;
        post();
        return;
    }
    flag_ = kStored;
    post();
}

// All or nothing: one misshapen unit or member discards the whole list, so the store never
// replaces its content with part of a reply.
std::optional<Value> DealContact::unitDataElements(const Value& unitList,
                                                   const std::string& userType) {
    if (!unitList.is_array()) return std::nullopt;
    Value elements = Value::array();
    for (const Value& unit : unitList) {
        if (!unit.is_object()) return std::nullopt;
        const Value* people = find(unit, "unitpersonlist");
        if (people != nullptr && !people->is_null() && !people->is_array()) return std::nullopt;
        Value element = Value::object();
        std::string unitType;
        // User type "0" gets full units with members by unit type; "2" gets only the unit name and
        // its teachers. For other user types each unit becomes an element with an empty
        // "unitPerson".
        if (userType == "0") {
            element = converted(unit, kUnitKeys);
            unitType = element["unitType"].get<std::string>();
        } else if (userType == "2") {
            element["unitName"] = platform::describe(find(unit, "unitname"));
        }
        Value members = Value::array();
        if (userType == "0" || userType == "2") {
            for (const Value& person : people && people->is_array() ? *people : Value::array()) {
                if (!person.is_object()) return std::nullopt;
                if (userType == "2" || unitType == "2") {
                    members.push_back(converted(person, kTeacherKeys));
                } else if (unitType == "1") {
                    members.push_back(converted(person, kStudentKeys));
                } else {
                    // An empty object keeps the member's place; the store writes no member rows
                    // for unit types other than "1" and "2".
                    members.push_back(Value::object());
                }
            }
        }
        element["unitPerson"] = std::move(members);
        elements.push_back(std::move(element));
    }
    return elements;
}

void DealContact::post() {
    platform::NotificationCenter::defaultCenter().post(kNotificationName, Value(flag_));
}
