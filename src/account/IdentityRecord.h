#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

// The four flows that write the identity record.
enum class IdentityFlow { LoginScreen, Chooser, Switch, SilentRelogin };

// How one flow writes the record: the small fixed ways in which the flows differ.
struct IdentityRecordVariant {
    enum class WhenAbsent { StoreEmpty, LeaveUnchanged };
    enum class AccountList {
        NonEmptyArrayElseEmptyText,  // the array when it is a non-empty one, else ""
        NotWritten,
        AsGiven,  // the list handed in as it is ("" for none)
    };

    // `info` when "bektInfo" is missing or null.
    WhenAbsent info = WhenAbsent::StoreEmpty;
    // `uid` and `orgId` when "uid" / "bektOrgId" are missing or null.
    WhenAbsent uidAndOrgId = WhenAbsent::StoreEmpty;
    AccountList accountList = AccountList::NonEmptyArrayElseEmptyText;
    // The edition code looked up when "bvSX" is missing: "" gives 14, nothing gives 0.
    std::optional<std::string> editionCodeWhenAbsent;
    bool writesAreaCode = false;
    bool writesCredentials = false;
    bool writesRefreshAES = false;
    // Nothing reaches the store before commit(), which clears the record and writes all at once.
    bool commitsAtOnce = false;
};

// The one writer of the identity record, the user-defaults keys of the current identity. A flow
// makes one writer per login and calls its two steps: the login-reply write (after a login or
// identity-selection reply that carries "userInfo") and the user-information write; the flow's
// variant decides the differences. Main thread.
class IdentityRecord {
  public:
    static inline const std::string kWebId = "webId";
    static inline const std::string kNickname = "nickname";
    static inline const std::string kBektUserType = "bektUserType";
    static inline const std::string kInfo = "info";
    static inline const std::string kUid = "uid";
    static inline const std::string kOrgId = "orgId";
    static inline const std::string kAccountList = "accountList";
    static inline const std::string kImage = "image";
    static inline const std::string kUserId = "userId";
    static inline const std::string kProvince = "province";
    static inline const std::string kPersonName = "personName";
    static inline const std::string kAreaCode = "areaCode";
    static inline const std::string kUnitDataManagePower = "unitDataManagePower";
    static inline const std::string kDeviceToken = "deviceToken";
    static inline const std::string kRefreshAES = "refreshAES";
    // Per-identity keys: the prefix followed by the webId.
    static inline const std::string kZamGradeIdPrefix = "zamGradeId";
    static inline const std::string kZamBookVersionPrefix = "zamBookVersion";
    static inline const std::string kGradeIdPrefix = "gradeId_";
    static inline const std::string kBookVersionPrefix = "bookVersion_";
    // Set to "0" by every user-information write; their owners set "1" after a fetch.
    static const std::vector<std::string>& refreshFlags();
    // The area code a chooser login stores when the reply has none.
    static inline const std::string kDefaultAreaCode = "371";

    struct Credentials {
        std::string username;
        std::string password;
    };

    static const IdentityRecordVariant& variant(IdentityFlow flow);

    // The account list as stored: only what readers take from it, bounded. An array becomes at
    // most kMaxStoredAccounts objects of the four entry keys as texts (missing or null "", each
    // cut to kMaxAccountTextLength UTF-16 units; entries that are not objects are dropped); a
    // text is cut the same way; any other value is "" (no list).
    static platform::Value accountListToStore(const platform::Value& received);
    static constexpr size_t kMaxStoredAccounts = 50;
    static constexpr size_t kMaxAccountTextLength = 128;

    explicit IdentityRecord(IdentityFlow flow);

    IdentityFlow flow() const { return flow_; }

    // The login-reply write from the "userInfo" object of "jsonResult". After an identity
    // selection, `accountListForNickname` is the list whose entry of the new webId gives the
    // nickname (no entry matches when it is no array); nullptr after a login reply.
    void writeLoginReply(const platform::Value& userInfo,
                         const platform::Value* accountListForNickname = nullptr);
    // The account list: "usableAccounts" of a login reply, or the switch's list (nullptr: none).
    void writeAccountList(const platform::Value* accountList);
    // The user-information write from the top-level "userInfo" of the reply. The credentials are
    // saved when the flow writes credentials and they are given.
    void writeUserInfo(const platform::Value& userInfo,
                       const std::optional<Credentials>& credentials = std::nullopt);
    // A writer that commits at once: clears the record, then writes every pending key. Others
    // have written already: nothing.
    void commit();

    // The keys waiting for commit() (empty for writers that write through).
    const platform::Value& pending() const { return pending_; }

    // Registers the push token with the stored uid and webId when a token is stored; the last
    // step of every flow's user-information success.
    static void registerPushToken();
    // A stored key as text, "" when absent.
    static std::string storedText(const std::string& key);

  private:
    void set(const std::string& key, platform::Value value);
    // Writes `value` unless the key holds something already (now, or at commit).
    void seed(const std::string& key, const std::string& value);
    std::optional<platform::Value> current(const std::string& key) const;
    std::string currentText(const std::string& key) const;

    IdentityFlow flow_;
    const IdentityRecordVariant& variant_;
    platform::Value pending_ = platform::Value::object();
    std::vector<std::pair<std::string, std::string>> pendingSeeds_;
};
