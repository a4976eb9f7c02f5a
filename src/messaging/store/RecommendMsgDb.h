#pragma once

#include <cstdint>
#include <string>

#include "core/StoreFrame.h"
#include "platform/foundation/Lock.h"
#include "platform/foundation/Value.h"

namespace platform::db {
class Connection;
}

// The recommended messages of every identity in "rec_msg.db" (recommend_msg_table), with their
// extended attributes (rec_msg_extend_attr) and the attribute types of each kind of
// recommendation (rec_msg_extend_attr_type, seeded from the bundle's "recMsgAttrTypeList").
//
// One shared instance; instance operations hold its recursive lock, createTable and the type
// seeding a lock on the class. Each operation opens and closes the file, except those that take
// the caller's connection. Failures are written under "recommend_msg_db.view" and end in the
// operation's failure result; nothing throws.
//
// Messages are filed under the webId of the sync run that fetched them; the readers without a
// webId read the logged-in identity's.
class RecommendMsgDb {
  public:
    static inline const std::string kPageId = "recommend_msg_db.view";
    static inline const std::string kFileName = "rec_msg.db";
    static inline const std::string kVersionKey = "recdbversionnow";
    static inline const std::string kAttrTypeListName = "recMsgAttrTypeList";

    // --- the file and its versions (class operations) ------------------------------------------
    static RecommendMsgDb& recommendMsgDbInstance();
    // Creates the three tables, seeds the attribute types into an empty type table and saves
    // version 1; false (nothing saved) when a table could not be created.
    static bool createTable();
    static int64_t getDBVersionNOW();
    static void saveDBVersionNOW(int64_t version);
    static void updateDB();
    static void upgradeDBWithVersionCode(int64_t version);
    // Makes the look-up indexes of an existing file when they are missing.
    static void ensureIndexes();
    // Seeds the bundle's attribute types, only while the type table is empty.
    static void initRecMsgAttrTypeWithDatabase(platform::db::Connection& database);
    static void saveRecMsgAttrType(const platform::Value& list, platform::db::Connection& database);
    static std::string filePath();

    // --- messages
    // --------------------------------------------------------------------------------- Stored form
    // {"msgId", "createdate", "content", "msgType", "recType"} of the identity's "tj" messages,
    // oldest first.
    platform::Value getRecommedMsg();
    platform::Value getRecommedMsg(const std::string& webId);
    // The newest one ("msgId" a number), or an empty dictionary.
    platform::Value getLatestRecommedMsg();
    platform::Value getLatestRecommedMsg(const std::string& webId);
    bool isExist(const std::string& msgId, const std::string& webId,
                 platform::db::Connection& database);
    // How many different ids of the records the identity has not stored yet.
    int64_t countNewRecommedMsg(const platform::Value& records, const std::string& webId);
    // Stores each record not yet stored for the identity, with its attributes, in one
    // transaction; true when it committed. A failed row alone is recorded and does not undo the
    // others.
    [[nodiscard]] bool saveRecommedMsg(const platform::Value& list, const std::string& byGroupId,
                                       const std::string& webId);

    // --- attributes
    // -------------------------------------------------------------------------------
    // {"typeId", "typeName"} of the kind's attribute types, in table order.
    platform::Value getAttrTypeArray(const std::string& recType);
    bool isRecMsgAttrExist(const std::string& msgId, platform::db::Connection& database);
    // Inserts the entries when the message has no attribute row yet.
    void saveRecMsgAttr(const platform::Value& attrs, const std::string& recMsgId,
                        platform::db::Connection& database);
    // Attribute values by their type names.
    platform::Value getExtendAttr(const std::string& msgId);
    // The highest attribute id stored; 0 when none.
    int32_t getRecMsgAttrId();

    RecommendMsgDb(const RecommendMsgDb&) = delete;
    RecommendMsgDb& operator=(const RecommendMsgDb&) = delete;

  private:
    RecommendMsgDb() = default;
    static platform::RecursiveLock& classLock();
    static std::string loggedInWebId();

    // The store's frame on "rec_msg.db" (page id "recommend_msg_db.view").
    static const StoreFrame& storeFrame();

    const StoreFrame& frame_ = storeFrame();
    mutable platform::RecursiveLock lock_;
};
