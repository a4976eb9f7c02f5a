/*
 * Turns login replies into the stored keys of the current identity. The login-reply write comes
 * first, since the user-information write builds its per-identity keys from the webId and reads
 * the user type that the first one set. Values pass through set() and seed(), which either write
 * to the user defaults at once or collect them until commit(), depending on the flow's variant.
 * Reads through current() see collected values before stored ones, so both steps work alike in
 * either mode. The push token is registered from stored values, hence after commit().
 */
#include "account/IdentityRecord.h"

#include "account/GradeUtil.h"
#include "account/LoginReply.h"
#include "account/PushNotificationUtil.h"
#include "account/SavedCredentials.h"
#include "core/GlobalSets.h"
#include "core/StringUtil.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"

using platform::Value;

namespace {

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

bool present(const Value* value) {
    return value != nullptr && !value->is_null();
}

// A reply value as text: missing or null give "".
std::string text(const Value& object, const std::string& key) {
    return StringUtil::checkStringisNull(LoginReply::member(object, key));
}

std::string bounded(const std::string& text) {
    return platform::text::utf16Substring(text, 0, IdentityRecord::kMaxAccountTextLength);
}

}  // namespace

Value IdentityRecord::accountListToStore(const Value& received) {
    // A text stays a text and is only cut, so a reader of the stored value can meet a text as well
    // as an array.
    if (received.is_string()) return bounded(received.get<std::string>());
    if (!received.is_array()) return "";
    Value list = Value::array();
    for (const Value& entry : received) {
        // The limit counts kept entries, not received ones: with 10 non-objects followed by 60
        // objects, the first 50 objects are stored.
        if (list.size() == kMaxStoredAccounts) break;
        if (!entry.is_object()) continue;
        Value stored = Value::object();
        // Other keys of an entry are dropped here; a reader that needs one more key has to have it
        // added to this list.
        for (const char* key : {"webId", "nickname", "info", "bektUserType"}) {
            stored[key] = bounded(text(entry, key));
        }
        list.push_back(std::move(stored));
    }
    return list;
}

const std::vector<std::string>& IdentityRecord::refreshFlags() {
    static const std::vector<std::string> flags = {
        "refreshContact",  "verifyUnitDataManagePower", "cancleVerifyUnitDataManagePower",
        "refreshMyHeader", "refreshGradeInfo",          "refreshUserModule"};
    return flags;
}

const IdentityRecordVariant& IdentityRecord::variant(IdentityFlow flow) {
    using V = IdentityRecordVariant;
    // The values are positional and follow the member order of IdentityRecordVariant, so a member
    // added or moved there must be matched in all four variants. They are static because each
    // writer keeps a reference to its variant.
    static const V loginScreen{V::WhenAbsent::StoreEmpty,
                               V::WhenAbsent::StoreEmpty,
                               V::AccountList::NonEmptyArrayElseEmptyText,
                               std::string(""),
                               false,
                               true,
                               true,
                               false};
    // A chooser reply may lack `info`, `uid` or `orgId`; what is stored for them then stays. The
    // account list is left alone too.
    static const V chooser{V::WhenAbsent::LeaveUnchanged,
                           V::WhenAbsent::LeaveUnchanged,
                           V::AccountList::NotWritten,
                           std::string(""),
                           true,
                           true,
                           true,
                           false};
    // The only variant that collects its values. Its absent edition code gives edition 0, where
    // the empty text of the first two variants gives 14.
    static const V identitySwitch{V::WhenAbsent::StoreEmpty,
                                  V::WhenAbsent::StoreEmpty,
                                  V::AccountList::AsGiven,
                                  std::nullopt,
                                  false,
                                  false,
                                  false,
                                  true};
    // `info` survives a reply without it, but a missing `uid` or `orgId` is stored as the empty
    // text.
    static const V silentRelogin{V::WhenAbsent::LeaveUnchanged,
                                 V::WhenAbsent::StoreEmpty,
                                 V::AccountList::AsGiven,
                                 std::nullopt,
                                 false,
                                 false,
                                 true,
                                 false};
    switch (flow) {
        case IdentityFlow::LoginScreen:
            return loginScreen;
        case IdentityFlow::Chooser:
            return chooser;
        case IdentityFlow::Switch:
            return identitySwitch;
        case IdentityFlow::SilentRelogin:
            return silentRelogin;
    }
    return loginScreen;
}

IdentityRecord::IdentityRecord(IdentityFlow flow) : flow_(flow), variant_(variant(flow)) {}

std::string IdentityRecord::storedText(const std::string& key) {
    return defaults().string(key).value_or("");
}

std::optional<Value> IdentityRecord::current(const std::string& key) const {
    // During a collected write the store still holds the previous identity, so a pending value has
    // to win.
    if (variant_.commitsAtOnce) {
        if (const Value* value = LoginReply::member(pending_, key)) return *value;
    }
    return defaults().object(key);
}

std::string IdentityRecord::currentText(const std::string& key) const {
    return StringUtil::checkStringisNull(current(key));
}

void IdentityRecord::set(const std::string& key, Value value) {
    if (variant_.commitsAtOnce) {
        pending_[key] = std::move(value);
    } else {
        defaults().setObject(key, value);
    }
}

void IdentityRecord::seed(const std::string& key, const std::string& value) {
    if (variant_.commitsAtOnce) {
        // Whether the key is already filled is decided in commit(), after the record has been
        // cleared, not now.
        pendingSeeds_.emplace_back(key, value);
        return;
    }
    // A choice the user made is never overwritten.
    if (!storedText(key).empty()) return;
    defaults().setString(key, value);
}

void IdentityRecord::writeLoginReply(const Value& userInfo, const Value* accountListForNickname) {
    // A null counts as absent. An empty "bektInfo" is present and overwrites the stored text in
    // every flow.
    if (present(LoginReply::member(userInfo, "bektInfo")) ||
        variant_.info == IdentityRecordVariant::WhenAbsent::StoreEmpty) {
        set(kInfo, text(userInfo, "bektInfo"));
    }
    const std::string webId = text(userInfo, "webId");
    set(kWebId, webId);

    std::string nickname = platform::text::trimWhitespaceAndNewlines(text(userInfo, "nickName"));
    // The list's nickname replaces the reply's even when it is empty, and it is not trimmed. With
    // several entries for the same webId the last one counts.
    if (accountListForNickname && accountListForNickname->is_array()) {
        for (const Value& entry : *accountListForNickname) {
            if (text(entry, "webId") == webId) nickname = text(entry, "nickname");
        }
    }
    set(kNickname, nickname);
    set(kBektUserType, text(userInfo, "bektUserType"));

    // The two ids are judged separately: when the variant leaves absent values alone, a reply with
    // "uid" but no "bektOrgId" updates the first and keeps the stored second.
    const bool storeEmpty = variant_.uidAndOrgId == IdentityRecordVariant::WhenAbsent::StoreEmpty;
    if (storeEmpty || present(LoginReply::member(userInfo, "uid")))
        set(kUid, text(userInfo, "uid"));
    if (storeEmpty || present(LoginReply::member(userInfo, "bektOrgId"))) {
        set(kOrgId, text(userInfo, "bektOrgId"));
    }
}

void IdentityRecord::writeAccountList(const Value* accountList) {
    switch (variant_.accountList) {
        case IdentityRecordVariant::AccountList::NonEmptyArrayElseEmptyText:
            // An empty array is stored as the empty text here, whereas the AsGiven case below
            // stores it as an empty array.
            if (accountList && accountList->is_array() && !accountList->empty()) {
                set(kAccountList, accountListToStore(*accountList));
            } else {
                set(kAccountList, "");
            }
            break;
        case IdentityRecordVariant::AccountList::NotWritten:
            break;
        case IdentityRecordVariant::AccountList::AsGiven:
            // A null cannot be kept as a value: it stands for no list, as the empty text does.
            set(kAccountList, present(accountList) ? accountListToStore(*accountList) : Value(""));
            break;
    }
}

void IdentityRecord::writeUserInfo(const Value& userInfo,
                                   const std::optional<Credentials>& credentials) {
    // Credentials go straight to their own store and do not wait for commit().
    if (variant_.writesCredentials && credentials) {
        SavedCredentials::save(credentials->username, credentials->password);
    }
    set(kImage, text(userInfo, "userImg"));

    // The reply's "gradeId" is a code, not the id that is kept: the bundle list translates it. A
    // code without an entry is stored as "100".
    const std::string gradeValue = GradeUtil::getValueByCode(text(userInfo, "gradeId"));
    const Value* bvSX = LoginReply::member(userInfo, "bvSX");
    // For example, "bvSX" of "BS" gives 2. When it is missing, the login screen and the chooser
    // look up the empty text and get 14; the other two flows get 0.
    const int64_t edition = GradeUtil::getBookVersionIdBybvCodeName(
        present(bvSX) ? std::optional<std::string>(platform::describe(*bvSX))
                      : variant_.editionCodeWhenAbsent);
    const std::string editionText = std::to_string(edition);

    // This has to be the new identity's webId, so writeLoginReply() must have run before;
    // otherwise the grade and edition would be filed under the previous identity.
    const std::string webId = currentText(kWebId);
    set(kZamGradeIdPrefix + webId, gradeValue);
    set(kZamBookVersionPrefix + webId, editionText);
    // The two keys above follow the service at each login, while these two take its values only as
    // a first setting. If the user's grade key holds "8" and the service now gives "9", the key
    // stays "8".
    seed(kGradeIdPrefix + webId, gradeValue);
    seed(kBookVersionPrefix + webId, editionText);

    set(kUserId, text(userInfo, "zamUserId"));
    set(kProvince, text(userInfo, "provinceId"));
    set(kPersonName, text(userInfo, "name"));

    // Only a missing or null area code is replaced by the default.
    if (variant_.writesAreaCode) {
        const Value* areaCode = LoginReply::member(userInfo, "areaCode");
        set(kAreaCode, present(areaCode) ? platform::describe(*areaCode) : kDefaultAreaCode);
    }

    for (const auto& flag : refreshFlags()) set(flag, "0");
    if (variant_.writesRefreshAES) set(kRefreshAES, "0");

    // The type comes from the login-reply write, through the pending values if there are any. Type
    // "0" with a count of 3 gives "1"; any other type gives "0" whatever the count.
    const bool teacherSide = currentText(kBektUserType) == "0";
    const int64_t permissions = platform::leadingInteger(text(userInfo, "permissionCount"));
    set(kUnitDataManagePower, teacherSide && permissions >= 1 ? "1" : "0");
}

void IdentityRecord::commit() {
    if (!variant_.commitsAtOnce) return;
    // Clearing has to come before the writes, or it would remove the new values. Call commit()
    // once, after both write steps: a second call would clear the record again with nothing left
    // to write.
    GlobalSets::clearUserInfo();
    for (const auto& [key, value] : pending_.items()) defaults().setObject(key, value);
    // Seeds look at the store as it is after the clear and the pending writes, so a value that is
    // still there is kept.
    for (const auto& [key, value] : pendingSeeds_) {
        if (storedText(key).empty()) defaults().setString(key, value);
    }
    pending_ = Value::object();
    pendingSeeds_.clear();
}

void IdentityRecord::registerPushToken() {
    // All three values are read from the store, not from a writer's pending ones. A flow that
    // collects its values must commit first, or the token is registered for the previous identity.
    const std::string token = storedText(kDeviceToken);
    if (token.empty()) return;
    PushNotificationUtil::registerDeviceWithUid(storedText(kUid), storedText(kWebId), token);
}
