#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::net {
struct Response;
}
class RequestRunLog;

// One conversation-list sync run for an identity: the service's group list (merged into the
// message store) and then, whatever came of it, the recommended-message list (merged into the
// "tj" group and the recommended-message store). Each list is asked for from its cursor, kept
// per identity in user defaults, and the cursor moves only when its list was stored. The run
// ends by posting DealMsgGroupAfterNotification with the recommended list's fetch status.
//
// Made anew for each run (create()); the pending request keeps the run alive until its last
// callback. Main thread.
class DealMsgGroup : public std::enable_shared_from_this<DealMsgGroup> {
  public:
    // Fetch statuses. Not finished also covers a recommended list the store did not take.
    static constexpr int64_t kNotFinished = 0;
    static constexpr int64_t kEmpty = 3;
    static constexpr int64_t kRefused = 4;
    static constexpr int64_t kStored = 5;

    static inline const std::string kNotificationName = "DealMsgGroupAfterNotification";
    static inline const std::string kPageId = "deal_msg_group.view";
    static inline const std::string kGroupListName = "获取Bekt会话组信息";
    static inline const std::string kRecListName = "GetBektMsgRecUrl";
    static inline const std::string kGroupListPath = "/client/getgrouplist.do";
    static inline const std::string kRecListPath = "/bekt/android/nointer/getsmspushlist.action";
    static inline const std::string kGroupCursorPrefix = "msg_executeDate_";
    static inline const std::string kRecCursorPrefix = "rec_executeDate_";
    static inline const std::string kRecDestInfo = "Tivola推荐";
    // The record of a recommended list that the store did not take.
    static inline const std::string kRecNotStored = "error=保存推荐消息失败";
    static inline const std::string kSaveFailed = "Save Data Failed";

    static std::shared_ptr<DealMsgGroup> create();

    // Sends the group-list request and returns; the recommended half follows from its callback.
    void dealMsgGroupInfo(const std::string& webId);
    // Sends the recommended-message request and returns; its callback posts the notification.
    void dealMsgRecInfo(const std::string& webId);

    // Called once when this run ends, right after its notification, with the fetch status it
    // posted: the screen that started the run learns of its own run's end.
    void setCompletion(std::function<void(int64_t)> completion) {
        completion_ = std::move(completion);
    }

    int64_t flag() const { return flag_; }
    void setFlag(int64_t flag) { flag_ = flag; }
    int64_t recFlag() const { return recFlag_; }
    void setRecFlag(int64_t recFlag) { recFlag_ = recFlag; }

    // The merge list for a group-list reply's items: one group list item per kept item, an
    // unreadable item handed on as it is so that the merge refuses the list.
    static platform::Value groupListItems(const platform::Value& groupList,
                                          const std::string& webId);
    // Stores a group-list reply's items for the identity as saveMsgList(groupListItems(...))
    // does, on one connection and without the item values; true when the list is stored.
    static bool storeGroupList(const platform::Value& groupList, const std::string& webId);
    // What became of a recommended-list reply's items.
    enum class RecListStore {
        Stored,
        Unreadable,  // an item is unreadable: nothing was written
        NotStored,   // the store did not take them: the "tj" group's count is as it was
    };
    // Stores a recommended-list reply's items for the identity: the "tj" group's count and the
    // recommended-message store.
    [[nodiscard]] static RecListStore storeRecommendedList(const platform::Value& recSmsList,
                                                           const std::string& webId);
    // The recommended message records of a reply's items with attribute ids from
    // `nextAttrId` on; nothing when an item is unreadable (then nothing is stored).
    static std::optional<platform::Value> recommendedRecords(const platform::Value& recSmsList,
                                                             int64_t& nextAttrId);

    DealMsgGroup(const DealMsgGroup&) = delete;
    DealMsgGroup& operator=(const DealMsgGroup&) = delete;

  private:
    DealMsgGroup() = default;

    void groupListDone(const std::string& webId, const platform::net::Response& response,
                       const RequestRunLog& runLog);
    void recListDone(const std::string& webId, const platform::net::Response& response,
                     const RequestRunLog& runLog);
    void postResult();

    int64_t flag_ = kNotFinished;
    int64_t recFlag_ = kNotFinished;
    std::function<void(int64_t)> completion_;
};
